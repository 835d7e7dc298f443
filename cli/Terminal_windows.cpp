#include "Terminal.h"

#include <cstdio>
#include <io.h>
#include <iostream>
#include <windows.h>

namespace Terminal {

bool isTerminal(Stream stream)
{
    return _isatty(_fileno(stream == Stream::Input ? stdin : stderr)) != 0;
}

// Ctrl+C ends the console read; the program's SIGINT handler, run on a thread of its own,
// records it, and the caller looks there too.
Prompt readHidden(const char *prompt, std::string &line)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);

    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool echoOff = GetConsoleMode(input, &saved) != 0;
    if (echoOff)
        SetConsoleMode(input, saved & ~DWORD(ENABLE_ECHO_INPUT));

    line.clear();
    const bool read = static_cast<bool>(std::getline(std::cin, line));

    if (echoOff)
        SetConsoleMode(input, saved);
    std::fputc('\n', stderr);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return read ? Prompt::Read : Prompt::Closed;
}

} // namespace Terminal
