#pragma once

// One serial port as the production engine uses it: opened with the link's settings and kept
// open while a device is there, one exchange at a time, each ended as soon as its reply is
// complete. Runs on the event loop of the thread that owns it; nothing here blocks.
//
// An exchange writes one request and collects the reply:
//   - the first byte is awaited up to the timeout (the window's fixed wait, 100 ms, by default);
//   - a reply whose length byte and size agree (N + 5 bytes, Protocolo::isWhole) ends it at once;
//   - a reply of any other shape ends once the line has been quiet for QuietGapMs after its last
//     byte. USB serial adapters hand the host what they received in chunks, at the latest when
//     their latency timer runs out (16 ms by default on the common chips), so a reply may pause
//     for up to 16 ms in the middle; 25 ms is that plus room for a busy host's scheduling, and
//     still short beside the 100 ms that the window always waits. At 19200 8N1 a byte takes
//     about 0.52 ms, so a device sending without pause never leaves a gap of 25 ms;
//   - a device that never stops sending (a flood, a trickle) ends it after MaxReplyMs or
//     MaxReplyBytes, far beyond any reply of the protocol (at most 260 bytes, 136 ms on the wire).
// Bytes that arrive outside an exchange answer no request and are dropped.
//
// Before every write the interrupt is looked at: once it is set no frame goes out, and the
// exchange ends Interrupted at once.

#include "Protocolo_USB.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <functional>

class PortLine : public QObject
{
    Q_OBJECT

public:
    static constexpr int QuietGapMs = 25;
    static constexpr int MaxReplyMs = 1000;
    static constexpr int MaxReplyBytes = 4096;
    // A write that the port has not taken by then has failed (the port has gone away).
    static constexpr int WriteTimeoutMs = 2000;

    enum class End {
        Reply,       // the reply (possibly empty: nothing came within the timeout)
        Interrupted, // nothing was written
        Lost,        // the line failed (hung up, gone); the reply holds what came before
    };
    using Done = std::function<void(End end, const ByteList &reply)>;

    PortLine(const QString &name, int timeoutMs, std::function<bool()> interrupted, QObject *parent = nullptr);

    QString name() const { return name_; }
    // False when the port cannot be opened; no trace line.
    bool open();
    bool isOpen() const { return port_.isOpen(); }
    // An exchange under way ends Lost.
    void close();
    bool busy() const { return bool(done_); }

    // Writes `frame` and calls `done` once, from the event loop or (interrupted, not open) at once.
    void exchange(const ByteList &frame, Done done);

private:
    void onReadyRead();
    void onWaitOver();
    void onBytesWritten();
    void onError(QSerialPort::SerialPortError error);
    void finish(End end);

    QString name_;
    int timeoutMs_;
    std::function<bool()> interrupted_;
    QSerialPort port_;
    QTimer firstByte_;
    QTimer quiet_;
    QTimer deadline_;
    ByteList frame_;
    ByteList reply_;
    bool written_ = false;
    quint64 exchanges_ = 0; // started so far: tells one exchange from the next
    Done done_;
};
