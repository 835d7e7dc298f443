#pragma once

// Many emulated devices served by one event loop on one thread: a tray of devices on a USB
// hub, each on a pseudo-terminal of its own, for benchmarks whose host handles dozens of
// devices at once and must not share the machine with a thread (or a process) per device.
//
// Each device answers as DeviceEmulator does (see DeviceReplies) with a behaviour of its own,
// paced or not; where DeviceEmulator sleeps, a device here waits for its next due time, and the
// loop sleeps until the earliest of them. While a device receives a paced frame, delays or sends
// a reply, its input is left in the terminal, as DeviceEmulator's thread leaves it: it is read
// once the device is ready again.
//
// Failure contract: plug() returns false with the reason when no pseudo-terminal could be made
// (the slot stays unplugged); a device whose line fails while sending drops that reply and goes
// on listening. Nothing blocks the loop: a host that stops reading only stalls its own device.
// Hangup mode closes the device's terminal for good (until it is plugged in again).
//
// Threads: everything but post() and stop() runs on the loop's thread (or before run()).

#include "DeviceEmulator.h"
#include "DeviceReplies.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class DeviceTray
{
public:
    struct Setup {
        DeviceEmulator::Behaviour behaviour;
        DeviceReplies::Memory memory; // MAC ID and stored settings
    };

    DeviceTray();
    ~DeviceTray();
    DeviceTray(const DeviceTray &) = delete;
    DeviceTray &operator=(const DeviceTray &) = delete;

    // The MAC ID of the device in slot `index` of a tray whose first is `base`: 8 hex digits,
    // counted on from the base (wrapping after FFFFFFFF). Empty when `base` is not 8 hex digits.
    static QString macFor(const QString &base, int index);

    // A new slot, unplugged; its index.
    int add(const Setup &setup);
    int size() const { return int(devices_.size()); }

    // The device in `index` gets a new pseudo-terminal, as plugged in; `setup` replaces it with
    // another device, else it is the same one again (MAC ID, stored settings, behaviour). A
    // device plugged in already is unplugged first.
    bool plug(int index, QString *error);
    bool plug(int index, const Setup &setup, QString *error);
    // Closes the device's terminal, which hangs up the line under a host that has it open.
    void unplug(int index);
    bool isPlugged(int index) const;
    QString portName(int index) const; // empty when unplugged

    // Called for each frame received ("RX [...]") and each reply as it starts ("TX [...]"), as
    // DeviceEmulator's observer is; with `replyEnds`, also "SENT ..." once a reply is out.
    using Observer = std::function<void(int index, const QString &event)>;
    void setObserver(Observer observer, bool replyEnds = false);

    // `onReadable` runs on the loop whenever `fd` is readable (a control channel, a signalfd).
    void watch(int fd, std::function<void()> onReadable);

    // Serves the devices until stop().
    void run();
    // From any thread, and async-signal-safe: run() returns soon after.
    void stop();
    // From any thread: `task` runs on the loop, soon.
    void post(std::function<void()> task);

private:
    struct Device;
    void onOpened(Device &d);
    using Clock = std::chrono::steady_clock;

    void readInput(Device &d, Clock::time_point now);
    void scan(Device &d);
    void handleFrame(Device &d, Clock::time_point receivedAt);
    void startReply(Device &d);
    void sendDue(Device &d);
    void replySent(Device &d, bool ok);
    void notify(const Device &d, const QString &event) const;
    void runPosted();

    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<std::pair<int, std::function<void()>>> watched_;
    Observer observer_;
    bool replyEnds_ = false;
    int wakePipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
};
