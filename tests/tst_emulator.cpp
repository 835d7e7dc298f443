// The emulator's own timing: paced, it takes at least a real line's time at 19200 8N1 (10 bits
// a byte) for the request and its reply, plus the device's delay; trickled, the spacing asked
// for. Only the lower bounds are checked: a loaded machine makes replies later, never earlier.
// What is sent stays what the unpaced device sends.
//
// And the ways real devices answer that an engine must live with: a write acknowledged with a
// single byte (or none) but stored, and a device that restarts once what it was written has been
// read back, silent for a while on a line that stays up, then the same device again.
//
// And a tray of devices on one event loop: each answers as itself, one device's wait holds up
// no other, and a device unplugged hangs up its line and comes back as itself or as another.

#include "DeviceTray.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QtTest>

#include <fcntl.h>
#include <future>
#include <poll.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(ByteList)
Q_DECLARE_METATYPE(QVector<ByteList>)
Q_DECLARE_METATYPE(DeviceEmulator::Behaviour)

namespace {

constexpr double ByteMs = 10 * 1000.0 / 19200;

struct Exchange {
    QByteArray reply;
    double ms = 0;
};

// Writes `requests` in one go and reads until `expected` bytes have come or a second passes
// without any.
Exchange exchange(const QString &portName, const ByteList &requests, int expected)
{
    QSerialPort port(portName);
    if (!port.open(QIODevice::ReadWrite))
        qFatal("cannot open %s", qPrintable(portName));
    QByteArray bytes;
    for (int value : requests)
        bytes.append(char(value));
    Exchange result;
    QElapsedTimer clock;
    clock.start();
    port.write(bytes);
    while (port.bytesToWrite() > 0 && port.waitForBytesWritten(1000)) {}
    while (result.reply.size() < expected && port.waitForReadyRead(1000))
        result.reply += port.readAll();
    result.ms = clock.nsecsElapsed() / 1e6;
    return result;
}

DeviceEmulator::Behaviour paced(int delayMs = 0)
{
    DeviceEmulator::Behaviour b;
    b.paced = true;
    b.delayMs = delayMs;
    return b;
}

// One port held open through a conversation, as an engine keeps it between requests.
class Conversation
{
public:
    explicit Conversation(const QString &portName) : port_(portName)
    {
        if (!port_.open(QIODevice::ReadWrite))
            qFatal("cannot open %s", qPrintable(portName));
    }
    // Writes `request` and reads until `expected` bytes have come, or none came for `quietMs`.
    ByteList ask(const ByteList &request, int expected, int quietMs = 300)
    {
        QByteArray bytes;
        for (int value : request)
            bytes.append(char(value));
        port_.write(bytes);
        while (port_.bytesToWrite() > 0 && port_.waitForBytesWritten(1000)) {}
        QByteArray reply;
        while (reply.size() < expected && port_.waitForReadyRead(quietMs))
            reply += port_.readAll();
        ByteList values;
        for (char c : reply)
            values << int(uchar(c));
        return values;
    }

private:
    QSerialPort port_;
};

ByteList deviceReply(int command, const ByteList &payload)
{
    ByteList reply{210, command, int(payload.size())};
    reply << payload;
    reply << Protocolo::crc8(reply, reply.size()) << 128;
    return reply;
}

const QString NewName = QStringLiteral("Rede_Nova");
const QString NewPassword = QStringLiteral("senha-nova");

ByteList writeRequest()
{
    return Protocolo::buildFrame(USB_WRITE_LOGIN_SENHA_WIFI, Protocolo::credentialPayload(NewName, NewPassword));
}

ByteList readRequest()
{
    return Protocolo::buildFrame(USB_READ_LOGIN_SENHA_WIFI, {USB_READ_LOGIN_SENHA_WIFI});
}

ByteList writeAck()
{
    return deviceReply(USB_WRITE_LOGIN_SENHA_WIFI, {USB_WRITE_LOGIN_SENHA_WIFI});
}

ByteList settingsReply(const QString &name, const QString &password)
{
    return deviceReply(USB_READ_LOGIN_SENHA_WIFI, Protocolo::credentialPayload(name, password));
}

// The settings reply once NewName and NewPassword are stored.
ByteList newSettings()
{
    return settingsReply(NewName, NewPassword);
}

DeviceEmulator::Behaviour faulty(int restartMs, int writeReplyBytes)
{
    DeviceEmulator::Behaviour b;
    b.restartMs = restartMs;
    b.writeReplyBytes = writeReplyBytes;
    return b;
}

ByteList macReply(const QString &mac)
{
    ByteList payload;
    for (QChar c : mac)
        payload << int(c.unicode());
    return deviceReply(USB_READ_MAC_ID, payload);
}

DeviceTray::Setup traySetup(const QString &mac, DeviceEmulator::Behaviour behaviour = {})
{
    DeviceTray::Setup setup;
    setup.behaviour = behaviour;
    setup.memory.macId = mac;
    return setup;
}

// A tray served on a thread of its own (the emulator program serves it on its main thread), its
// devices plugged in.
class TrayOnThread
{
public:
    explicit TrayOnThread(const QVector<DeviceTray::Setup> &setups)
    {
        QString error;
        for (const DeviceTray::Setup &setup : setups) {
            if (!tray_.plug(tray_.add(setup), &error))
                qFatal("cannot plug a device in: %s", qPrintable(error));
        }
        thread_ = std::thread([this] { tray_.run(); });
    }
    ~TrayOnThread()
    {
        tray_.stop();
        thread_.join();
    }
    TrayOnThread(const TrayOnThread &) = delete;
    TrayOnThread &operator=(const TrayOnThread &) = delete;

    // Runs `task` on the tray's loop and waits until it has.
    void onLoop(const std::function<void(DeviceTray &)> &task)
    {
        std::promise<void> done;
        tray_.post([&] {
            task(tray_);
            done.set_value();
        });
        done.get_future().wait();
    }
    QString portName(int index)
    {
        QString name;
        onLoop([&](DeviceTray &tray) { name = tray.portName(index); });
        return name;
    }

private:
    DeviceTray tray_;
    std::thread thread_;
};

} // namespace

class TestEmulator : public QObject
{
    Q_OBJECT

private slots:
    void repliesTakeTheLinesTime_data();
    void repliesTakeTheLinesTime();
    void answersLikeARealDevice_data();
    void answersLikeARealDevice();
    void backAfterRestarting();
    void trayDevicesAnswerEachAsItself();
    void trayUnplugsAndPlugsIn();
    void trayMacIds_data();
    void trayMacIds();
};

void TestEmulator::repliesTakeTheLinesTime_data()
{
    QTest::addColumn<DeviceEmulator::Behaviour>("behaviour");
    QTest::addColumn<ByteList>("requests");
    QTest::addColumn<int>("replyBytes");
    QTest::addColumn<double>("atLeastMs");

    const ByteList probe = Protocolo::probeFrame();
    const ByteList readSettings = Protocolo::buildFrame(USB_READ_LOGIN_SENHA_WIFI, {USB_READ_LOGIN_SENHA_WIFI});
    const ByteList write
        = Protocolo::buildFrame(USB_WRITE_LOGIN_SENHA_WIFI, ByteList(Protocolo::CredentialPayloadSize, 65));

    QTest::newRow("paced probe") << paced() << probe << 13 << (6 + 13) * ByteMs;
    QTest::newRow("paced settings read, 85 bytes back") << paced() << readSettings << 85 << (6 + 85) * ByteMs;
    QTest::newRow("paced write, 85 bytes out") << paced() << write << 6 << (85 + 6) * ByteMs;
    QTest::newRow("paced, with the device's delay") << paced(30) << probe << 13 << (6 + 13) * ByteMs + 30;
    // The second frame is whole at the device while it is still sending the first reply.
    QTest::newRow("paced, two frames in one write")
        << paced() << probe + readSettings << 13 + 85 << (6 + 13 + 85) * ByteMs;
    DeviceEmulator::Behaviour trickled = paced();
    trickled.trickleMs = 4;
    QTest::newRow("trickle wins over pacing") << trickled << probe << 13 << 6 * ByteMs + 12 * 4.0;
}

void TestEmulator::repliesTakeTheLinesTime()
{
    QFETCH(DeviceEmulator::Behaviour, behaviour);
    QFETCH(ByteList, requests);
    QFETCH(int, replyBytes);
    QFETCH(double, atLeastMs);

    Bench bench;
    const QString plain = bench.add().portName();
    const QString timed = bench.add(behaviour).portName();

    const Exchange expected = exchange(plain, requests, replyBytes);
    QCOMPARE(expected.reply.size(), replyBytes);
    const Exchange got = exchange(timed, requests, replyBytes);
    QCOMPARE(got.reply, expected.reply);
    if (got.ms < atLeastMs)
        QFAIL(qPrintable(QStringLiteral("whole after %1 ms, the line needs %2 ms").arg(got.ms).arg(atLeastMs)));
}

// A conversation on one open port: each request and what comes back (nothing: within 300 ms).
// Restarts last 3 s, far beyond the conversation.
void TestEmulator::answersLikeARealDevice_data()
{
    QTest::addColumn<DeviceEmulator::Behaviour>("behaviour");
    QTest::addColumn<QVector<ByteList>>("requests");
    QTest::addColumn<QVector<ByteList>>("replies");

    const ByteList probe = Protocolo::probeFrame();
    const ByteList mac = defaultMacReply();
    const ByteList write = writeRequest();
    const ByteList read = readRequest();
    const ByteList stored = settingsReply(QStringLiteral("Casa_Tarvelin"), QStringLiteral("s3nh@Forte"));
    const ByteList nothing;

    QTest::newRow("write answered with one byte, stored")
        << faulty(0, 1) << QVector<ByteList>{write, read, probe} << QVector<ByteList>{{210}, newSettings(), mac};
    QTest::newRow("write answered with nothing, stored")
        << faulty(0, 0) << QVector<ByteList>{write, read} << QVector<ByteList>{nothing, newSettings()};
    QTest::newRow("write reply longer than the reply: whole")
        << faulty(0, 40) << QVector<ByteList>{write} << QVector<ByteList>{writeAck()};
    QTest::newRow("restart: quiet after the read-back")
        << faulty(3000, -1) << QVector<ByteList>{write, read, probe, read}
        << QVector<ByteList>{writeAck(), newSettings(), nothing, nothing};
    QTest::newRow("restart: not after a write alone")
        << faulty(3000, -1) << QVector<ByteList>{write, probe, probe} << QVector<ByteList>{writeAck(), mac, mac};
    QTest::newRow("restart: not after a read that no write came before")
        << faulty(3000, -1) << QVector<ByteList>{read, probe, read, probe}
        << QVector<ByteList>{stored, mac, stored, mac};
    QTest::newRow("restart: the first read after the write, probes between")
        << faulty(3000, -1) << QVector<ByteList>{write, probe, read, probe}
        << QVector<ByteList>{writeAck(), mac, newSettings(), nothing};
    QTest::newRow("restart after a one-byte write reply")
        << faulty(3000, 1) << QVector<ByteList>{write, read, probe} << QVector<ByteList>{{210}, newSettings(), nothing};
}

void TestEmulator::answersLikeARealDevice()
{
    QFETCH(DeviceEmulator::Behaviour, behaviour);
    QFETCH(QVector<ByteList>, requests);
    QFETCH(QVector<ByteList>, replies);

    Bench bench;
    DeviceEmulator &device = bench.add(behaviour);
    Conversation line(device.portName());
    for (int i = 0; i < requests.size(); ++i) {
        // One byte more than expected, so that a reply longer than it should be shows.
        const ByteList got = line.ask(requests[i], replies[i].size() + 1);
        if (got != replies[i])
            QFAIL(qPrintable(QStringLiteral("request %1 %2: got %3, expected %4")
                                 .arg(i)
                                 .arg(Protocolo::formatBytes(requests[i]), Protocolo::formatBytes(got),
                                      Protocolo::formatBytes(replies[i]))));
    }
    // Every frame reached the device, those it left unanswered too: the line stayed up.
    QCOMPARE(device.receivedFrames(), requests);
}

// After its restart the device answers again, the same device with what it stored, and a second
// read-back does not restart it again. The quiet time is measured from before the read-back was
// sent, so that it can only be over-, never underestimated.
void TestEmulator::backAfterRestarting()
{
    constexpr int RestartMs = 600;
    Bench bench;
    DeviceEmulator &device = bench.add(faulty(RestartMs, -1));
    Conversation line(device.portName());
    const ByteList probe = Protocolo::probeFrame();

    QCOMPARE(line.ask(writeRequest(), 6), writeAck());
    QElapsedTimer sinceReadBack;
    sinceReadBack.start();
    QCOMPARE(line.ask(readRequest(), 85), newSettings());
    int unanswered = 0;
    ByteList got;
    while (got.isEmpty() && sinceReadBack.elapsed() < RestartMs + 10000) {
        got = line.ask(probe, 13, 50);
        unanswered += got.isEmpty() ? 1 : 0;
    }
    const qint64 quietMs = sinceReadBack.elapsed();
    QCOMPARE(got, defaultMacReply());
    QVERIFY2(unanswered > 0, "answered the first probe after its read-back");
    if (quietMs < RestartMs)
        QFAIL(
            qPrintable(QStringLiteral("answered again %1 ms after the read-back, not %2").arg(quietMs).arg(RestartMs)));
    QCOMPARE(line.ask(readRequest(), 85), newSettings());
    QCOMPARE(line.ask(probe, 13), defaultMacReply());
    QCOMPARE(device.receivedFrames().size(), 2 + unanswered + 1 + 2);
}

// The device that waits answers last though asked first: on one loop, its wait is its own. The
// silent one leaves the other two alone.
void TestEmulator::trayDevicesAnswerEachAsItself()
{
    constexpr int DelayMs = 400;
    const QString base = QStringLiteral("B3000000");
    TrayOnThread tray({traySetup(DeviceTray::macFor(base, 0), paced()),
                       traySetup(DeviceTray::macFor(base, 1),
                                 [] {
                                     DeviceEmulator::Behaviour silent = paced();
                                     silent.mode = DeviceEmulator::Mode::Silent;
                                     return silent;
                                 }()),
                       traySetup(DeviceTray::macFor(base, 2), paced(DelayMs))});

    struct Line {
        std::unique_ptr<QSerialPort> port;
        QByteArray reply;
        double ms = -1; // when its whole reply had come
    };
    std::vector<Line> lines(3);
    QElapsedTimer clock;
    clock.start();
    QByteArray probe;
    for (int value : Protocolo::probeFrame())
        probe.append(char(value));
    for (const int i : {2, 1, 0}) {
        lines[i].port = std::make_unique<QSerialPort>(tray.portName(i));
        QVERIFY(lines[i].port->open(QIODevice::ReadWrite));
        lines[i].port->write(probe);
        lines[i].port->waitForBytesWritten(1000);
    }
    while (clock.elapsed() < DelayMs + 3000 && (lines[0].ms < 0 || lines[2].ms < 0)) {
        for (Line &line : lines) {
            if (line.port->waitForReadyRead(5))
                line.reply += line.port->readAll();
            if (line.ms < 0 && line.reply.size() >= 13)
                line.ms = clock.nsecsElapsed() / 1e6;
        }
    }
    for (const int i : {0, 2}) {
        ByteList got;
        for (char c : qAsConst(lines[i].reply))
            got << int(uchar(c));
        QCOMPARE(got, macReply(DeviceTray::macFor(base, i)));
    }
    QVERIFY2(lines[0].ms < lines[2].ms,
             qPrintable(QStringLiteral("the delayed device answered at %1 ms, the other at %2 ms")
                            .arg(lines[2].ms)
                            .arg(lines[0].ms)));
    QVERIFY(lines[2].ms >= DelayMs);
    QVERIFY(lines[1].reply.isEmpty());
}

void TestEmulator::trayUnplugsAndPlugsIn()
{
    TrayOnThread tray({traySetup(QStringLiteral("B3000000"))});
    const QString first = tray.portName(0);
    {
        Conversation line(first);
        QCOMPARE(line.ask(writeRequest(), 6), writeAck());
    }

    // Unplugged under a host that holds the line open: the host sees it hang up.
    const int held = ::open(first.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(held >= 0);
    tray.onLoop([](DeviceTray &t) { t.unplug(0); });
    QVERIFY(tray.portName(0).isEmpty());
    pollfd fd{held, POLLIN, 0};
    QCOMPARE(poll(&fd, 1, 2000), 1);
    QVERIFY(fd.revents & (POLLHUP | POLLERR));
    ::close(held);

    // Back as itself: what it was written is still there.
    QString error;
    bool plugged = false;
    tray.onLoop([&](DeviceTray &t) { plugged = t.plug(0, &error); });
    QVERIFY2(plugged, qPrintable(error));
    {
        Conversation line(tray.portName(0));
        QCOMPARE(line.ask(Protocolo::probeFrame(), 13), macReply(QStringLiteral("B3000000")));
        QCOMPARE(line.ask(readRequest(), 85), newSettings());
    }

    // Another device in its place: its own MAC ID and the settings it came with.
    tray.onLoop([&](DeviceTray &t) { plugged = t.plug(0, traySetup(QStringLiteral("C0FFEE01")), &error); });
    QVERIFY2(plugged, qPrintable(error));
    Conversation line(tray.portName(0));
    QCOMPARE(line.ask(Protocolo::probeFrame(), 13), macReply(QStringLiteral("C0FFEE01")));
    QCOMPARE(line.ask(readRequest(), 85), settingsReply(QStringLiteral("Casa_Tarvelin"), QStringLiteral("s3nh@Forte")));
}

void TestEmulator::trayMacIds_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("mac");
    QTest::newRow("the first is the base") << "B3000000" << 0 << "B3000000";
    QTest::newRow("counted in hex") << "B3000000" << 31 << "B300001F";
    QTest::newRow("carried over") << "a4cf12ff" << 1 << "A4CF1300";
    QTest::newRow("wrapped") << "FFFFFFFF" << 1 << "00000000";
    QTest::newRow("too short") << "A4CF12" << 0 << "";
    QTest::newRow("not hex") << "A4CF12BZ" << 0 << "";
    QTest::newRow("signed") << "+4CF12B7" << 0 << "";
}

void TestEmulator::trayMacIds()
{
    QFETCH(QString, base);
    QFETCH(int, index);
    QFETCH(QString, mac);
    QCOMPARE(DeviceTray::macFor(base, index), mac);
}

QTEST_GUILESS_MAIN(TestEmulator)
#include "tst_emulator.moc"
