// libFuzzer targets over the frame protocol (src/Protocolo_USB.cpp). The file builds into one
// of two fuzzers, chosen by a definition (see fuzz/CMakeLists.txt):
//
//   TARVELIN_FUZZ_REPLY  the input is a reply as the device sends it, one byte per value:
//                        the three reply ranges, their text and the trace form
//   TARVELIN_FUZZ_FRAME  the input becomes a command byte and two texts: the credential
//                        payload, the request frame around it and the byte check
//
// Every invariant is checked against the input itself, not against the code under test, and a
// broken one aborts, which libFuzzer reports as a crash with the input that caused it.

#include "Protocolo_USB.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char *what, int line)
{
    std::fprintf(stderr, "fuzz_protocol.cpp:%d: invariant broken: %s\n", line, what);
    std::abort();
}

#define CHECK(condition) ((condition) ? void(0) : broken(#condition, __LINE__))

// formatBytes() gives "[v, v, ...]": it must parse back into exactly the values it was given.
void checkTraceForm(const ByteList &values)
{
    const QString form = Protocolo::formatBytes(values);
    CHECK(form.startsWith(QLatin1Char('[')) && form.endsWith(QLatin1Char(']')));
    const QString inner = form.mid(1, form.size() - 2);
    if (values.isEmpty()) {
        CHECK(inner.isEmpty());
        return;
    }
    const QStringList parts = inner.split(QStringLiteral(", "));
    CHECK(parts.size() == values.size());
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts[i].toInt(&ok);
        CHECK(ok && value == values[i]);
    }
}

} // namespace

#if defined(TARVELIN_FUZZ_REPLY)

namespace {

void checkRange(const ByteList &reply, Protocolo::ReplyRange range)
{
    const int width = range.last - range.first + 1;
    const ByteList bytes = Protocolo::replyBytes(reply, range);

    // Exactly the reply's values at the range's positions, as many as the reply has there.
    const int expected = std::max(0, std::min(range.last, reply.size() - 1) - range.first + 1);
    CHECK(bytes.size() == expected);
    CHECK(bytes.size() <= width);
    for (int i = 0; i < bytes.size(); ++i)
        CHECK(bytes[i] == reply[range.first + i]);

    // Latin-1 text of the non-zero values, in order.
    const QString text = Protocolo::bytesToText(bytes);
    CHECK(text.size() <= width);
    int next = 0;
    for (const QChar c : text) {
        CHECK(c.unicode() != 0);
        CHECK(c.unicode() <= 0xFF);
        while (next < bytes.size() && bytes[next] == 0)
            ++next;
        CHECK(next < bytes.size() && c.unicode() == bytes[next]);
        ++next;
    }
    while (next < bytes.size() && bytes[next] == 0)
        ++next;
    CHECK(next == bytes.size());

    checkTraceForm(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ByteList reply;
    reply.reserve(int(size));
    for (size_t i = 0; i < size; ++i)
        reply << int(data[i]);

    checkRange(reply, Protocolo::NetworkNameRange);
    checkRange(reply, Protocolo::PasswordRange);
    checkRange(reply, Protocolo::MacIdRange);
    checkTraceForm(reply);
    CHECK(Protocolo::fitsInBytes(reply));
    return 0;
}

#elif defined(TARVELIN_FUZZ_FRAME)

namespace {

// Input layout: byte 0 is the command, bit 0 of byte 1 the encoding of both texts (0: UTF-8,
// 1: UTF-16 little-endian, taken unit by unit so that unpaired surrogates stay in), the rest
// the network name and the password, split at the first byte 0x0A (no 0x0A: no password).
QString decode(const uint8_t *data, size_t size, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QString text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += QChar(ushort(data[i] | (data[i + 1] << 8)));
    return text;
}

// The code points of `text`, worked out here rather than by the code under test: a surrogate
// pair is one value, an unpaired surrogate stands as U+FFFD (as QString::toUcs4() documents).
ByteList codePoints(const QString &text)
{
    ByteList codes;
    for (int i = 0; i < text.size(); ++i) {
        const ushort unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            codes << int(QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            codes << 0xFFFD;
        } else {
            codes << int(unit);
        }
    }
    return codes;
}

bool allBytes(const ByteList &values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (values[i] < 0 || values[i] > 255)
            return false;
    }
    return true;
}

void checkFrame(int command, const ByteList &payload)
{
    const ByteList frame = Protocolo::buildFrame(command, payload);
    const int n = payload.size();
    CHECK(frame.size() == n + 5);
    CHECK(frame[0] == 200 && frame[1] == command && frame[2] == n);
    CHECK(std::equal(payload.cbegin(), payload.cend(), frame.cbegin() + 3));
    CHECK(frame[n + 3] == Protocolo::crc8(frame, n + 3));
    CHECK(frame[n + 3] >= 0 && frame[n + 3] <= 255);
    // A reflected CRC with no final XOR leaves zero once it is fed its own result.
    CHECK(Protocolo::crc8(frame, n + 4) == 0);
    CHECK(frame[n + 4] == 128);
    // The size byte too is a value of the frame: a payload of more than 255 values does not fit.
    CHECK(Protocolo::fitsInBytes(frame) == (allBytes(payload, n) && command <= 255 && n <= 255));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int command = data[0];
    const bool utf16 = (data[1] & 1) != 0;
    const uint8_t *rest = data + 2;
    const size_t restSize = size - 2;
    const uint8_t *split = std::find(rest, rest + restSize, uint8_t('\n'));
    const size_t nameSize = size_t(split - rest);
    const QString name = decode(rest, nameSize, utf16);
    const QString password = split == rest + restSize ? QString() : decode(split + 1, restSize - nameSize - 1, utf16);

    const ByteList fields[] = {codePoints(name), codePoints(password)};
    CHECK(Protocolo::textToBytes(name) == fields[0]);
    CHECK(Protocolo::textToBytes(password) == fields[1]);

    // Two 40-value fields: each text's first 40 code points, then zeros.
    const ByteList payload = Protocolo::credentialPayload(name, password);
    CHECK(payload.size() == Protocolo::CredentialPayloadSize);
    bool above255 = false;
    for (int f = 0; f < 2; ++f) {
        for (int i = 0; i < Protocolo::CredentialFieldSize; ++i) {
            const int value = payload[f * Protocolo::CredentialFieldSize + i];
            CHECK(value == (i < fields[f].size() ? fields[f][i] : 0));
            above255 = above255 || value > 255;
        }
    }
    CHECK(Protocolo::fitsInBytes(payload) == !above255);

    checkFrame(command, payload);
    checkTraceForm(payload);
    // A payload of any length, values above 255 included (the CRC takes their low bits).
    checkFrame(command, fields[0]);
    return 0;
}

#else
#error "define TARVELIN_FUZZ_REPLY or TARVELIN_FUZZ_FRAME"
#endif
