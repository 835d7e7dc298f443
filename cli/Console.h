#pragma once

// The command line's console, where POSIX and Windows differ: whether a standard stream is a
// terminal, the text written to standard output and standard error, standard input read to its
// end, a prompt that does not echo, and Ctrl+C. One implementation per platform.
//
// Text is UTF-8 on this side, on every system. On a Windows console it is written and read as
// UTF-16 (WriteConsoleW, ReadConsoleW), so that "Café São" appears as such whatever the
// console's code page; everywhere else (pipes and files on every system, POSIX terminals) it
// goes out as UTF-8 bytes, JSON included. Nothing here decodes or checks what is read: the
// caller gets the bytes and decides.

#include <string>

namespace Console {

enum class Stream { Input, Output, Error };
// A terminal: on Windows a console (the NUL device is not one).
bool isTerminal(Stream stream);

// UTF-8 text to standard output or standard error, flushed; writeLine adds the line end.
void write(Stream stream, const std::string &text);
void writeLine(Stream stream, const std::string &line);

// `handler` runs on Ctrl+C and SIGTERM (POSIX), on Ctrl+C, Ctrl+Break and the console's close
// (Windows); it must do no more than set a flag. On Windows it runs on a thread of its own,
// and after a close the system ends the process within a few seconds: until then the program
// can finish what it is doing.
void onInterrupt(void (*handler)());

enum class Read { Done, Interrupted, Failed };
// Standard input to its end, as bytes (no line-end translation on Windows either).
Read readAll(std::string &bytes);

enum class Prompt { Read, Interrupted, Closed };
// Writes `prompt` to standard error and reads one line from standard input (a terminal) with
// echo off; the echo is back on when this returns, also after Ctrl+C. The line comes without its
// line end, as UTF-8: what a POSIX terminal sends as it is, what a Windows console gives
// converted from UTF-16 (a lone surrogate as its three bytes, which are not UTF-8). Closed: the
// input ended (Ctrl+D, Ctrl+Z) before anything was typed.
Prompt readHidden(const char *prompt, std::string &line);

} // namespace Console
