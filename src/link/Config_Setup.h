#pragma once

// The serial link to the device: its settings, the discovery scan and the request/reply
// exchange. Everything blocks the calling thread; no failure of a port operation leaves
// this class: callers see false from the port test and an empty (or short) reply.

#include "Protocolo_USB.h"

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QSerialPort;

// Link settings by name, compiled-in defaults only: "PortSerial" ("COM1"), "BaudRate" (19200),
// "Paridade" ("N"), "ByteZize" (8), "StopBits" (1), "Time-Rx" (0.1 s between writing a
// request and reading its reply). A scan that finds the device stores its port under "PortSerial".
extern QVariantMap Conf_Port_Comm;

// The line settings of an open port: baud rate, data bits, parity letter, stop bits; from
// Conf_Port_Comm (19200 8N1) unless a link's own fields say otherwise.
struct LineSettings {
    int baudRate;
    int dataBits;
    QString parity;
    int stopBits;
};
LineSettings lineSettings();

// Sets `port` up with `settings` and no flow control, opens it for reading and writing and
// discards what was waiting on it: whatever the device sent while the port was closed belongs
// to no request. False when the port cannot be opened.
bool openSerialPort(QSerialPort &port, const LineSettings &settings);

// The trace lines of an exchange, "TX:" with the request and "RX:" with its reply: in full, or
// by their size where they carry (or may carry) the Wi-Fi password.
QString tracedRequest(const ByteList &frame);
QString tracedReply(const ByteList &frame, const ByteList &reply);

// Trace lines go to standard output, flushed line by line, one whole line at a time from any
// thread. Tests may divert them; a sink is called under the trace's lock.
using TraceSink = std::function<void(const QString &line)>;
void trace(const QString &line);
void setTraceSink(TraceSink sink); // an empty sink restores standard output

// A port list from `lister`, none when there is no lister or it throws: a list that cannot be
// obtained is no list (the caller decides whether that is an empty one or the last one).
std::optional<QStringList> takePortList(const std::function<QStringList()> &lister);

class Software_Comunicacao
{
public:
    // The serial ports to probe, in order, by the names that QSerialPort opens.
    using PortLister = std::function<QStringList()>;
    static QStringList availablePortNames();

    // Copies the settings, scans for the device and opens the port found (else "COM1").
    Software_Comunicacao();
    explicit Software_Comunicacao(PortLister portLister);
    ~Software_Comunicacao();

    Software_Comunicacao(const Software_Comunicacao &) = delete;
    Software_Comunicacao &operator=(const Software_Comunicacao &) = delete;

    void Set_SerialPort(const QString &port);
    bool Test_Port_Serial(const QString &port = QStringLiteral("COM1"));
    void Open_Port_Serial();
    void Scan_Port_Serial();
    int Calc_CRC_USB(const ByteList &Dado, int SizeBuffer) const;
    ByteList Prepara_Buffer_TX(int Comando = 0, const ByteList &Buffer = {});
    ByteList Write_Buffer_USB(const ByteList &frame);

    QString _SerialPort;
    int _SerialBaudrate;
    QString _SerialParity;
    int _SerialStopbits;
    int _SerialDataBits;
    double _SerialtimeRX;
    // The port most recently opened by the link or by one of its scans; it may be closed.
    // Storing a new handle closes the port of the previous one.
    std::unique_ptr<QSerialPort> _SerialConfig;

private:
    std::unique_ptr<QSerialPort> openConfigured(const QString &name) const;
    bool exchange(const ByteList &frame, ByteList &reply);

    PortLister portLister_;
    // A scan's probe is an exchange, and a failed exchange re-scans: while a scan runs, a
    // failed exchange does not start another one, so failing ports cannot nest scans endlessly.
    bool scanning_ = false;
};

// The process-wide link. The program's entry constructs it before anything else and points
// this at it; nothing in the library constructs one on its own.
extern Software_Comunicacao *Comunicacao_Serial;
