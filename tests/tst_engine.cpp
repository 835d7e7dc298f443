// The production engine against emulated devices on pseudo-terminals, in process: the engine is
// handed the list of pseudo-terminals, nothing here looks at the host's own serial ports.

#include "Station.h"
#include "TestSupport.h"

#include <QSocketNotifier>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

Q_DECLARE_METATYPE(ByteList)
Q_DECLARE_METATYPE(Station::Verdict)
Q_DECLARE_METATYPE(DeviceEmulator::Behaviour)

namespace {

ByteList deviceReply(int command, const ByteList &payload)
{
    ByteList reply{210, command, payload.size()};
    reply += payload;
    return reply << Protocolo::crc8(reply, reply.size()) << 128;
}

const ByteList MacReply = deviceReply(25, Protocolo::textToBytes("A4CF12B7"));
const ByteList SettingsReply = deviceReply(23, Protocolo::credentialPayload("Casa", "segredo"));
const ByteList WriteReply = deviceReply(13, {13});

// A device whose replies the test writes itself, per request, on the test's own event loop:
// for the replies that the emulator cannot give to one request alone (an echo of the settings
// read after a proper probe reply, say).
class ScriptedDevice
{
public:
    using Script = std::function<ByteList(const ByteList &request)>;

    explicit ScriptedDevice(Script script) : script_(std::move(script))
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            qFatal("cannot create a pseudo-terminal");
        port_ = QString::fromLocal8Bit(ptsname(master_));
        termios tio{};
        tcgetattr(master_, &tio);
        cfmakeraw(&tio);
        tcsetattr(master_, TCSANOW, &tio);
        slave_ = ::open(port_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readFrames(); });
    }
    ~ScriptedDevice()
    {
        notifier_.reset();
        ::close(slave_);
        ::close(master_);
    }
    QString port() const { return port_; }
    QVector<ByteList> requests;

private:
    void readFrames()
    {
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i)
            pending_ << int(uchar(buffer[i]));
        while (pending_.size() >= 3 && pending_.size() >= pending_[2] + 5) {
            const ByteList frame = pending_.mid(0, pending_[2] + 5);
            pending_.remove(0, frame.size());
            requests << frame;
            QByteArray bytes;
            for (int b : script_(frame))
                bytes.append(char(b));
            if (!bytes.isEmpty())
                (void)!::write(master_, bytes.constData(), size_t(bytes.size()));
        }
    }

    Script script_;
    int master_ = -1;
    int slave_ = -1;
    QString port_;
    ByteList pending_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// A provisioning run and what it reported, in order.
struct Run {
    QStringList ports;
    bool interrupted = false;
    QStringList events; // "status <port> <state> [<mac>]", "record <port> <mac> <result>", "result ..."
    QVector<Station::Device> results;
    std::function<void(const Station::Status &)> onStatus;
    std::function<bool(const Station::Device &)> onRecord;

    Station::Settings settings()
    {
        Station::Settings s;
        s.listPorts = [this] { return ports; };
        s.interrupted = [this] { return interrupted; };
        s.clock = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC); };
        return s;
    }
    Station::Summary provision(int count, bool verify = true)
    {
        Station station(settings());
        Station::Production p;
        p.networkName = QStringLiteral("Linha_3");
        p.password = QStringLiteral("segredo-da-linha");
        p.verify = verify;
        p.count = count;
        p.record = [this](const Station::Device &d, QString *error) {
            events << QStringLiteral("record %1 %2 %3").arg(d.port, d.macId, d.result);
            if (onRecord && !onRecord(d)) {
                *error = QStringLiteral("disk full");
                return false;
            }
            return true;
        };
        p.result = [this](const Station::Device &d) {
            events << QStringLiteral("result %1 %2").arg(d.port, d.macId);
            results << d;
        };
        p.status = [this](const Station::Status &st) {
            events << QStringLiteral("status %1 %2 %3").arg(st.port, Station::stateName(st.state), st.macId).trimmed();
            if (onStatus)
                onStatus(st);
        };
        return station.provision(p);
    }
    int indexOf(const QString &event, int from = 0) const
    {
        for (int i = from; i < events.size(); ++i) {
            if (events[i] == event)
                return i;
        }
        return -1;
    }
};

// After the event loop has returned to the engine: the callbacks run inside its exchanges.
void later(std::function<void()> action)
{
    QTimer::singleShot(0, std::move(action));
}

bool wrote(const DeviceEmulator &device)
{
    for (const ByteList &frame : device.receivedFrames()) {
        if (frame.size() > 1 && frame[1] == USB_WRITE_LOGIN_SENHA_WIFI)
            return true;
    }
    return false;
}

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetLinkSettings(); }

    void fourPortsAtOnce();
    void removalNoticed_data();
    void removalNoticed();
    void replugOnAnotherPort();
    void sameDeviceNeverTwiceAtOnce();
    void countOverAllPorts();
    void interruptLetsTheExchangeFinish();
    void failedRecordEndsTheRun();
    void probeChecks_data();
    void probeChecks();
    void requestChecks_data();
    void requestChecks();
    void findAllAtOnce();
};

// Two devices, a silent port and one that hangs up: both devices are worked on at the same
// time, and neither waits for the ports that never answer.
void TestEngine::fourPortsAtOnce()
{
    TraceRecorder trace;
    Bench bench;
    DeviceEmulator::Behaviour slow;
    slow.delayMs = 60;
    DeviceEmulator &first = bench.add(slow);
    bench.add(behaving(DeviceEmulator::Mode::Silent));
    bench.add(behaving(DeviceEmulator::Mode::Hangup));
    DeviceEmulator &second = bench.add(slow);
    first.setMacId(QStringLiteral("LINE0001"));
    second.setMacId(QStringLiteral("LINE0002"));
    Run run;
    run.ports = bench.ports();

    const Station::Summary summary = run.provision(2);

    QCOMPARE(summary.done, 2);
    QCOMPARE(summary.failed, 0);
    QVERIFY(!summary.interrupted);
    for (DeviceEmulator *device : {&first, &second})
        QCOMPARE(device->credentials().networkName, QStringLiteral("Linha_3"));
    const QStringList &p = run.ports;
    // Each device's second write starts before the first one's is done: no port waits its turn.
    const int firstDone
        = std::min(run.indexOf("status " + p[0] + " done LINE0001"), run.indexOf("status " + p[3] + " done LINE0002"));
    QVERIFY2(firstDone > 0, qPrintable(run.events.join('\n')));
    QVERIFY(run.indexOf("status " + p[0] + " writing LINE0001") < firstDone);
    QVERIFY(run.indexOf("status " + p[3] + " writing LINE0002") < firstDone);
    QVERIFY(run.indexOf("status " + p[0] + " verifying LINE0001") < run.indexOf("status " + p[0] + " done LINE0001"));
    // The log line of a device comes before its result and its count.
    for (int i : {0, 3}) {
        const QString mac = i == 0 ? "LINE0001" : "LINE0002";
        const int record = run.indexOf(QStringLiteral("record %1 %2 ok").arg(p[i], mac));
        QVERIFY(record >= 0);
        QCOMPARE(run.indexOf(QStringLiteral("result %1 %2").arg(p[i], mac)), record + 1);
    }
    QCOMPARE(run.results[0].time, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // The password travels, but never into the trace.
    QVERIFY(!trace.lines.join('\n').contains("segredo-da-linha"));
    QVERIFY(trace.lines.contains(p[0] + " TX:85"));
}

void TestEngine::removalNoticed_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("port gone") << "gone";
    QTest::newRow("device silent") << "silent";
    QTest::newRow("another device answers") << "other";
}

// A device that is done is asked for its MAC ID until it is gone; then the port waits again,
// and a device that answers there next is a new one.
void TestEngine::removalNoticed()
{
    QFETCH(QString, how);
    Bench bench;
    DeviceEmulator &device = bench.add();
    Run run;
    run.ports = bench.ports();
    const QString port = run.ports[0];
    int removals = 0;
    run.onStatus = [&](const Station::Status &st) {
        if (st.state == Station::PortState::RemoveDevice && ++removals == 1) {
            later([&] {
                if (how == "gone") {
                    run.ports.clear();
                    device.stop();
                } else if (how == "silent") {
                    device.setBehaviour(behaving(DeviceEmulator::Mode::Silent));
                } else {
                    device.setMacId(QStringLiteral("NEXT0002"));
                }
            });
        }
        if (st.state == Station::PortState::Waiting && removals == 1 && how != "other")
            run.interrupted = true;
    };

    const Station::Summary summary = run.provision(how == "other" ? 2 : 0);

    const int remove = run.indexOf("status " + port + " remove device A4CF12B7");
    QVERIFY2(remove > 0, qPrintable(run.events.join('\n')));
    QVERIFY(run.indexOf("status " + port + " waiting", remove) > remove);
    if (how == "other") {
        QCOMPARE(summary.done, 2);
        QVERIFY(run.indexOf("record " + port + " NEXT0002 ok", remove) > remove);
    } else {
        QCOMPARE(summary.done, 1);
        QVERIFY(summary.interrupted);
    }
}

// Unplugged from one port and plugged into another: provisioned again, once for that plug.
void TestEngine::replugOnAnotherPort()
{
    Bench bench;
    DeviceEmulator &first = bench.add();
    Run run;
    run.ports = bench.ports();
    std::unique_ptr<DeviceEmulator> replugged;
    run.onStatus = [&](const Station::Status &st) {
        if (st.state == Station::PortState::RemoveDevice && !replugged) {
            later([&] {
                run.ports.clear();
                first.stop();
                replugged = std::make_unique<DeviceEmulator>();
                QVERIFY(replugged->start());
                run.ports << replugged->portName();
            });
        }
    };
    const QString firstPort = run.ports[0];

    const Station::Summary summary = run.provision(2);

    QCOMPARE(summary.done, 2);
    QCOMPARE(run.results.size(), 2);
    QCOMPARE(run.results[0].port, firstPort);
    QCOMPARE(run.results[1].port, replugged->portName());
    QCOMPARE(run.results[1].macId, QStringLiteral("A4CF12B7"));
    QCOMPARE(replugged->credentials().networkName, QStringLiteral("Linha_3"));
}

// Two ports on which the same MAC ID answers (a device that moved while the first port still
// works on it): it is written on one port at a time, never on both at once.
void TestEngine::sameDeviceNeverTwiceAtOnce()
{
    Bench bench;
    DeviceEmulator::Behaviour slow;
    slow.delayMs = 60;
    bench.add(slow);
    bench.add(slow);
    Run run;
    run.ports = bench.ports();

    const Station::Summary summary = run.provision(2);

    QCOMPARE(summary.done, 2);
    QString working;
    for (const QString &event : qAsConst(run.events)) {
        const QStringList words = event.split(' ');
        if (words[0] != "status")
            continue;
        if (words[2] == "writing") {
            QVERIFY2(working.isEmpty(), qPrintable(run.events.join('\n')));
            working = words[1];
        } else if ((words[2] == "done" || words[2] == "failed") && words[1] == working) {
            working.clear();
        }
    }
}

// --count counts over all ports: of three devices plugged in at once, two are set up and the
// third never receives a write.
void TestEngine::countOverAllPorts()
{
    Bench bench;
    DeviceEmulator::Behaviour slow;
    slow.delayMs = 60;
    std::vector<DeviceEmulator *> devices;
    for (int i = 0; i < 3; ++i) {
        devices.push_back(&bench.add(slow));
        devices.back()->setMacId(QStringLiteral("COUNT00%1").arg(i));
    }
    Run run;
    run.ports = bench.ports();

    const Station::Summary summary = run.provision(2);

    QCOMPARE(summary.done + summary.failed, 2);
    QCOMPARE(run.results.size(), 2);
    int written = 0;
    for (DeviceEmulator *device : devices)
        written += wrote(*device) ? 1 : 0;
    QCOMPARE(written, 2);
}

// Ctrl+C during the write: the write's exchange ends, the device is logged as sent but not
// verified, and no frame goes out after it, the read-back included.
void TestEngine::interruptLetsTheExchangeFinish()
{
    Bench bench;
    DeviceEmulator::Behaviour slow;
    slow.delayMs = 60;
    DeviceEmulator &device = bench.add(slow);
    Bench others;
    DeviceEmulator &waiting = others.add(behaving(DeviceEmulator::Mode::Silent));
    Run run;
    run.ports = bench.ports() + others.ports();
    run.onStatus = [&](const Station::Status &st) {
        // Once the write is under way: the device delays its reply.
        if (st.state == Station::PortState::Writing)
            later([&] { run.interrupted = true; });
    };

    const Station::Summary summary = run.provision(0);

    QVERIFY(summary.interrupted);
    QCOMPARE(summary.failed, 1);
    QCOMPARE(run.results.size(), 1);
    QCOMPARE(run.results[0].result,
             QStringLiteral("failed: interrupted: the settings were sent to %1 but not verified").arg(run.ports[0]));
    QVERIFY(run.indexOf("record " + run.ports[0] + " A4CF12B7 " + run.results[0].result) >= 0);
    const QVector<ByteList> frames = device.receivedFrames();
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0], Protocolo::probeFrame());
    QCOMPARE(frames[1][1], USB_WRITE_LOGIN_SENHA_WIFI);
    const int probes = waiting.receivedFrames().size();
    QTest::qWait(300);
    QCOMPARE(waiting.receivedFrames().size(), probes);
}

// A device whose log line cannot be written ends the run: it is never counted as done silently.
void TestEngine::failedRecordEndsTheRun()
{
    Bench bench;
    bench.add();
    Run run;
    run.ports = bench.ports();
    run.onRecord = [](const Station::Device &) { return false; };

    const Station::Summary summary = run.provision(0);

    QCOMPARE(summary.recordError, QStringLiteral("disk full"));
    QCOMPARE(summary.done, 1);
    QVERIFY(!summary.interrupted);
}

void TestEngine::probeChecks_data()
{
    QTest::addColumn<DeviceEmulator::Behaviour>("behaviour");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("message"); // after "no device answered on <port>"; "" = found

    DeviceEmulator::Behaviour b;
    QTest::newRow("device") << b << "A4CF12B7"
                            << "";
    QTest::newRow("silent") << behaving(DeviceEmulator::Mode::Silent) << "A4CF12B7"
                            << "";
    QTest::newRow("hangs up") << behaving(DeviceEmulator::Mode::Hangup) << "A4CF12B7"
                              << " (the line hung up or went away)";
    QTest::newRow("echo") << behaving(DeviceEmulator::Mode::Echo) << "A4CF12B7"
                          << ": the probe came back as it was sent (an echo)";
    b.replyLength = 2;
    QTest::newRow("two bytes") << b << "A4CF12B7"
                               << ": a reply of 2 bytes, too short to hold a MAC ID";
    b.replyLength = 10;
    QTest::newRow("ten bytes") << b << "A4CF12B7"
                               << ": a reply of 10 bytes, too short to hold a MAC ID";
    b.replyLength = -1;
    b.commandByte = 23;
    QTest::newRow("another command") << b << "A4CF12B7"
                                     << ": the reply carries command 23, not 25";
    b.commandByte = -1;
    QTest::newRow("empty MAC ID") << b << ""
                                  << ": the reply holds an empty MAC ID";
    b.floodBytes = 200;
    QTest::newRow("reply and junk after it") << b << "FLOOD001"
                                             << "";
}

// The probe's reply decides whether a device is there: an echo, a reply too short for a MAC
// ID, another command, an empty MAC ID are no device (NotFound), whatever index 1 holds.
void TestEngine::probeChecks()
{
    QFETCH(DeviceEmulator::Behaviour, behaviour);
    QFETCH(QString, mac);
    QFETCH(QString, message);
    Bench bench;
    DeviceEmulator &device = bench.add(behaviour);
    device.setMacId(mac);
    const QString port = bench.ports()[0];
    Run run;
    run.ports = bench.ports();
    Station station(run.settings());

    const QVector<Station::Probe> probes = station.probeAll();

    QCOMPARE(probes.size(), 1);
    const bool silent = behaviour.mode == DeviceEmulator::Mode::Silent;
    if (message.isEmpty() && !silent) {
        QVERIFY2(probes[0].outcome.ok(), qPrintable(probes[0].outcome.message));
        QCOMPARE(probes[0].macId, mac);
        return;
    }
    QCOMPARE(probes[0].outcome.verdict, Station::Verdict::NotFound);
    QCOMPARE(probes[0].outcome.message, "no device answered on " + port + message);
    QVERIFY(probes[0].macId.isEmpty());
}

void TestEngine::requestChecks_data()
{
    QTest::addColumn<int>("command");    // the request whose reply is replaced
    QTest::addColumn<ByteList>("reply"); // empty: the request itself (an echo)
    QTest::addColumn<bool>("echo");
    QTest::addColumn<Station::Verdict>("verdict");
    QTest::addColumn<QString>("message");

    using V = Station::Verdict;
    QTest::newRow("settings: answer") << 23 << SettingsReply << false << V::Ok << "";
    QTest::newRow("settings: nothing") << 23 << ByteList{} << false << V::NoAnswer
                                       << "the device on PORT answered the probe but not the settings read";
    QTest::newRow("settings: echo") << 23 << ByteList{} << true << V::NoAnswer
                                    << "the device on PORT sent the settings read back as it was sent (an echo)";
    QTest::newRow("settings: MAC-ID reply") << 23 << MacReply << false << V::NoAnswer
                                            << "the device on PORT sent a reply that does not answer the settings "
                                               "read (command 25, not 23)";
    QTest::newRow("settings: 82 bytes") << 23 << SettingsReply.mid(0, 82) << false << V::NoAnswer
                                        << "the device on PORT sent a reply of 82 bytes to the settings read, too "
                                           "short to answer it";
    QTest::newRow("settings: two bytes") << 23 << ByteList{210, 23} << false << V::NoAnswer
                                         << "the device on PORT sent a reply of 2 bytes to the settings read, too "
                                            "short to answer it";
    QTest::newRow("write: answer") << 13 << WriteReply << false << V::Ok << "";
    QTest::newRow("write: two bytes") << 13 << ByteList{210, 13} << false << V::Ok << "";
    QTest::newRow("write: echo") << 13 << ByteList{} << true << V::NoAnswer
                                 << "the device on PORT sent the write back as it was sent (an echo)";
    QTest::newRow("write: one byte") << 13 << ByteList{210} << false << V::NoAnswer
                                     << "the device on PORT sent a reply of 1 bytes to the write, too short to "
                                        "answer it";
    QTest::newRow("write: nothing") << 13 << ByteList{} << false << V::NoAnswer
                                    << "the device on PORT answered the probe but not the write";
}

// After a proper probe reply, each later request's reply is checked too (NoAnswer).
void TestEngine::requestChecks()
{
    QFETCH(int, command);
    QFETCH(ByteList, reply);
    QFETCH(bool, echo);
    QFETCH(Station::Verdict, verdict);
    QFETCH(QString, message);
    ScriptedDevice device([&](const ByteList &request) {
        if (request[1] == command)
            return echo ? request : reply;
        switch (request[1]) {
        case 25: return MacReply;
        case 23: return deviceReply(23, Protocolo::credentialPayload("Linha_3", "segredo-da-linha"));
        default: return WriteReply;
        }
    });
    Run run;
    run.ports = QStringList{device.port()};
    Station station(run.settings());

    const QVector<Station::Probe> probes = station.probeAll();
    QVERIFY(probes[0].outcome.ok());
    Station::Outcome outcome;
    if (command == 23) {
        Requisicoes::Settings settings;
        outcome = station.readSettings(device.port(), settings);
        if (outcome.ok())
            QCOMPARE(settings.networkName, QStringLiteral("Casa"));
    } else {
        // Without the read-back: the write's own reply decides.
        outcome = station.write(device.port(), "Linha_3", "segredo-da-linha", false);
    }
    QCOMPARE(outcome.verdict, verdict);
    QCOMPARE(outcome.message, QString(message).replace("PORT", device.port()));
    QCOMPARE(device.requests.size(), 2);
}

// Every port probed at the same time: three silent ports cost one timeout, not three, and every
// device found is listed, in the order of the ports.
void TestEngine::findAllAtOnce()
{
    Bench bench;
    for (int i = 0; i < 3; ++i)
        bench.add(behaving(DeviceEmulator::Mode::Silent));
    bench.add().setMacId(QStringLiteral("FOUND001"));
    bench.add(behaving(DeviceEmulator::Mode::Echo));
    bench.add().setMacId(QStringLiteral("FOUND002"));
    Run run;
    run.ports = bench.ports();
    Station station(run.settings());
    TraceRecorder trace;

    const QVector<Station::Probe> probes = station.probeAll();

    QStringList found;
    for (const Station::Probe &probe : probes) {
        if (probe.outcome.ok())
            found << probe.port + ' ' + probe.macId;
    }
    QCOMPARE(found, QStringList({run.ports[3] + " FOUND001", run.ports[5] + " FOUND002"}));
    // All six probes are written before the first reply is taken in.
    QStringList sent;
    for (const QString &line : qAsConst(trace.lines)) {
        if (line.endsWith(" TX:[200, 25, 1, 25, 36, 128]"))
            sent << line;
        else
            break;
    }
    QCOMPARE(sent.size(), 6);
}

QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
