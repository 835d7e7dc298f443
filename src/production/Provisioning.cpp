#include "Provisioning.h"

#include "DeviceText.h"
#include "PortLine.h"
#include "ProductionLog.h"
#include "Requisicoes.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

using Exchange::End;
using Exchange::Outcome;
using PortState = Provisioning::PortState;

namespace {

const QString FailedPrefix = QStringLiteral("failed: ");

} // namespace

// Takes the port list on its own thread, every PollMs, and hands each list to the engine.
class Provisioning::Lister : public QObject
{
public:
    Lister(std::function<QStringList()> list, Provisioning *engine) : list_(std::move(list)), engine_(engine)
    {
        timer_.setParent(this);
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &Lister::listNow);
    }
    ~Lister() override { timer_.setParent(nullptr); }
    void begin()
    {
        active_ = true;
        listNow();
    }
    void end()
    {
        active_ = false;
        timer_.stop();
    }

private:
    void listNow()
    {
        if (!active_)
            return;
        QElapsedTimer took;
        took.start();
        bool listed = false;
        QStringList ports;
        if (list_) {
            try {
                ports = list_();
                listed = true;
            } catch (...) {
                // No list this time: the ports keep the last one.
            }
        }
        ports.removeDuplicates();
        if (listed) {
            Provisioning *engine = engine_;
            QMetaObject::invokeMethod(engine, [engine, ports] { engine->onListed(ports); });
        }
        timer_.start(int(qMax<qint64>(0, PollMs - took.elapsed())));
    }

    std::function<QStringList()> list_;
    Provisioning *engine_;
    QTimer timer_;
    bool active_ = false;
};

// One port's work: waiting for a device (probing), writing, verifying, logging, then watching
// the device until it goes. Driven by the engine's poll and by the ends of its own exchanges.
class Provisioning::Job
{
public:
    Job(Provisioning &engine, const QString &port)
        : e_(engine),
          line_(new PortLine(port, engine.env_.timeoutMs, engine.env_.interrupted, engine.env_.open,
                             &engine))
    {
        settle_.start();
        // A port named by the user waits from the start; one of the system's list once it
        // could be opened (a listed port without hardware behind it never can).
        if (e_.env_.namedPorts)
            setStatus(PortState::Waiting);
    }
    ~Job()
    {
        // Results still on their way are dropped; the line goes once control is back in the loop.
        line_->close();
        line_->deleteLater();
    }

    QString port() const { return line_->name(); }
    const QString &key() const { return key_; }
    bool working() const { return phase_ == Phase::Writing || phase_ == Phase::Verifying || phase_ == Phase::Logging; }
    bool leaving() const { return leaving_; }

    void poll();
    // The port left the list. True when the job can go now; otherwise its device is being
    // logged and it goes after that.
    bool unlisted();
    void logged(const Device &device);

private:
    enum class Phase { Waiting, Writing, Verifying, Logging, Present };

    void setStatus(PortState state, const QString &detail = QString());
    void enterWaiting();
    bool due(int intervalMs) const { return !since_.isValid() || since_.elapsed() + PollMs / 2 >= intervalMs; }
    void onProbe(End end, const ByteList &reply);
    void onWrite(End end, const ByteList &reply);
    void onVerify(End end, const ByteList &reply);
    void onPresentProbe(End end, const ByteList &reply);
    void finishDevice(bool ok, const QString &reason);
    void present(PortState state);

    Provisioning &e_;
    PortLine *line_;
    Phase phase_ = Phase::Waiting;
    QElapsedTimer since_;  // since the last probe
    QElapsedTimer settle_; // since the port appeared or its device went
    QElapsedTimer took_;   // since the device was found
    QString mac_;
    QString key_;
    bool verified_ = false;
    bool lost_ = false;    // the line went during the device's exchanges
    bool leaving_ = false; // the port left the list while its device was being worked on
    PortState presentState_ = PortState::RemoveDevice;
    int misses_ = 0;
    bool hasStatus_ = false;
    Status last_;
};

void Provisioning::Job::setStatus(PortState state, const QString &detail)
{
    const QString mac = state == PortState::Waiting ? QString() : mac_;
    if (hasStatus_ && last_.state == state && last_.macId == mac && last_.detail == detail)
        return;
    hasStatus_ = true;
    last_ = {line_->name(), state, mac, detail};
    emit e_.statusChanged(last_);
}

void Provisioning::Job::enterWaiting()
{
    phase_ = Phase::Waiting;
    mac_.clear();
    key_.clear();
    misses_ = 0;
    settle_.start();
    since_.invalidate();
    setStatus(PortState::Waiting);
}

void Provisioning::Job::poll()
{
    if (line_->busy() || e_.stopping())
        return;
    if (phase_ == Phase::Waiting) {
        const bool eager = e_.env_.namedPorts || settle_.elapsed() < SettleMs;
        if (!due(eager ? PollMs : RescanMs))
            return;
        since_.start();
        line_->open([this](bool opened) {
            if (!opened || e_.stopping() || phase_ != Phase::Waiting)
                return;
            if (!hasStatus_)
                setStatus(PortState::Waiting);
            line_->exchange(Exchange::probe().frame, [this](End end, const ByteList &reply) { onProbe(end, reply); });
        });
    } else if (phase_ == Phase::Present) {
        if (!due(GonePollMs))
            return;
        since_.start();
        line_->open([this](bool opened) {
            if (phase_ != Phase::Present || e_.stopping())
                return;
            if (!opened) {
                onPresentProbe(End::Reply, {});
                return;
            }
            line_->exchange(Exchange::probe().frame,
                            [this](End end, const ByteList &reply) { onPresentProbe(end, reply); });
        });
    }
}

bool Provisioning::Job::unlisted()
{
    switch (phase_) {
    case Phase::Waiting:
    case Phase::Present: return true;
    case Phase::Writing:
    case Phase::Verifying:
        // Pulled out during its exchanges: the device is failed and logged before the job goes.
        leaving_ = true;
        line_->close();
        finishDevice(
            false,
            QStringLiteral("the device on %1 went away during the %2")
                .arg(port(), phase_ == Phase::Writing ? QStringLiteral("write") : QStringLiteral("settings read")));
        return false;
    case Phase::Logging: leaving_ = true; return false;
    }
    return true;
}

void Provisioning::Job::onProbe(End end, const ByteList &reply)
{
    if (phase_ != Phase::Waiting || end == End::Interrupted || e_.stopping())
        return;
    const Outcome outcome = Exchange::judge(port(), Exchange::probe(), end, reply);
    if (!outcome.ok()) {
        // Nothing that answers here is the device: the port is left alone until the next probe.
        line_->close();
        if (!reply.isEmpty())
            setStatus(PortState::Waiting, outcome.message);
        return;
    }
    const QString mac = Requisicoes::macIdOf(reply);
    const QString key = ProductionLog::macIdKey(mac);
    if (!e_.plan_.again && e_.doneAlready(key)) {
        // Set up already (before a restart, on another port, or in the resumed run).
        mac_ = mac;
        key_ = key;
        present(PortState::DoneEarlier);
        return;
    }
    if (e_.macBusy(key, this)) {
        setStatus(PortState::Waiting, QStringLiteral("%1 is being set up on another port").arg(DeviceText::shown(mac)));
        return;
    }
    if (!e_.takeSlot(key))
        return;
    mac_ = mac;
    key_ = key;
    took_.start();
    verified_ = false;
    lost_ = false;
    phase_ = Phase::Writing;
    setStatus(PortState::Writing);
    line_->exchange(Exchange::write(e_.plan_.credentials).frame,
                    [this](End e, const ByteList &r) { onWrite(e, r); });
}

void Provisioning::Job::onWrite(End end, const ByteList &reply)
{
    if (end == End::Interrupted) {
        // Nothing was sent: the device was not touched.
        e_.releaseSlot(key_);
        enterWaiting();
        e_.checkFinished();
        return;
    }
    const Outcome outcome = Exchange::judge(port(), Exchange::write({}), end, reply);
    if (!outcome.ok()) {
        lost_ = end == End::Lost;
        finishDevice(false, outcome.message);
        return;
    }
    if (!e_.plan_.verify) {
        finishDevice(true, QString());
        return;
    }
    phase_ = Phase::Verifying;
    setStatus(PortState::Verifying);
    line_->exchange(Exchange::settingsRead().frame, [this](End e, const ByteList &r) { onVerify(e, r); });
}

void Provisioning::Job::onVerify(End end, const ByteList &reply)
{
    const Outcome outcome = Exchange::readBack(port(), e_.plan_.credentials, end, reply);
    lost_ = end == End::Lost;
    verified_ = outcome.ok();
    finishDevice(outcome.ok(), outcome.message);
}

void Provisioning::Job::finishDevice(bool ok, const QString &reason)
{
    Device device;
    device.time = e_.env_.clock ? e_.env_.clock() : QDateTime::currentDateTimeUtc();
    device.port = port();
    device.macId = mac_;
    device.ok = ok;
    device.verified = ok && verified_;
    device.reason = reason;
    device.elapsedMs = took_.isValid() ? took_.elapsed() : 0;
    phase_ = Phase::Logging;
    e_.record(this, device);
}

void Provisioning::Job::logged(const Device &device)
{
    if (!device.counted())
        setStatus(PortState::Failed, device.reported().mid(FailedPrefix.size()));
    else if (device.ok)
        setStatus(PortState::Done);
    else
        setStatus(PortState::Failed, device.reason);
    if (leaving_)
        return; // dropped with its port
    if (lost_) {
        // The line went: whatever answers there next is a new plug.
        line_->close();
        enterWaiting();
        return;
    }
    present(PortState::RemoveDevice);
}

void Provisioning::Job::present(PortState state)
{
    phase_ = Phase::Present;
    presentState_ = state;
    misses_ = 0;
    since_.start();
    if (!e_.stopping())
        setStatus(state);
}

void Provisioning::Job::onPresentProbe(End end, const ByteList &reply)
{
    if (phase_ != Phase::Present || end == End::Interrupted || e_.stopping())
        return;
    if (end == End::Lost) {
        // Hung up: the device went.
        line_->close();
        enterWaiting();
        return;
    }
    const Outcome outcome = Exchange::judge(port(), Exchange::probe(), end, reply);
    if (outcome.ok()) {
        if (ProductionLog::macIdKey(Requisicoes::macIdOf(reply)) == key_) {
            misses_ = 0;
            setStatus(presentState_);
            return;
        }
        // Another device answers there: probed as a new one at the next poll.
        enterWaiting();
        return;
    }
    // Quiet, restarting perhaps: not gone until its port goes, the line hangs up or another
    // device answers. One missed probe may be a device busy with what it was just sent.
    if (++misses_ >= 2)
        setStatus(PortState::Quiet);
}

// --- the device's result ---

QString Provisioning::Device::result() const
{
    if (ok)
        return verified ? QStringLiteral("ok") : QStringLiteral("sent, not verified");
    return FailedPrefix + reason;
}

QString Provisioning::Device::reported() const
{
    if (logging != Logging::NotLogged)
        return result();
    return QStringLiteral("failed: not logged: %1 (the device: %2)").arg(logError, result());
}

// --- the engine ---

Provisioning::Provisioning(Environment environment, QObject *parent) : QObject(parent), env_(std::move(environment))
{
    qRegisterMetaType<Provisioning::Status>();
    qRegisterMetaType<Provisioning::Device>();
    qRegisterMetaType<Provisioning::Summary>();
    if (!env_.open)
        env_.open = defaultOpener();
}

Provisioning::~Provisioning()
{
    // A list being taken or a line being synced is waited for.
    lister_.reset();
    log_.reset();
    qDeleteAll(jobs_);
    qDeleteAll(graveyard_);
}

QString Provisioning::stateName(PortState state)
{
    switch (state) {
    case PortState::Waiting: return QStringLiteral("waiting");
    case PortState::Writing: return QStringLiteral("writing");
    case PortState::Verifying: return QStringLiteral("verifying");
    case PortState::Done: return QStringLiteral("done");
    case PortState::Failed: return QStringLiteral("failed");
    case PortState::RemoveDevice: return QStringLiteral("remove device");
    case PortState::Quiet: return QStringLiteral("remove device");
    case PortState::DoneEarlier: return QStringLiteral("done earlier");
    case PortState::Gone: return QStringLiteral("gone");
    }
    return QString();
}

QString Provisioning::statusLine(const Status &status)
{
    QString line = status.port + QLatin1String(": ") + stateName(status.state);
    if (!status.macId.isEmpty())
        line += QLatin1Char(' ') + DeviceText::shown(status.macId);
    if (status.state == PortState::Quiet)
        line += QLatin1String(" (quiet)");
    if (!status.detail.isEmpty())
        line += QLatin1String(": ") + status.detail;
    return line;
}

void Provisioning::start(const Plan &plan)
{
    if (running_)
        return;
    plan_ = plan;
    running_ = true;
    stop_ = false;
    finishing_ = false;
    summary_ = {};
    summary_.doneBefore = plan.doneBefore.size();
    done_ = plan.doneBefore;
    finished_.clear();
    started_.clear();
    logsPending_ = 0;

    if (!lister_)
        lister_ = std::make_unique<WorkerThread<Lister>>(QStringLiteral("port list"), env_.listPorts, this);
    // A sync may take long on a slow or failing disk: the lines are written on a thread of their own.
    if (plan_.record && !log_)
        log_ = std::make_unique<WorkerThread<QObject>>(QStringLiteral("log"));
    lister_->post([](Lister *lister) { lister->begin(); });
    if (!tick_) {
        tick_ = new QTimer(this);
        tick_->setTimerType(Qt::PreciseTimer);
        connect(tick_, &QTimer::timeout, this, &Provisioning::tick);
    }
    tick_->start(PollMs);
}

void Provisioning::stop()
{
    if (!running_ || stop_)
        return;
    stop_ = true;
    summary_.interrupted = true;
    checkFinished();
}

Provisioning::Summary Provisioning::run(const Plan &plan)
{
    QEventLoop loop;
    connect(this, &Provisioning::finished, &loop, &QEventLoop::quit);
    start(plan);
    if (running_)
        loop.exec();
    return summary_;
}

bool Provisioning::stopping() const
{
    return stop_ || (env_.interrupted && env_.interrupted());
}

void Provisioning::onListed(const QStringList &ports)
{
    if (!running_ || finishing_)
        return;
    for (const QString &port : ports) {
        if (!jobs_.contains(port))
            jobs_.insert(port, new Job(*this, port));
    }
    const QStringList known = jobs_.keys();
    for (const QString &port : known) {
        Job *job = jobs_.value(port);
        if (!ports.contains(port) && !job->leaving() && job->unlisted())
            dropJob(port);
    }
    tick();
}

void Provisioning::tick()
{
    qDeleteAll(graveyard_);
    graveyard_.clear();
    if (!running_ || finishing_)
        return;
    if (env_.interrupted && env_.interrupted() && !stop_) {
        stop_ = true;
        summary_.interrupted = true;
    }
    for (Job *job : qAsConst(jobs_)) {
        if (!job->leaving())
            job->poll();
    }
    checkFinished();
}

void Provisioning::dropJob(const QString &port)
{
    Job *job = jobs_.take(port);
    if (!job)
        return;
    graveyard_ << job;
    emit statusChanged({port, PortState::Gone, QString(), QString()});
}

bool Provisioning::doneAlready(const QString &key) const
{
    return done_.contains(key);
}

bool Provisioning::macBusy(const QString &key, const Job *asker) const
{
    for (const Job *job : jobs_) {
        if (job != asker && job->working() && job->key() == key)
            return true;
    }
    return false;
}

int Provisioning::slotsUsed() const
{
    int used = finished_.size() + summary_.doneBefore;
    for (const QString &key : started_) {
        if (!finished_.contains(key))
            ++used;
    }
    return used;
}

bool Provisioning::takeSlot(const QString &key)
{
    if (plan_.count > 0 && !finished_.contains(key) && slotsUsed() >= plan_.count)
        return false;
    started_.insert(key);
    return true;
}

void Provisioning::releaseSlot(const QString &key)
{
    started_.remove(key);
}

void Provisioning::record(Job *job, Device device)
{
    const QString port = job->port();
    if (!plan_.record) {
        device.logging = Logging::NoLog;
        onLogged(port, device);
        return;
    }
    if (!summary_.logError.isEmpty()) {
        device.logging = Logging::NotLogged;
        device.logError = QStringLiteral("the log failed on an earlier line: ") + summary_.logError;
        onLogged(port, device);
        return;
    }
    ++logsPending_;
    auto record = plan_.record;
    Provisioning *self = this;
    const ProductionLog::Entry entry{device.time, device.port, device.macId, device.result()};
    log_->post([self, record, entry, device, port](QObject *) mutable {
        QString error;
        const bool ok = record(entry, &error);
        device.logging = ok ? Logging::Logged : Logging::NotLogged;
        device.logError = error;
        QMetaObject::invokeMethod(self, [self, port, device] {
            --self->logsPending_;
            self->onLogged(port, device);
        });
    });
}

void Provisioning::onLogged(const QString &port, const Device &device)
{
    Job *job = jobs_.value(port);
    const QString key = ProductionLog::macIdKey(device.macId);
    releaseSlot(key);
    switch (device.logging) {
    case Logging::Logged:
    case Logging::NoLog:
        finished_.insert(key);
        if (device.ok) {
            done_.insert(key);
            ++summary_.done;
        } else {
            ++summary_.failed;
        }
        break;
    case Logging::NotLogged:
        ++summary_.notLogged;
        if (summary_.logError.isEmpty()) {
            summary_.logError
                = device.logError.isEmpty() ? QStringLiteral("the line could not be written") : device.logError;
            stop_ = true;
        }
        break;
    }
    if (job) {
        job->logged(device);
        if (job->leaving())
            dropJob(port);
    }
    emit deviceFinished(device);
    emit summaryChanged(summary_);
    checkFinished();
}

void Provisioning::checkFinished()
{
    if (!running_ || finishing_)
        return;
    if (plan_.count > 0 && finished_.size() + summary_.doneBefore >= plan_.count) {
        stop_ = true;
        summary_.countReached = true;
        summary_.interrupted = false;
    }
    if (!stop_ && !(env_.interrupted && env_.interrupted()))
        return;
    if (env_.interrupted && env_.interrupted() && !summary_.countReached) {
        stop_ = true;
        summary_.interrupted = true;
    }
    // The exchanges under way end first (no new frame goes out), and every device being worked
    // on gets its line in the log.
    if (logsPending_ > 0 || std::any_of(jobs_.cbegin(), jobs_.cend(), [](const Job *job) { return job->working(); }))
        return;
    finishing_ = true;
    QTimer::singleShot(0, this, &Provisioning::finishRun);
}

void Provisioning::finishRun()
{
    tick_->stop();
    lister_->post([](Lister *lister) { lister->end(); });
    // Whatever is still under way (a probe on another port) answers nothing now.
    for (Job *job : qAsConst(jobs_))
        graveyard_ << job;
    jobs_.clear();
    qDeleteAll(graveyard_);
    graveyard_.clear();
    running_ = false;
    finishing_ = false;
    const Summary summary = summary_;
    emit finished(summary);
}
