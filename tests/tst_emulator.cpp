// The emulator's own timing: paced, it takes at least a real line's time at 19200 8N1 (10 bits
// a byte) for the request and its reply, plus the device's delay; trickled, the spacing asked
// for. Only the lower bounds are checked: a loaded machine makes replies later, never earlier.
// What is sent stays what the unpaced device sends.

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QtTest>

Q_DECLARE_METATYPE(ByteList)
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

} // namespace

class TestEmulator : public QObject
{
    Q_OBJECT

private slots:
    void repliesTakeTheLinesTime_data();
    void repliesTakeTheLinesTime();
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

QTEST_GUILESS_MAIN(TestEmulator)
#include "tst_emulator.moc"
