/*
 * Finds, reads, writes and provisions devices on serial ports, all on the calling thread's event
 * loop. The one-off requests (probeAll, readSettings, write) start PortLine exchanges and then
 * block in runUntil, a nested QEventLoop that the exchange callbacks end through wake().
 * provision() runs a poll timer whose tick gives every listed port a Job and polls each one; a Job
 * chains its probe, write, read-back and removal probes through those callbacks. The jobs share
 * the Station's count of started devices, the MAC IDs in progress and the summary. Every result
 * goes through finishDevice and checkFinished, which set stop_ and so end provision.
 */
#include "Station.h"

#include "Config_Setup.h"
#include "DeviceText.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

using End = PortLine::End;

namespace {

// Wraps the device-reported text, as DeviceText::shown renders it, in double quotes for the
// mismatch messages.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + DeviceText::shown(text) + QLatin1Char('"');
}

} // namespace

// One port's provisioning: waiting for a device (probing), writing, verifying, then waiting for
// the device to go. Driven by the station's poll and by the ends of its own exchanges.
class Station::Job
{
public:
    // A port named by the user waits from the start; one of the system's list once it could be
    // opened (a listed port without hardware behind it never can).
    Job(Station &station, PortLine *line) : s_(station), line_(line)
    {
        // Without named ports no status goes out here: the first one comes only once open()
        // succeeds in poll, so listed ports with nothing behind them never show up.
        if (s_.settings_.namedPorts)
            setStatus(PortState::Waiting);
    }

    void poll(bool listed);
    // Only these two phases hold a MAC ID against other ports (see macBusy); Removal and Waiting
    // do not.
    bool working() const { return phase_ == Phase::Writing || phase_ == Phase::Verifying; }
    bool busy() const { return line_->busy(); }
    const QString &macId() const { return mac_; }
    QString port() const { return line_->name(); }

private:
    // Job's own phases, finer than PortState: Done and Failed are both Removal here, reported
    // through setStatus.
    enum class Phase { Waiting, Writing, Verifying, Removal };

    void setStatus(PortState state, const QString &detail = QString());
    void enterWaiting();
    // Half a poll of slack absorbs timer jitter. With RescanMs 2000 a probe is due once 1950 ms
    // have passed, not pushed to the tick at 2100; with PollMs 100 it is due at 50 ms, so at every
    // tick. An invalid timer means due now.
    bool due(int intervalMs) const { return !since_.isValid() || since_.elapsed() + PollMs / 2 >= intervalMs; }
    void onProbe(End end, const ByteList &reply);
    void onWrite(End end, const ByteList &reply);
    void onVerify(End end, const ByteList &reply);
    void onGoneProbe(End end, const ByteList &reply);
    void finish(bool ok, const QString &result, bool lost);

    Station &s_;
    PortLine *line_;
    Phase phase_ = Phase::Waiting;
    // Whether the port was in the last list, so a reappearance restarts the settle time.
    bool listed_ = false;
    QElapsedTimer since_;  // since the last probe
    QElapsedTimer settle_; // since the port appeared or its device went
    QString mac_;
    // Unanswered removal probes in a row, compared with GoneAfterMisses.
    int misses_ = 0;
    // Together with last_ lets setStatus drop a status identical to the one last sent.
    bool hasStatus_ = false;
    Status last_;
};

void Station::Job::setStatus(PortState state, const QString &detail)
{
    // A waiting port never reports a MAC ID, even a stale one, so the dedup below compares like
    // with like.
    const QString mac = state == PortState::Waiting ? QString() : mac_;
    if (hasStatus_ && last_.state == state && last_.macId == mac && last_.detail == detail)
        return;
    hasStatus_ = true;
    last_ = {line_->name(), state, mac, detail};
    if (s_.production_ && s_.production_->status)
        s_.production_->status(last_);
}

void Station::Job::enterWaiting()
{
    phase_ = Phase::Waiting;
    mac_.clear();
    misses_ = 0;
    // Restarts the settle time so the next device is probed eagerly, and invalidates since_ so the
    // first probe goes at the next poll.
    settle_.start();
    since_.invalidate();
    setStatus(PortState::Waiting);
}

void Station::Job::poll(bool listed)
{
    if (!listed) {
        listed_ = false;
        // Gone from the list: an exchange under way ends Lost, and a device that was done has
        // been removed.
        line_->close();
        if (phase_ == Phase::Removal)
            enterWaiting();
        return;
    }
    // Newly (re)listed: probe at once and eagerly for SettleMs.
    if (!listed_) {
        listed_ = true;
        settle_.start();
        since_.invalidate();
    }
    // One exchange at a time per line; once stopping, no new frame is sent.
    if (line_->busy() || s_.stopping())
        return;
    if (phase_ == Phase::Waiting) {
        const bool eager = s_.settings_.namedPorts || settle_.elapsed() < SettleMs;
        if (!due(eager ? PollMs : RescanMs))
            return;
        since_.start();
        // A failed open is retried at the next due time; since_ was already restarted so it is not
        // retried every tick.
        if (!line_->open())
            return;
        // First status of a listed, unnamed port: it now opens.
        if (!hasStatus_)
            setStatus(PortState::Waiting);
        line_->exchange(probeRequest().frame, [this](End end, const ByteList &reply) { onProbe(end, reply); });
    } else if (phase_ == Phase::Removal) {
        if (!due(GonePollMs))
            return;
        since_.start();
        // A port that cannot be opened while waiting for removal counts as a miss, like a silent
        // probe.
        if (!line_->open()) {
            if (++misses_ >= GoneAfterMisses)
                enterWaiting();
            return;
        }
        line_->exchange(probeRequest().frame, [this](End end, const ByteList &reply) { onGoneProbe(end, reply); });
    }
}

void Station::Job::onProbe(End end, const ByteList &reply)
{
    // Interrupted probes are dropped silently; poll sends the next one once due.
    if (s_.stop_ || end == End::Interrupted)
        return;
    const Outcome outcome = judge(line_->name(), probeRequest(), end, reply, true);
    if (!outcome.ok()) {
        // Nothing that answers here is the device: the port is left alone until the next probe.
        line_->close();
        // Silence leaves the status as it was; only something that replied wrongly is shown as a
        // detail.
        if (!reply.isEmpty())
            setStatus(PortState::Waiting, outcome.message);
        return;
    }
    const QString mac = Requisicoes::macIdOf(reply);
    // The same device seen on two ports is only written on one; this port stays Waiting and
    // retries at later polls.
    if (s_.macBusy(mac, this)) {
        setStatus(PortState::Waiting, QStringLiteral("%1 is being set up on another port").arg(DeviceText::shown(mac)));
        return;
    }
    // No slot means count devices have already been started; the port keeps waiting without status
    // change.
    if (!s_.takeSlot())
        return;
    mac_ = mac;
    phase_ = Phase::Writing;
    setStatus(PortState::Writing);
    const Production &p = *s_.production_;
    line_->exchange(writeRequest(p.networkName, p.password).frame, [this](End e, const ByteList &r) { onWrite(e, r); });
}

void Station::Job::onWrite(End end, const ByteList &reply)
{
    if (s_.stop_)
        return;
    // Giving the slot back keeps count honest: a write that never went out is not a device.
    if (end == End::Interrupted) {
        // Nothing was sent: the device was not touched.
        s_.releaseSlot();
        enterWaiting();
        s_.checkFinished();
        return;
    }
    // Only the name and command of the request matter to judge here, not the credentials.
    const Outcome outcome = judge(line_->name(), writeRequest({}, {}), end, reply, false);
    if (!outcome.ok()) {
        // Lost tells finish to close the line and wait for a new device instead of asking for this
        // one's removal.
        finish(false, QStringLiteral("failed: ") + outcome.message, end == End::Lost);
        return;
    }
    // Without verification the write reply alone decides, and the result says so.
    if (!s_.production_->verify) {
        finish(true, QStringLiteral("sent, not verified"), false);
        return;
    }
    phase_ = Phase::Verifying;
    setStatus(PortState::Verifying);
    line_->exchange(settingsRequest().frame, [this](End e, const ByteList &r) { onVerify(e, r); });
}

void Station::Job::onVerify(End end, const ByteList &reply)
{
    if (s_.stop_)
        return;
    const QString port = line_->name();
    // Unlike the write, an interrupted read-back is a failure: the device may already hold the new
    // settings.
    if (end == End::Interrupted) {
        finish(false, QStringLiteral("failed: interrupted: the settings were sent to %1 but not verified").arg(port),
               false);
        return;
    }
    const Outcome outcome = judge(port, settingsRequest(), end, reply, false);
    if (!outcome.ok()) {
        finish(false, QStringLiteral("failed: ") + outcome.message + QStringLiteral(" after the write"),
               end == End::Lost);
        return;
    }
    const Production &p = *s_.production_;
    const Requisicoes::Settings stored = Requisicoes::settingsOf(reply);
    QStringList differences;
    // The stored password is never printed, only that it differs.
    if (stored.networkName != p.networkName)
        differences << QStringLiteral("network name %1").arg(quoted(stored.networkName));
    if (stored.password != p.password)
        differences << QStringLiteral("a different password");
    if (!differences.isEmpty()) {
        finish(false,
               QStringLiteral("failed: mismatch: the device on %1 reports %2")
                   .arg(port, differences.join(QLatin1String(" and "))),
               false);
        return;
    }
    finish(true, QStringLiteral("ok"), false);
}

void Station::Job::finish(bool ok, const QString &result, bool lost)
{
    Device device;
    // Settings.clock lets the result time be supplied; otherwise it is UTC now.
    device.time = s_.settings_.clock ? s_.settings_.clock() : QDateTime::currentDateTimeUtc();
    device.port = line_->name();
    device.macId = mac_;
    device.ok = ok;
    device.result = result;
    // No longer being worked on: the same device may be started on another port from now on.
    phase_ = Phase::Removal;
    const QString failedPrefix = QStringLiteral("failed: ");
    setStatus(ok ? PortState::Done : PortState::Failed,
              ok ? QString() : (result.startsWith(failedPrefix) ? result.mid(failedPrefix.size()) : result));
    s_.finishDevice(device);
    if (lost) {
        line_->close();
        enterWaiting();
        return;
    }
    // While stopping no removal is asked for; the run is about to end.
    if (s_.stopping())
        return;
    misses_ = 0;
    // The first removal probe comes GonePollMs after the result, not at the next tick.
    since_.start();
    setStatus(PortState::RemoveDevice);
}

void Station::Job::onGoneProbe(End end, const ByteList &reply)
{
    if (s_.stop_ || end == End::Interrupted)
        return;
    // A hang-up means the device went; the line is closed and the port waits for a new one.
    if (end == End::Lost) {
        line_->close();
        enterWaiting();
        return;
    }
    const Outcome outcome = judge(line_->name(), probeRequest(), end, reply, true);
    if (outcome.ok()) {
        // The same device still there: the miss count restarts and removal waits on.
        if (Requisicoes::macIdOf(reply) == mac_) {
            misses_ = 0;
            return;
        }
        // Another device answers there: it is probed again, as a new one, at the next poll.
        enterWaiting();
        return;
    }
    // With GoneAfterMisses 2, two silent probes in a row, 500 ms apart, end the removal wait.
    if (++misses_ >= GoneAfterMisses) {
        line_->close();
        enterWaiting();
    }
}

Station::Station(Settings settings, QObject *parent) : QObject(parent), settings_(std::move(settings))
{}

Station::~Station()
{
    // Only jobs are deleted here; the lines are created with this Station as parent.
    qDeleteAll(jobs_);
}

QString Station::stateName(PortState state)
{
    switch (state) {
    case PortState::Waiting: return QStringLiteral("waiting");
    case PortState::Writing: return QStringLiteral("writing");
    case PortState::Verifying: return QStringLiteral("verifying");
    case PortState::Done: return QStringLiteral("done");
    case PortState::Failed: return QStringLiteral("failed");
    case PortState::RemoveDevice: return QStringLiteral("remove device");
    }
    // Reached only for a value outside the enum.
    return QString();
}

Station::Request Station::probeRequest()
{
    return {"MAC-ID read", Protocolo::probeFrame()};
}

Station::Request Station::settingsRequest()
{
    // The settings-read command, looked up by name, is also the frame's one payload byte.
    const int read = Comando_USB.value(QStringLiteral("Red-Conf-Wifi"));
    return {"settings read", Protocolo::buildFrame(read, {read})};
}

Station::Request Station::writeRequest(const QString &networkName, const QString &password)
{
    return {"write",
            Protocolo::buildFrame(Comando_USB.value(QStringLiteral("Write-Conf-Wifi")),
                                  Protocolo::credentialPayload(networkName, password))};
}

// Interrupted wins over everything. A probe's failures are all NotFound and every other request's
// NoAnswer, with reply[1] taken as the command byte in the messages. Success returns a default
// Outcome: Ok with an empty message.
Station::Outcome Station::judge(const QString &port, const Request &request, End end, const ByteList &reply, bool probe)
{
    using Protocolo::ReplyCheck;
    const QString what = QString::fromLatin1(request.name);
    if (end == End::Interrupted)
        return {Verdict::Interrupted, QStringLiteral("interrupted")};
    if (probe) {
        const QString none = QStringLiteral("no device answered on %1").arg(port);
        if (end == End::Lost)
            return {Verdict::NotFound, none + QStringLiteral(" (the line hung up or went away)")};
        switch (Protocolo::checkReply(request.frame, reply)) {
        case ReplyCheck::NoReply: return {Verdict::NotFound, none};
        case ReplyCheck::Echo:
            return {Verdict::NotFound, none + QStringLiteral(": the probe came back as it was sent (an echo)")};
        case ReplyCheck::WrongCommand:
            return {Verdict::NotFound,
                    none
                        + QStringLiteral(": the reply carries command %1, not %2").arg(reply[1]).arg(request.frame[1])};
        case ReplyCheck::TooShort:
            return {Verdict::NotFound,
                    none + QStringLiteral(": a reply of %1 bytes, too short to hold a MAC ID").arg(reply.size())};
        case ReplyCheck::Answer: break;
        }
        const QString mac = Requisicoes::macIdOf(reply);
        // A well-formed reply with no MAC ID is still no device.
        if (mac.isEmpty())
            return {Verdict::NotFound, none + QStringLiteral(": the reply holds an empty MAC ID")};
        trace(QStringLiteral("%1 mac_id: %2").arg(port, mac));
        return {};
    }
    const QString device = QStringLiteral("the device on %1").arg(port);
    if (end == End::Lost)
        return {Verdict::NoAnswer, QStringLiteral("%1 went away during the %2").arg(device, what)};
    switch (Protocolo::checkReply(request.frame, reply)) {
    case ReplyCheck::NoReply:
        return {Verdict::NoAnswer, QStringLiteral("%1 answered the probe but not the %2").arg(device, what)};
    case ReplyCheck::Echo:
        return {Verdict::NoAnswer, QStringLiteral("%1 sent the %2 back as it was sent (an echo)").arg(device, what)};
    case ReplyCheck::WrongCommand:
        return {Verdict::NoAnswer,
                QStringLiteral("%1 sent a reply that does not answer the %2 (command %3, not %4)")
                    .arg(device, what)
                    .arg(reply[1])
                    .arg(request.frame[1])};
    case ReplyCheck::TooShort:
        return {Verdict::NoAnswer,
                QStringLiteral("%1 sent a reply of %2 bytes to the %3, too short to answer it")
                    .arg(device)
                    .arg(reply.size())
                    .arg(what)};
    case ReplyCheck::Answer: break;
    }
    return {};
}

PortLine *Station::line(const QString &port)
{
    // One PortLine per port name for the Station's lifetime; operator[] inserts a null pointer
    // first, which is replaced at once.
    PortLine *&line = lines_[port];
    if (!line)
        line = new PortLine(port, settings_.timeoutMs, settings_.interrupted, this);
    return line;
}

void Station::runUntil(const std::function<bool()> &done)
{
    // Already true: no loop is entered, so a result that came synchronously is not waited on.
    if (done())
        return;
    QEventLoop loop;
    loop_ = &loop;
    // Whatever changed the condition (an exchange's end, the poll) asked for a look at it.
    QTimer look;
    connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // Published with loop_ so wake() can quit the loop at once; the 10 ms timer covers any change
    // that calls no wake().
    until_ = done;
    look.start(10);
    loop.exec();
    until_ = nullptr;
    loop_ = nullptr;
}

void Station::wake()
{
    // Quits only if the condition really holds, so a wake for an unrelated change keeps the loop
    // running.
    if (loop_ && until_ && until_())
        loop_->quit();
}

Station::Outcome Station::exchangeNow(PortLine *line, const Request &request, ByteList &reply, bool probe)
{
    bool finished = false;
    End end = End::Reply;
    // The callback writes to locals by reference; they outlive it because runUntil returns only
    // once finished is set.
    line->exchange(request.frame, [&](End e, const ByteList &r) {
        end = e;
        reply = r;
        finished = true;
        wake();
    });
    runUntil([&] { return finished; });
    return judge(line->name(), request, end, reply, probe);
}

QVector<Station::Probe> Station::probeAll()
{
    QStringList ports;
    if (settings_.listPorts) {
        try {
            // A throwing port list counts as empty, so probeAll then returns no entries.
            ports = settings_.listPorts();
        } catch (...) {
            // A port list that cannot be obtained is an empty one.
        }
    }
    // Duplicates would share one PortLine and start two exchanges on it.
    ports.removeDuplicates();
    QVector<Probe> probes(ports.size());
    QVector<End> ends(ports.size(), End::Reply);
    QVector<bool> opened(ports.size(), false);
    QVector<ByteList> replies(ports.size());
    int pending = 0;
    for (int i = 0; i < ports.size(); ++i) {
        probes[i].port = ports[i];
        PortLine *l = line(ports[i]);
        // A port that cannot be opened is recorded as Lost and never counted in pending.
        if (!l->open()) {
            ends[i] = End::Lost;
            continue;
        }
        opened[i] = true;
        ++pending;
        // Each callback writes only its own index i, captured by value; the vectors are captured
        // by reference and outlive the wait.
        l->exchange(probeRequest().frame, [&, i](End e, const ByteList &r) {
            ends[i] = e;
            replies[i] = r;
            --pending;
            wake();
        });
    }
    runUntil([&] { return pending == 0; });
    for (int i = 0; i < ports.size(); ++i) {
        Probe &probe = probes[i];
        probe.replied = !replies[i].isEmpty();
        probe.outcome = judge(probe.port, probeRequest(), ends[i], replies[i], true);
        // An unopened port gets the plain message, without judge's hang-up remark.
        if (!opened[i])
            probe.outcome.message = QStringLiteral("no device answered on %1").arg(probe.port);
        if (probe.outcome.ok())
            probe.macId = Requisicoes::macIdOf(replies[i]);
        else
            line(probe.port)->close();
    }
    return probes;
}

Station::Outcome Station::readSettings(const QString &port, Requisicoes::Settings &settings)
{
    ByteList reply;
    Outcome outcome = exchangeNow(line(port), settingsRequest(), reply, false);
    if (outcome.ok()) {
        settings = Requisicoes::settingsOf(reply);
        trace(QStringLiteral("%1 network: %2").arg(port, settings.networkName));
    }
    return outcome;
}

Station::Outcome Station::write(const QString &port, const QString &networkName, const QString &password, bool verify)
{
    PortLine *l = line(port);
    ByteList reply;
    Outcome outcome = exchangeNow(l, writeRequest(networkName, password), reply, false);
    if (!outcome.ok() || !verify)
        return outcome;
    Requisicoes::Settings stored;
    outcome = readSettings(port, stored);
    // Same wording as the provisioning job uses for an interrupted read-back.
    if (outcome.verdict == Verdict::Interrupted)
        return {Verdict::Interrupted,
                QStringLiteral("interrupted: the settings were sent to %1 but not verified").arg(port)};
    if (!outcome.ok())
        return {outcome.verdict, outcome.message + QStringLiteral(" after the write")};
    QStringList differences;
    if (stored.networkName != networkName)
        differences << QStringLiteral("network name %1").arg(quoted(stored.networkName));
    if (stored.password != password)
        differences << QStringLiteral("a different password");
    if (!differences.isEmpty()) {
        return {Verdict::Mismatch,
                QStringLiteral("mismatch: the device on %1 reports %2")
                    .arg(port, differences.join(QLatin1String(" and ")))};
    }
    return {};
}

bool Station::stopping() const
{
    return stop_ || (settings_.interrupted && settings_.interrupted());
}

bool Station::macBusy(const QString &macId, const Job *asker) const
{
    for (const Job *job : jobs_) {
        // The asking job is skipped, so a device re-probed on its own port never blocks itself.
        if (job != asker && job->working() && job->macId() == macId)
            return true;
    }
    return false;
}

bool Station::takeSlot()
{
    // Count 0 means no limit. With count 3, started_ 0, 1 and 2 pass; the fourth device is refused
    // even while the first three are still in progress.
    if (production_->count > 0 && started_ >= production_->count)
        return false;
    ++started_;
    return true;
}

void Station::releaseSlot()
{
    --started_;
}

bool Station::finishDevice(const Device &device)
{
    QString error;
    bool recorded = true;
    // A failed record still counts the device and reports its result; checkFinished then stops the
    // run because recordError is set.
    if (production_->record && !production_->record(device, &error)) {
        recorded = false;
        summary_.recordError = error.isEmpty() ? QStringLiteral("the device could not be recorded") : error;
    }
    ++(device.ok ? summary_.done : summary_.failed);
    if (production_->result)
        production_->result(device);
    checkFinished();
    return recorded;
}

void Station::checkFinished()
{
    if (stop_ || !production_)
        return;
    const bool interrupted = settings_.interrupted && settings_.interrupted();
    const bool counted = production_->count > 0 && summary_.done + summary_.failed >= production_->count;
    // A record error or a reached count stops at once, even with exchanges under way.
    if (!summary_.recordError.isEmpty() || counted) {
        stop_ = true;
    } else if (interrupted) {
        // The exchanges under way end first (no new frame goes out), and a device being worked
        // on gets its line in the log.
        stop_
            = std::none_of(jobs_.cbegin(), jobs_.cend(), [](const Job *job) { return job->busy() || job->working(); });
    }
    // Refreshed on every call, so the summary tells whether the interrupt was on when the run
    // ended.
    summary_.interrupted = interrupted;
    if (stop_)
        wake();
}

void Station::tick()
{
    if (stop_)
        return;
    QStringList ports;
    if (settings_.listPorts) {
        try {
            ports = settings_.listPorts();
        } catch (...) {}
    }
    for (const QString &port : qAsConst(ports)) {
        // Jobs are never removed during a run: a vanished port keeps its job and is polled as
        // unlisted.
        if (!jobs_.contains(port))
            jobs_.insert(port, new Job(*this, line(port)));
    }
    // Polling stops as soon as a job's result ends the run.
    for (auto it = jobs_.begin(); it != jobs_.end() && !stop_; ++it)
        it.value()->poll(ports.contains(it.key()));
    checkFinished();
}

Station::Summary Station::provision(const Production &production)
{
    production_ = &production;
    summary_ = {};
    // Each run starts with fresh counters; jobs from a previous run were deleted at its end.
    started_ = 0;
    stop_ = false;
    QTimer poll;
    // A precise timer keeps ticks near PollMs, which due() relies on with its half-poll slack.
    poll.setTimerType(Qt::PreciseTimer);
    connect(&poll, &QTimer::timeout, this, &Station::tick);
    poll.start(PollMs);
    // The first tick runs now, without waiting PollMs.
    tick();
    runUntil([this] { return stop_; });
    poll.stop();
    // Whatever is still under way (a probe on another port) answers nothing now.
    for (PortLine *l : qAsConst(lines_))
        l->close();
    qDeleteAll(jobs_);
    jobs_.clear();
    // Cleared so checkFinished does nothing between runs.
    production_ = nullptr;
    return summary_;
}
