#include "PortLine.h"

#include "Config_Setup.h"

PortLine::PortLine(const QString &name, int timeoutMs, std::function<bool()> interrupted, QObject *parent)
    : QObject(parent), name_(name), timeoutMs_(timeoutMs), interrupted_(std::move(interrupted)), port_(name)
{
    for (QTimer *timer : {&firstByte_, &quiet_, &deadline_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&firstByte_, &QTimer::timeout, this, &PortLine::onWaitOver);
    connect(&quiet_, &QTimer::timeout, this, &PortLine::onWaitOver);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        // Still writing after WriteTimeoutMs: the port has gone away.
        finish(written_ ? End::Reply : End::Lost);
    });
    connect(&port_, &QSerialPort::readyRead, this, &PortLine::onReadyRead);
    connect(&port_, &QSerialPort::bytesWritten, this, &PortLine::onBytesWritten);
    connect(&port_, &QSerialPort::errorOccurred, this, &PortLine::onError);
}

bool PortLine::open()
{
    if (port_.isOpen())
        return true;
    return openSerialPort(port_, lineSettings());
}

void PortLine::close()
{
    if (port_.isOpen())
        port_.close();
    if (busy())
        finish(End::Lost);
}

void PortLine::exchange(const ByteList &frame, Done done)
{
    Q_ASSERT(!busy());
    ++exchanges_;
    frame_ = frame;
    reply_.clear();
    written_ = false;
    done_ = std::move(done);
    if (interrupted_ && interrupted_()) {
        finish(End::Interrupted);
        return;
    }
    trace(name_ + QLatin1Char(' ') + tracedRequest(frame));
    if (!port_.isOpen() || !Protocolo::fitsInBytes(frame)) {
        finish(End::Lost);
        return;
    }
    // Whatever is waiting belongs to no request: a late end of an earlier reply, line noise.
    port_.readAll();
    port_.clear(QSerialPort::Input);
    QByteArray bytes;
    bytes.reserve(frame.size());
    for (int value : frame)
        bytes.append(char(value));
    deadline_.start(WriteTimeoutMs);
    if (port_.write(bytes) != bytes.size()) {
        close();
        return;
    }
}

// The event loop may have been held up (another port's log line being synced to the disk) while
// bytes reached the driver in time: they are taken in before the wait counts as over.
void PortLine::onWaitOver()
{
    const quint64 exchange = exchanges_;
    if (port_.isOpen() && port_.waitForReadyRead(0)) {
        // onReadyRead() has run: it ended the exchange, or the reply goes on.
        if (exchanges_ != exchange || !busy() || quiet_.isActive())
            return;
    }
    if (exchanges_ == exchange)
        finish(End::Reply);
}

void PortLine::onBytesWritten()
{
    if (!busy() || written_ || port_.bytesToWrite() > 0)
        return;
    written_ = true;
    deadline_.stop();
    if (reply_.isEmpty())
        firstByte_.start(timeoutMs_);
    else
        deadline_.start(MaxReplyMs);
}

void PortLine::onReadyRead()
{
    const QByteArray bytes = port_.readAll();
    if (!busy())
        return;
    for (char c : bytes) {
        if (reply_.size() >= MaxReplyBytes)
            break;
        reply_ << int(uchar(c));
    }
    if (reply_.isEmpty())
        return;
    firstByte_.stop();
    if (written_ && !deadline_.isActive())
        deadline_.start(MaxReplyMs);
    if (Protocolo::isWhole(reply_) || reply_.size() >= MaxReplyBytes)
        finish(End::Reply);
    else
        quiet_.start(QuietGapMs);
}

void PortLine::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    // Hung up, unplugged, a failed read or write: the handle is dead. Closing it also stops the
    // notifier that a hung-up line would otherwise keep firing.
    port_.clearError();
    close();
}

void PortLine::finish(End end)
{
    if (!busy())
        return;
    firstByte_.stop();
    quiet_.stop();
    deadline_.stop();
    if (end != End::Interrupted && !(end == End::Lost && reply_.isEmpty() && !written_))
        trace(name_ + QLatin1Char(' ') + tracedReply(frame_, reply_));
    Done done = std::move(done_);
    done_ = nullptr;
    done(end, reply_);
}
