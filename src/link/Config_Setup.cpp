#include "Config_Setup.h"

#include <QMutex>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <chrono>
#include <cstdio>
#include <thread>

QVariantMap Conf_Port_Comm = {
    {QStringLiteral("PortSerial"), QStringLiteral("COM1")},
    {QStringLiteral("BaudRate"), 19200},
    {QStringLiteral("Paridade"), QStringLiteral("N")},
    {QStringLiteral("ByteZize"), 8},
    {QStringLiteral("StopBits"), 1},
    {QStringLiteral("Time-Rx"), 0.1},
};

Software_Comunicacao *Comunicacao_Serial = nullptr;

namespace {

TraceSink &traceSink()
{
    static TraceSink sink;
    return sink;
}

// The production engine traces from every port's thread: one line at a time, whole.
QMutex &traceMutex()
{
    static QMutex mutex;
    return mutex;
}

// A write that the port has not taken within this time has failed. A serial line without
// flow control always drains, so this only ends a write to a port that has gone away.
constexpr int WriteTimeoutMs = 2000;

// Reading takes what the port has received by then, in as many reads as the driver needs, up
// to this much: far more than any receive buffer holds at that moment, it only stops a device
// that keeps sending as fast as it is read from turning the read into an endless loop.
constexpr int ReadLoopLimitBytes = 256 * 1024;

QSerialPort::Parity parityFromLetter(const QString &letter)
{
    switch (letter.isEmpty() ? '\0' : letter.at(0).toUpper().toLatin1()) {
    case 'E': return QSerialPort::EvenParity;
    case 'O': return QSerialPort::OddParity;
    case 'M': return QSerialPort::MarkParity;
    case 'S': return QSerialPort::SpaceParity;
    default: return QSerialPort::NoParity;
    }
}

// Frames that carry the Wi-Fi password (the write) or return it (the read) are traced by
// their size only.
bool tracedBySize(const ByteList &frame)
{
    return frame.size() > 1 && (frame[1] == USB_WRITE_LOGIN_SENHA_WIFI || frame[1] == USB_READ_LOGIN_SENHA_WIFI);
}

// A reply is traced in full only when it can be nothing but the answer to its own request: whole
// (its length byte and its size agree), carrying the request's command at index 1, and no longer
// than a MAC-ID reply. A device that answers late or slowly can still be sending its reply to a
// settings read, password and all, when the next request is written: such bytes, one at a time
// from slow firmware or glued to the next reply, must not reach the trace. Nothing at all is
// traced as it is.
bool replyTracedBySize(const ByteList &frame, const ByteList &reply)
{
    if (tracedBySize(frame))
        return true;
    if (reply.isEmpty())
        return false;
    return reply.size() > Protocolo::MacIdReplySize || frame.size() < 2 || !Protocolo::answers(reply, frame[1])
        || !Protocolo::isWhole(reply);
}

QString traced(const char *prefix, const ByteList &bytes, bool bySize)
{
    return QLatin1String(prefix) + (bySize ? QString::number(bytes.size()) : Protocolo::formatBytes(bytes));
}

class ScanGuard
{
public:
    explicit ScanGuard(bool &flag) : flag_(flag), previous_(flag) { flag_ = true; }
    ~ScanGuard() { flag_ = previous_; }

private:
    bool &flag_;
    bool previous_;
};

} // namespace

LineSettings lineSettings()
{
    return {Conf_Port_Comm.value(QStringLiteral("BaudRate")).toInt(),
            Conf_Port_Comm.value(QStringLiteral("ByteZize")).toInt(),
            Conf_Port_Comm.value(QStringLiteral("Paridade")).toString(),
            Conf_Port_Comm.value(QStringLiteral("StopBits")).toInt()};
}

bool openSerialPort(QSerialPort &port, const LineSettings &settings)
{
    port.setBaudRate(settings.baudRate);
    port.setDataBits(QSerialPort::DataBits(settings.dataBits));
    port.setParity(parityFromLetter(settings.parity));
    port.setStopBits(settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.clear(QSerialPort::Input);
    return true;
}

QString tracedRequest(const ByteList &frame)
{
    return traced("TX:", frame, tracedBySize(frame));
}

QString tracedReply(const ByteList &frame, const ByteList &reply)
{
    return traced("RX:", reply, replyTracedBySize(frame, reply));
}

void trace(const QString &line)
{
    QMutexLocker lock(&traceMutex());
    if (const TraceSink &sink = traceSink()) {
        sink(line);
        return;
    }
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setTraceSink(TraceSink sink)
{
    QMutexLocker lock(&traceMutex());
    traceSink() = std::move(sink);
}

std::optional<QStringList> takePortList(const std::function<QStringList()> &lister)
{
    if (!lister)
        return std::nullopt;
    try {
        QStringList ports = lister();
        ports.removeDuplicates();
        return ports;
    } catch (...) {
        return std::nullopt;
    }
}

QStringList Software_Comunicacao::availablePortNames()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return names;
}

Software_Comunicacao::Software_Comunicacao() : Software_Comunicacao(&availablePortNames)
{}

Software_Comunicacao::Software_Comunicacao(PortLister portLister)
    : _SerialPort(Conf_Port_Comm.value(QStringLiteral("PortSerial")).toString()),
      _SerialBaudrate(Conf_Port_Comm.value(QStringLiteral("BaudRate")).toInt()),
      _SerialParity(Conf_Port_Comm.value(QStringLiteral("Paridade")).toString()),
      _SerialStopbits(Conf_Port_Comm.value(QStringLiteral("StopBits")).toInt()),
      _SerialDataBits(Conf_Port_Comm.value(QStringLiteral("ByteZize")).toInt()),
      _SerialtimeRX(Conf_Port_Comm.value(QStringLiteral("Time-Rx")).toDouble()),
      portLister_(std::move(portLister))
{
    Scan_Port_Serial();
    Open_Port_Serial();
}

Software_Comunicacao::~Software_Comunicacao() = default;

void Software_Comunicacao::Set_SerialPort(const QString &port)
{
    Conf_Port_Comm.insert(QStringLiteral("PortSerial"), port);
    _SerialPort = port;
}

bool Software_Comunicacao::Test_Port_Serial(const QString &port)
{
    QSerialPort probe(port);
    const bool opened = probe.open(QIODevice::ReadWrite);
    probe.close();
    return opened;
}

void Software_Comunicacao::Open_Port_Serial()
{
    if (auto port = openConfigured(_SerialPort))
        _SerialConfig = std::move(port);
    else
        trace(QStringLiteral("Couldn't open serial port"));
}

void Software_Comunicacao::Scan_Port_Serial()
{
    ScanGuard guard(scanning_);

    // A port list that cannot be obtained is an empty one.
    const QStringList ports = takePortList(portLister_).value_or(QStringList());
    for (const QString &name : ports) {
        if (!Test_Port_Serial(name))
            continue;
        trace(name + QLatin1String(" existe"));

        // The probe goes through the exchange, which uses the handle just stored rather than
        // the port named in the settings.
        std::unique_ptr<QSerialPort> port = openConfigured(name);
        if (!port) {
            trace(QStringLiteral("Couldn't open serial port"));
            continue;
        }
        _SerialConfig = std::move(port);
        const ByteList reply = Write_Buffer_USB(Protocolo::probeFrame());
        if (reply.size() < 2) {
            trace(QStringLiteral("Couldn't open serial port"));
            continue;
        }
        if (reply[1] == USB_READ_MAC_ID) {
            Set_SerialPort(name);
            trace(name + QLatin1String(" ok"));
            return;
        }
        trace(name + QLatin1String(" Falha"));
    }
}

int Software_Comunicacao::Calc_CRC_USB(const ByteList &Dado, int SizeBuffer) const
{
    return Protocolo::crc8(Dado, SizeBuffer);
}

ByteList Software_Comunicacao::Prepara_Buffer_TX(int Comando, const ByteList &Buffer)
{
    ByteList frame = Protocolo::buildFrame(Comando, Buffer);
    Scan_Port_Serial();
    return frame;
}

ByteList Software_Comunicacao::Write_Buffer_USB(const ByteList &frame)
{
    ByteList reply;
    if (!exchange(frame, reply)) {
        if (!scanning_)
            Scan_Port_Serial();
        trace(QStringLiteral("Error open Port"));
    }
    return reply;
}

std::unique_ptr<QSerialPort> Software_Comunicacao::openConfigured(const QString &name) const
{
    auto port = std::make_unique<QSerialPort>(name);
    if (!openSerialPort(*port, {_SerialBaudrate, _SerialDataBits, _SerialParity, _SerialStopbits}))
        return nullptr;
    return port;
}

// One write, one fixed wait, one read of what has arrived, close. False on any failure, with
// `reply` holding what was read before it.
bool Software_Comunicacao::exchange(const ByteList &frame, ByteList &reply)
{
    if (!_SerialConfig)
        return false;
    if (!_SerialConfig->isOpen())
        Open_Port_Serial();
    QSerialPort &port = *_SerialConfig;

    trace(tracedRequest(frame));
    if (!port.isOpen() || !Protocolo::fitsInBytes(frame))
        return false;

    // A port that fails to write or read has gone away (unplugged, hung up): it is closed, or
    // its dead handle would keep every later exchange failing and, holding the port's lock,
    // keep the scans from finding the device when it comes back under the same name.
    const auto lineFailed = [&port] {
        port.close();
        return false;
    };

    port.clearError();
    const QByteArray bytes = Protocolo::toBytes(frame);
    if (port.write(bytes) != bytes.size())
        return lineFailed();
    while (port.bytesToWrite() > 0) {
        if (!port.waitForBytesWritten(WriteTimeoutMs))
            return lineFailed();
    }

    std::this_thread::sleep_for(std::chrono::duration<double>(_SerialtimeRX));

    // Without an event loop QSerialPort only learns of received bytes inside waitFor*(); a
    // zero wait pulls in what the driver holds and reports a timeout once nothing is left.
    QByteArray received = port.readAll();
    while (received.size() < ReadLoopLimitBytes && port.waitForReadyRead(0))
        received += port.readAll();
    const bool readFailed = port.error() != QSerialPort::NoError && port.error() != QSerialPort::TimeoutError;
    port.clearError();
    reply.reserve(received.size());
    for (char c : qAsConst(received))
        reply << int(uchar(c));
    if (readFailed)
        return lineFailed();

    trace(tracedReply(frame, reply));
    port.close();
    return true;
}
