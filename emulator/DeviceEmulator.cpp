#include "DeviceEmulator.h"

#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int DeviceId = 210; // "Id-Equipamento": first byte of every device reply
constexpr int EndOfFrame = 128;
constexpr int StartOfRequest = 200;

// The device's line: 19200 baud, a start bit, 8 data bits, no parity, a stop bit.
constexpr long long LineBaud = 19200;
constexpr long long BitsPerByte = 10;

// When byte `index` (from 0) of bytes sent from `start` on is whole at the far end. Each is
// taken from the start rather than added to the last, so that no rounding or late wake-up
// adds up over a reply.
std::chrono::steady_clock::time_point byteDone(std::chrono::steady_clock::time_point start, long long index)
{
    return start + std::chrono::nanoseconds((index + 1) * BitsPerByte * 1000000000LL / LineBaud);
}

ByteList deviceReply(int command, const ByteList &payload)
{
    ByteList reply;
    reply << DeviceId << command << payload.size() << payload;
    reply << Protocolo::crc8(reply, reply.size()) << EndOfFrame;
    return reply;
}

ByteList latin1Field(const QString &text, int size)
{
    ByteList field(size, 0);
    for (int i = 0; i < std::min<int>(size, text.size()); ++i)
        field[i] = text.at(i).unicode() & 0xFF;
    return field;
}

} // namespace

DeviceEmulator::DeviceEmulator() = default;

DeviceEmulator::DeviceEmulator(const Behaviour &behaviour) : behaviour_(behaviour)
{}

DeviceEmulator::~DeviceEmulator()
{
    stop();
}

bool DeviceEmulator::start()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        closeFds();
        return false;
    }
    portName_ = QString::fromLocal8Bit(ptsname(master_));

    // Raw from the start: a cooked line would echo the host's frames back to it and mangle
    // bytes such as 13 and 128 before the host has set the line up itself.
    termios tio{};
    if (tcgetattr(master_, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(master_, TCSANOW, &tio);
    }
    slave_ = ::open(portName_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (slave_ < 0 || pipe(wakePipe_) != 0) {
        closeFds();
        return false;
    }
    stopping_ = false;
    thread_ = std::thread(&DeviceEmulator::run, this);
    return true;
}

void DeviceEmulator::stop()
{
    if (thread_.joinable()) {
        stopping_ = true;
        const char wake = 1;
        (void)!::write(wakePipe_[1], &wake, 1);
        thread_.join();
    }
    closeFds();
}

void DeviceEmulator::closeFds()
{
    for (int *fd : {&master_, &slave_, &wakePipe_[0], &wakePipe_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void DeviceEmulator::setMacId(const QString &mac)
{
    std::lock_guard<std::mutex> lock(mutex_);
    macId_ = mac;
}

void DeviceEmulator::setCredentials(const Credentials &credentials)
{
    std::lock_guard<std::mutex> lock(mutex_);
    credentials_ = credentials;
}

DeviceEmulator::Credentials DeviceEmulator::credentials() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return credentials_;
}

void DeviceEmulator::setBehaviour(const Behaviour &behaviour)
{
    std::lock_guard<std::mutex> lock(mutex_);
    behaviour_ = behaviour;
}

QVector<ByteList> DeviceEmulator::receivedFrames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

void DeviceEmulator::clearReceivedFrames()
{
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
}

void DeviceEmulator::setObserver(Observer observer, bool replyEnds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
    replyEnds_ = replyEnds;
}

void DeviceEmulator::notify(const QString &event)
{
    Observer observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        observer = observer_;
    }
    if (observer)
        observer(event);
}

void DeviceEmulator::run()
{
    while (!stopping_) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        const Clock::time_point readAt = Clock::now();
        ByteList chunk;
        chunk.reserve(int(n));
        for (ssize_t i = 0; i < n; ++i)
            chunk << int(uchar(buffer[i]));
        handleInput(chunk, readAt);
    }
}

void DeviceEmulator::handleInput(const ByteList &chunk, Clock::time_point readAt)
{
    Behaviour b;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        b = behaviour_;
    }
    if (b.mode == Mode::Echo) {
        send(chunk, b);
        return;
    }

    // The bytes of a chunk reach a paced device one after the other, from when the host wrote
    // them (at the latest when they were read here) or when the line is free again.
    const Clock::time_point wireStart = std::max(readAt, lineFreeAt_);
    if (b.paced)
        lineFreeAt_ = byteDone(wireStart, chunk.size() - 1);

    // Frames may arrive split or run together: resynchronise on the start byte, then wait
    // until the length byte says the frame is complete. Byte by byte, so that a paced frame is
    // taken when its own last byte has arrived, not the chunk's.
    for (int i = 0; i < chunk.size() && !stopping_; ++i) {
        pending_ << chunk[i];
        const int start = pending_.indexOf(StartOfRequest);
        if (start < 0) {
            pending_.clear();
            continue;
        }
        pending_.remove(0, start);
        if (pending_.size() < 3 || pending_.size() < pending_[2] + 5)
            continue;
        const ByteList frame = pending_;
        pending_.clear();
        if (b.paced)
            std::this_thread::sleep_until(byteDone(wireStart, i));
        handleFrame(frame);
    }
}

void DeviceEmulator::handleFrame(const ByteList &frame)
{
    const Clock::time_point receivedAt = Clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_ << frame;
    }
    const int n = frame[2];
    const bool crcOk = frame[3 + n] == Protocolo::crc8(frame, n + 3) && frame[4 + n] == EndOfFrame;
    notify(
        QStringLiteral("RX %1%2").arg(Protocolo::formatBytes(frame), crcOk ? QString() : QStringLiteral(" (bad CRC)")));
    if (!crcOk)
        return;

    Behaviour b;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        b = behaviour_;
    }
    if (b.mode == Mode::Hangup) {
        notify(QStringLiteral("HANGUP"));
        stopping_ = true;
        ::close(master_);
        ::close(slave_);
        master_ = slave_ = -1;
        return;
    }
    if (receivedAt < quietUntil_)
        return;
    if (b.mode == Mode::Silent || b.ignored.contains(frame[1]))
        return;

    // A restart follows the read-back of what was written: the host has its answer first.
    const bool readBack = frame[1] == USB_READ_LOGIN_SENHA_WIFI && written_;
    if (readBack)
        written_ = false;
    ByteList reply = replyTo(frame, b.mode);
    if (b.commandByte >= 0 && reply.size() > 1)
        reply[1] = b.commandByte;
    if (b.replyLength >= 0)
        reply = reply.mid(0, b.replyLength);
    if (frame[1] == USB_WRITE_LOGIN_SENHA_WIFI && b.writeReplyBytes >= 0)
        reply = reply.mid(0, b.writeReplyBytes);
    if (reply.isEmpty())
        return;
    for (int i = 0; i < b.floodBytes; ++i)
        reply << int(QRandomGenerator::global()->bounded(256));

    if (b.delayMs > 0)
        std::this_thread::sleep_until(receivedAt + std::chrono::milliseconds(b.delayMs));
    notify(QStringLiteral("TX %1").arg(b.floodBytes > 0 ? QStringLiteral("%1 bytes").arg(reply.size())
                                                        : Protocolo::formatBytes(reply)));
    Clock::duration longestPause;
    if (send(reply, b, &longestPause)) {
        bool replyEnds;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            replyEnds = replyEnds_;
        }
        if (replyEnds) {
            const double pauseMs = std::chrono::duration<double, std::milli>(longestPause).count();
            notify(QStringLiteral("SENT %1 bytes, longest pause %2 ms").arg(reply.size()).arg(pauseMs, 0, 'f', 1));
        }
    }
    if (readBack && b.restartMs > 0) {
        quietUntil_ = Clock::now() + std::chrono::milliseconds(b.restartMs);
        notify(QStringLiteral("RESTART %1 ms").arg(b.restartMs));
    }
}

ByteList DeviceEmulator::replyTo(const ByteList &frame, Mode mode)
{
    if (mode == Mode::Garbage || mode == Mode::Garbage25) {
        ByteList junk;
        for (int i = 0; i < 13; ++i)
            junk << int(QRandomGenerator::global()->bounded(256));
        junk[1] = mode == Mode::Garbage25 ? USB_READ_MAC_ID : int(QRandomGenerator::global()->bounded(26, 256));
        return junk;
    }

    const int command = frame[1];
    const int n = frame[2];
    std::lock_guard<std::mutex> lock(mutex_);
    switch (command) {
    case USB_READ_MAC_ID: return deviceReply(command, latin1Field(macId_, 8));
    case USB_READ_LOGIN_SENHA_WIFI:
        return deviceReply(command,
                           latin1Field(credentials_.networkName, Protocolo::CredentialFieldSize)
                               + latin1Field(credentials_.password, Protocolo::CredentialFieldSize));
    case USB_WRITE_LOGIN_SENHA_WIFI: {
        if (n != Protocolo::CredentialPayloadSize)
            return {};
        const ByteList payload = frame.mid(3, n);
        credentials_.networkName = Protocolo::bytesToText(payload.mid(0, Protocolo::CredentialFieldSize));
        credentials_.password = Protocolo::bytesToText(payload.mid(Protocolo::CredentialFieldSize));
        written_ = true;
        // Firmware with shorter fields than the frame's (a Wi-Fi stack that keeps 32 bytes, say)
        // acknowledges the write all the same.
        if (behaviour_.storeLimit >= 0) {
            credentials_.networkName.truncate(behaviour_.storeLimit);
            credentials_.password.truncate(behaviour_.storeLimit);
        }
        return deviceReply(command, {command});
    }
    default: return {};
    }
}

// Writes without blocking the thread for good: a host that stops reading (or has closed the
// port while the line's buffer is full) must not keep the emulator from being stopped.
// Trickled, one byte goes out every trickleMs from the first; paced, each byte goes out when
// the line would have delivered it, and whatever a late wake-up has made due goes out at once,
// as a real line's adapter would hand it over.
bool DeviceEmulator::send(const ByteList &bytes, const Behaviour &b, Clock::duration *longestPause)
{
    QByteArray data;
    for (int value : bytes)
        data.append(char(value));
    const bool trickled = b.trickleMs > 0;
    const bool paced = b.paced && !trickled;
    const Clock::time_point start = Clock::now();
    const auto dueAt = [&](int index) {
        return trickled ? start + std::chrono::milliseconds(qint64(b.trickleMs) * index) : byteDone(start, index);
    };
    Clock::time_point lastWrite = start;
    if (longestPause)
        *longestPause = Clock::duration::zero();
    for (int offset = 0; offset < data.size() && !stopping_;) {
        int due = data.size() - offset;
        if (trickled || paced) {
            std::this_thread::sleep_until(dueAt(offset));
            const Clock::time_point now = Clock::now();
            due = 1;
            while (offset + due < data.size() && dueAt(offset + due) <= now)
                ++due;
        }
        const ssize_t n = ::write(master_, data.constData() + offset, size_t(due));
        if (n > 0) {
            const Clock::time_point now = Clock::now();
            if (longestPause && offset > 0)
                *longestPause = std::max(*longestPause, now - lastWrite);
            lastWrite = now;
            offset += int(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd fds[2] = {{master_, POLLOUT, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(fds, 2, 50) > 0 && fds[1].revents)
            return false;
    }
    return true;
}
