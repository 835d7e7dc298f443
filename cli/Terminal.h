#pragma once

// The console, where POSIX and Windows differ: whether a standard stream is a terminal, and a
// prompt that does not echo what is typed. One implementation per platform.

#include <string>

namespace Terminal {

enum class Stream { Input, Error };
bool isTerminal(Stream stream);

enum class Prompt { Read, Interrupted, Closed };
// Writes `prompt` to standard error and reads one line from standard input (a terminal) with
// echo off; the echo is back on when this returns, also after Ctrl+C. The line comes without
// its line end.
Prompt readHidden(const char *prompt, std::string &line);

} // namespace Terminal
