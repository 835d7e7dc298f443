#pragma once

// What the emulated device answers, apart from when it answers: shared by DeviceEmulator (a
// thread of its own per device) and DeviceTray (one event loop for many), so that a device
// behaves the same whichever serves it.

#include "DeviceEmulator.h"

#include <chrono>

namespace DeviceReplies {

// What a device remembers between frames.
struct Memory {
    QString macId = QStringLiteral("A4CF12B7");
    DeviceEmulator::Credentials credentials{QStringLiteral("Casa_Tarvelin"), QStringLiteral("s3nh@Forte")};
    bool written = false; // settings written and not read back yet
};

struct Answer {
    ByteList bytes;        // empty: nothing is sent
    bool readBack = false; // the first settings read after a write (a restart may follow)
};

// The start byte of a request.
constexpr int StartOfRequest = 200;

// Whether a complete frame ends with its CRC and the end byte.
bool frameIsValid(const ByteList &frame);

// The answer to a valid frame, shaped by `b` (command byte, length, write reply, flood). A write
// stores its settings in `memory`. Ignores Silent, Hangup, `ignored` and the restart's quiet
// time: those decide whether to answer at all, which is the caller's.
Answer answer(const ByteList &frame, const DeviceEmulator::Behaviour &b, Memory &memory);

// When byte `index` (from 0) of bytes sent from `start` on is whole at the far end, on the
// device's line (19200 baud, 10 bits a byte). Each is taken from the start rather than added to
// the last, so that no rounding or late wake-up adds up over a reply.
std::chrono::steady_clock::time_point byteDone(std::chrono::steady_clock::time_point start, long long index);

} // namespace DeviceReplies
