#include "Console.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace Console {

namespace {

void (*interruptHandler)() = nullptr;
volatile LONG interruptSeen = 0;

// Runs on a thread that the system starts for the event.
BOOL WINAPI onControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
    }
    InterlockedExchange(&interruptSeen, 1);
    if (interruptHandler)
        interruptHandler();
    // After a close (of the window, or the session) the process ends as soon as this returns,
    // or when the system stops waiting (5 s by default): the main thread has until then to
    // finish the exchange under way, log it and print its summary, and its exit ends the
    // process, this thread with it.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

bool interruptedNow()
{
    return InterlockedCompareExchange(&interruptSeen, 0, 0) != 0;
}

// A console read cut short by Ctrl+C returns before the handler's thread has run.
bool waitForInterrupt()
{
    for (int i = 0; i < 25 && !interruptedNow(); ++i)
        Sleep(10);
    return interruptedNow();
}

HANDLE handle(Stream stream)
{
    switch (stream) {
    case Stream::Input: return GetStdHandle(STD_INPUT_HANDLE);
    case Stream::Output: return GetStdHandle(STD_OUTPUT_HANDLE);
    case Stream::Error: break;
    }
    return GetStdHandle(STD_ERROR_HANDLE);
}

// _isatty would also say yes for NUL, a character device.
bool isConsole(HANDLE h)
{
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

std::wstring toUtf16(const std::string &text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(std::max(size, 0)), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], size);
    return wide;
}

// By hand rather than WideCharToMultiByte: a lone surrogate (which a console can deliver) is
// kept as its three bytes, which are not UTF-8, so the caller's check refuses the text instead
// of finding U+FFFD or "?" in its place.
std::string toUtf8(const std::wstring &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned long code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

} // namespace

bool isTerminal(Stream stream)
{
    return isConsole(handle(stream));
}

// To a console as UTF-16, whatever its code page; to a pipe or a file as the UTF-8 bytes,
// through the C library (whose text mode makes each line end CR LF, as Windows programs
// expect).
void write(Stream stream, const std::string &text)
{
    std::FILE *out = stream == Stream::Output ? stdout : stderr;
    const HANDLE console = handle(stream);
    if (!isConsole(console)) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fflush(out);
        return;
    }
    std::fflush(out);
    const std::wstring wide = toUtf16(text);
    // In pieces: older consoles refuse a single write of much more than 64 KB.
    size_t done = 0;
    while (done < wide.size()) {
        DWORD piece = DWORD(std::min<size_t>(wide.size() - done, 8192));
        if (done + piece < wide.size() && piece > 1 && IS_HIGH_SURROGATE(wide[done + piece - 1]))
            --piece;
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + done, piece, &written, nullptr) || written == 0)
            return;
        done += written;
    }
}

void writeLine(Stream stream, const std::string &line)
{
    write(stream, line + '\n');
}

void onInterrupt(void (*handler)())
{
    interruptHandler = handler;
    SetConsoleCtrlHandler(onControl, TRUE);
}

Read readAll(std::string &bytes)
{
    // Binary: text mode would drop the CRs and end the input at a Ctrl+Z byte.
    _setmode(_fileno(stdin), _O_BINARY);
    bytes.clear();
    char buffer[4096];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
        bytes.append(buffer, n);
        if (n == sizeof buffer)
            continue;
        if (std::ferror(stdin))
            return waitForInterrupt() ? Read::Interrupted : Read::Failed;
        return interruptedNow() ? Read::Interrupted : Read::Done;
    }
}

// ReadConsoleW in line mode: the console edits the line and gives it, CR LF included, once
// Enter is pressed; Ctrl+C (processed input) ends the read and goes to the handler.
Prompt readHidden(const char *prompt, std::string &line)
{
    write(Stream::Error, prompt);

    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool console = GetConsoleMode(input, &saved) != 0;
    if (console)
        SetConsoleMode(input, (saved & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);

    std::wstring typed;
    bool ended = false;
    while (!interruptedNow()) {
        wchar_t buffer[256];
        DWORD n = 0;
        if (!ReadConsoleW(input, buffer, DWORD(sizeof buffer / sizeof buffer[0]), &n, nullptr) || n == 0) {
            ended = true;
            break;
        }
        typed.append(buffer, n);
        if (typed.find(L'\n') != std::wstring::npos)
            break;
    }

    if (console)
        SetConsoleMode(input, saved);
    write(Stream::Error, "\n"); // the Enter key was not echoed either
    line.clear();
    if (interruptedNow() || (ended && waitForInterrupt()))
        return Prompt::Interrupted;
    // Ctrl+Z, then Enter, is the console's end of input.
    const size_t end = typed.find_first_of(L"\r\n\x1a");
    const bool closed = end != std::wstring::npos && typed[end] == L'\x1a';
    typed.resize(std::min(end, typed.size()));
    if (typed.empty() && (ended || closed))
        return Prompt::Closed;
    line = toUtf8(typed);
    return Prompt::Read;
}

} // namespace Console
