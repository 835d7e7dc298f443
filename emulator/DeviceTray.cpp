#include "DeviceTray.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

using DeviceReplies::byteDone;

struct DeviceTray::Device {
    // What the device waits for; the loop polls or wakes it accordingly.
    enum class State {
        Unplugged,
        Listening, // for input (and works through the chunk read last)
        Receiving, // for a paced frame's last byte to come off the wire (wakeAt)
        Delaying,  // for its own delay before a reply to pass (wakeAt)
        Sending,   // for a reply's next byte to be due (wakeAt), or for the line to take more
        HungUp,    // closed its end on a frame; plugged in again, it answers again
    };

    int index = 0;
    Setup setup;
    State state = State::Unplugged;
    int master = -1;
    int slave = -1; // kept open so that the line stays up between the host's opens
    int opens = -1; // inotify: the host's opens of the port (Behaviour::restartOnOpenMs)
    QString portName;

    // The chunk read last, taken byte by byte as the wire would deliver it from wireStart on.
    ByteList chunk;
    int next = 0;
    Clock::time_point wireStart;
    ByteList pending;             // a frame's bytes so far
    ByteList frame;               // complete, waiting for its last byte's time (Receiving)
    Clock::time_point lineFreeAt; // paced: when the last byte received so far is off the wire
    Clock::time_point quietUntil; // restarting until then
    Clock::time_point wakeAt;

    // The reply under way.
    QByteArray out;
    int offset = 0;
    bool echo = false;     // echoed input: no TX or SENT line, and the chunk is not scanned
    bool readBack = false; // a restart may follow it
    bool waitingForLine = false;
    Clock::time_point sendStart;
    Clock::time_point lastWrite;
    Clock::duration longestPause{};

    bool timed() const
    {
        return state == State::Receiving || state == State::Delaying || (state == State::Sending && !waitingForLine);
    }

    void closeFds()
    {
        for (int *fd : {&master, &slave, &opens}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }
};

DeviceTray::DeviceTray()
{
    if (pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0)
        wakePipe_[0] = wakePipe_[1] = -1;
}

DeviceTray::~DeviceTray()
{
    for (auto &d : devices_)
        d->closeFds();
    for (int fd : wakePipe_) {
        if (fd >= 0)
            ::close(fd);
    }
}

QString DeviceTray::macFor(const QString &base, int index)
{
    // toUInt() alone would take a sign or surrounding spaces.
    const bool hex = base.size() == 8 && std::all_of(base.begin(), base.end(), [](QChar c) {
                         return QStringLiteral("0123456789abcdefABCDEF").contains(c);
                     });
    if (!hex)
        return {};
    const quint32 first = base.toUInt(nullptr, 16);
    return QStringLiteral("%1").arg(quint32(first + quint32(index)), 8, 16, QLatin1Char('0')).toUpper();
}

int DeviceTray::add(const Setup &setup)
{
    auto device = std::make_unique<Device>();
    device->index = int(devices_.size());
    device->setup = setup;
    devices_.push_back(std::move(device));
    return int(devices_.size()) - 1;
}

bool DeviceTray::plug(int index, QString *error)
{
    if (index < 0 || index >= size()) {
        *error = QStringLiteral("no device %1 in the tray").arg(index);
        return false;
    }
    unplug(index);
    Device &d = *devices_[size_t(index)];
    d.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d.master < 0 || grantpt(d.master) != 0 || unlockpt(d.master) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        d.closeFds();
        return false;
    }
    d.portName = QString::fromLocal8Bit(ptsname(d.master));
    // Raw from the start: a cooked line would echo the host's frames back to it and mangle
    // bytes such as 13 and 128 before the host has set the line up itself.
    termios tio{};
    if (tcgetattr(d.master, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(d.master, TCSANOW, &tio);
    }
    d.slave = ::open(d.portName.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (d.slave < 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        d.closeFds();
        d.portName.clear();
        return false;
    }
    fcntl(d.master, F_SETFL, fcntl(d.master, F_GETFL) | O_NONBLOCK);
    if (d.setup.behaviour.restartOnOpenMs > 0) {
        // Watched from after its own open on: every open seen is the host's.
        d.opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (d.opens >= 0)
            inotify_add_watch(d.opens, d.portName.toLocal8Bit().constData(), IN_OPEN);
    }
    d.state = Device::State::Listening;
    return true;
}

bool DeviceTray::plug(int index, const Setup &setup, QString *error)
{
    if (index >= 0 && index < size()) {
        unplug(index);
        devices_[size_t(index)]->setup = setup;
    }
    return plug(index, error);
}

void DeviceTray::unplug(int index)
{
    if (index < 0 || index >= size())
        return;
    Device &d = *devices_[size_t(index)];
    d.closeFds();
    d.portName.clear();
    d.state = Device::State::Unplugged;
    d.chunk.clear();
    d.pending.clear();
    d.out.clear();
    d.waitingForLine = false;
    // Powered off: a restart under way is over, and the next frame starts on a free line.
    d.setup.memory.written = false;
    d.quietUntil = d.lineFreeAt = Clock::time_point();
}

bool DeviceTray::isPlugged(int index) const
{
    return index >= 0 && index < size() && devices_[size_t(index)]->state != Device::State::Unplugged;
}

QString DeviceTray::portName(int index) const
{
    return index >= 0 && index < size() ? devices_[size_t(index)]->portName : QString();
}

void DeviceTray::setObserver(Observer observer, bool replyEnds)
{
    observer_ = std::move(observer);
    replyEnds_ = replyEnds;
}

void DeviceTray::watch(int fd, std::function<void()> onReadable)
{
    watched_.emplace_back(fd, std::move(onReadable));
}

void DeviceTray::stop()
{
    stopping_ = true;
    const char wake = 1;
    (void)!::write(wakePipe_[1], &wake, 1);
}

void DeviceTray::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    const char wake = 1;
    (void)!::write(wakePipe_[1], &wake, 1);
}

void DeviceTray::runPosted()
{
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(postedMutex_);
        tasks.swap(posted_);
    }
    for (const auto &task : tasks)
        task();
}

void DeviceTray::notify(const Device &d, const QString &event) const
{
    if (observer_)
        observer_(d.index, event);
}

void DeviceTray::run()
{
    std::vector<pollfd> fds;
    std::vector<Device *> polled; // the device of each of fds after the wake pipe and watched fds
    std::vector<Device *> opened; // the device of each inotify fd, after those
    while (!stopping_) {
        runPosted();
        if (stopping_)
            break;
        fds.clear();
        polled.clear();
        fds.push_back({wakePipe_[0], POLLIN, 0});
        for (const auto &w : watched_)
            fds.push_back({w.first, POLLIN, 0});
        opened.clear();
        bool timed = false;
        Clock::time_point earliest;
        for (const auto &device : devices_) {
            Device &d = *device;
            short events = 0;
            if (d.state == Device::State::Listening)
                events = POLLIN;
            else if (d.state == Device::State::Sending && d.waitingForLine)
                events = POLLOUT;
            if (events != 0) {
                fds.push_back({d.master, events, 0});
                polled.push_back(&d);
            }
            if (d.timed() && (!timed || d.wakeAt < earliest)) {
                earliest = d.wakeAt;
                timed = true;
            }
        }
        for (const auto &device : devices_) {
            if (device->opens >= 0) {
                fds.push_back({device->opens, POLLIN, 0});
                opened.push_back(device.get());
            }
        }
        timespec timeout{};
        if (timed) {
            const auto left = std::max(Clock::duration::zero(), earliest - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = time_t(ns / 1000000000);
            timeout.tv_nsec = long(ns % 1000000000);
        }
        if (ppoll(fds.data(), nfds_t(fds.size()), timed ? &timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents) {
            char drained[64];
            while (::read(wakePipe_[0], drained, sizeof drained) > 0) {}
        }

        // The devices first: a watched fd's handler may plug and unplug them.
        const size_t firstDevice = 1 + watched_.size();
        for (size_t i = 0; i < polled.size(); ++i) {
            Device &d = *polled[i];
            const short revents = fds[firstDevice + i].revents;
            if (revents == 0)
                continue;
            if (d.state == Device::State::Listening && (revents & POLLIN))
                readInput(d, Clock::now());
            else if (d.state == Device::State::Sending && d.waitingForLine) {
                d.waitingForLine = false;
                sendDue(d);
            }
        }
        const size_t firstOpened = firstDevice + polled.size();
        for (size_t i = 0; i < opened.size(); ++i) {
            if (fds[firstOpened + i].revents)
                onOpened(*opened[i]);
        }
        const Clock::time_point now = Clock::now();
        for (const auto &device : devices_) {
            Device &d = *device;
            if (!d.timed() || d.wakeAt > now)
                continue;
            switch (d.state) {
            case Device::State::Receiving:
                d.state = Device::State::Listening;
                handleFrame(d, Clock::now());
                scan(d);
                break;
            case Device::State::Delaying: startReply(d); break;
            case Device::State::Sending: sendDue(d); break;
            default: break;
            }
        }
        const auto watched = watched_; // a handler may watch more
        for (size_t i = 0; i < watched.size(); ++i) {
            if (fds[1 + i].revents)
                watched[i].second();
        }
    }
}

// The host opened the port: the device restarts. What it was doing is lost; its start-up text
// follows StartUpDelayMs later, sent as echoed bytes are (no TX line, never scanned as frames).
void DeviceTray::onOpened(Device &d)
{
    char events[4096];
    bool any = false;
    while (d.opens >= 0 && ::read(d.opens, events, sizeof events) > 0)
        any = true;
    const int quietMs = d.setup.behaviour.restartOnOpenMs;
    if (!any || quietMs <= 0 || d.master < 0)
        return;
    const Clock::time_point now = Clock::now();
    d.quietUntil = now + std::chrono::milliseconds(quietMs);
    d.pending.clear();
    d.chunk.clear();
    d.waitingForLine = false;
    d.out = DeviceEmulator::StartUpText;
    d.echo = true;
    d.readBack = false;
    d.state = Device::State::Delaying;
    d.wakeAt = now + std::chrono::milliseconds(DeviceEmulator::StartUpDelayMs);
    notify(d, QStringLiteral("RESTART ON OPEN %1 ms").arg(quietMs));
}

void DeviceTray::readInput(Device &d, Clock::time_point now)
{
    char buffer[4096];
    const ssize_t n = ::read(d.master, buffer, sizeof buffer);
    if (n <= 0)
        return;
    ByteList chunk;
    chunk.reserve(int(n));
    for (ssize_t i = 0; i < n; ++i)
        chunk << int(uchar(buffer[i]));
    const DeviceEmulator::Behaviour &b = d.setup.behaviour;
    if (b.mode == DeviceEmulator::Mode::Echo) {
        d.out = QByteArray(buffer, int(n));
        d.echo = true;
        d.readBack = false;
        startReply(d);
        return;
    }
    // The bytes of a chunk reach a paced device one after the other, from when the host wrote
    // them (at the latest when they were read here) or when the line is free again.
    d.wireStart = std::max(now, d.lineFreeAt);
    if (b.paced)
        d.lineFreeAt = byteDone(d.wireStart, chunk.size() - 1);
    d.chunk = chunk;
    d.next = 0;
    scan(d);
}

// Frames may arrive split or run together: resynchronise on the start byte, then wait until the
// length byte says the frame is complete. Byte by byte, so that a paced frame is taken when its
// own last byte has arrived, not the chunk's. Goes on until the chunk is used up or the device
// has something else to wait for.
void DeviceTray::scan(Device &d)
{
    while (d.state == Device::State::Listening && d.next < d.chunk.size()) {
        const int i = d.next++;
        d.pending << d.chunk[i];
        const int start = d.pending.indexOf(DeviceReplies::StartOfRequest);
        if (start < 0) {
            d.pending.clear();
            continue;
        }
        d.pending.remove(0, start);
        if (d.pending.size() < 3 || d.pending.size() < d.pending[2] + 5)
            continue;
        d.frame = d.pending;
        d.pending.clear();
        if (d.setup.behaviour.paced) {
            d.wakeAt = byteDone(d.wireStart, i);
            if (d.wakeAt > Clock::now()) {
                d.state = Device::State::Receiving;
                return;
            }
        }
        handleFrame(d, Clock::now());
    }
    if (d.next >= d.chunk.size())
        d.chunk.clear();
}

void DeviceTray::handleFrame(Device &d, Clock::time_point receivedAt)
{
    const ByteList &frame = d.frame;
    const bool crcOk = DeviceReplies::frameIsValid(frame);
    notify(
        d,
        QStringLiteral("RX %1%2").arg(Protocolo::formatBytes(frame), crcOk ? QString() : QStringLiteral(" (bad CRC)")));
    if (!crcOk)
        return;
    const DeviceEmulator::Behaviour &b = d.setup.behaviour;
    if (b.mode == DeviceEmulator::Mode::Hangup) {
        notify(d, QStringLiteral("HANGUP"));
        d.closeFds();
        d.state = Device::State::HungUp;
        d.chunk.clear();
        return;
    }
    if (receivedAt < d.quietUntil)
        return;
    if (b.mode == DeviceEmulator::Mode::Silent || b.ignored.contains(frame[1]))
        return;
    const DeviceReplies::Answer answer = DeviceReplies::answer(frame, b, d.setup.memory);
    if (answer.bytes.isEmpty())
        return;
    d.out.clear();
    for (int value : answer.bytes)
        d.out.append(char(value));
    d.echo = false;
    d.readBack = answer.readBack;
    if (b.delayMs > 0) {
        d.state = Device::State::Delaying;
        d.wakeAt = receivedAt + std::chrono::milliseconds(b.delayMs);
        return;
    }
    startReply(d);
}

void DeviceTray::startReply(Device &d)
{
    if (!d.echo) {
        const bool flooded = d.setup.behaviour.floodBytes > 0;
        ByteList values;
        if (!flooded) {
            for (char c : qAsConst(d.out))
                values << int(uchar(c));
        }
        notify(d,
               QStringLiteral("TX %1").arg(flooded ? QStringLiteral("%1 bytes").arg(d.out.size())
                                                   : Protocolo::formatBytes(values)));
    }
    d.state = Device::State::Sending;
    d.offset = 0;
    d.waitingForLine = false;
    d.sendStart = d.lastWrite = Clock::now();
    d.longestPause = Clock::duration::zero();
    sendDue(d);
}

// Trickled, one byte goes out every trickleMs from the first; paced, each byte goes out when the
// line would have delivered it, and whatever a late wake-up has made due goes out at once, as a
// real line's adapter would hand it over.
void DeviceTray::sendDue(Device &d)
{
    const DeviceEmulator::Behaviour &b = d.setup.behaviour;
    const bool trickled = b.trickleMs > 0;
    const bool spaced = trickled || b.paced; // echoed input too
    const auto dueAt = [&](int index) {
        return trickled ? d.sendStart + std::chrono::milliseconds(qint64(b.trickleMs) * index)
                        : byteDone(d.sendStart, index);
    };
    while (d.offset < d.out.size()) {
        int due = d.out.size() - d.offset;
        if (spaced) {
            const Clock::time_point now = Clock::now();
            if (dueAt(d.offset) > now) {
                d.wakeAt = dueAt(d.offset);
                return;
            }
            due = 1;
            while (d.offset + due < d.out.size() && dueAt(d.offset + due) <= now)
                ++due;
        }
        const ssize_t n = ::write(d.master, d.out.constData() + d.offset, size_t(due));
        if (n > 0) {
            const Clock::time_point now = Clock::now();
            if (d.offset > 0)
                d.longestPause = std::max(d.longestPause, now - d.lastWrite);
            d.lastWrite = now;
            d.offset += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            d.waitingForLine = true;
            return;
        }
        replySent(d, false);
        return;
    }
    replySent(d, true);
}

void DeviceTray::replySent(Device &d, bool ok)
{
    d.state = Device::State::Listening;
    d.waitingForLine = false;
    if (d.echo) {
        d.chunk.clear(); // echoed, not taken as frames
        return;
    }
    const DeviceEmulator::Behaviour &b = d.setup.behaviour;
    if (ok && replyEnds_) {
        const double pauseMs = std::chrono::duration<double, std::milli>(d.longestPause).count();
        notify(d, QStringLiteral("SENT %1 bytes, longest pause %2 ms").arg(d.out.size()).arg(pauseMs, 0, 'f', 1));
    }
    if (d.readBack && b.restartMs > 0) {
        d.quietUntil = Clock::now() + std::chrono::milliseconds(b.restartMs);
        notify(d, QStringLiteral("RESTART %1 ms").arg(b.restartMs));
    }
    scan(d);
}
