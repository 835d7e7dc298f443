#include "Terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace Terminal {

namespace {

volatile std::sig_atomic_t promptInterrupted = 0;

void onPromptSignal(int)
{
    promptInterrupted = 1;
}

} // namespace

bool isTerminal(Stream stream)
{
    return isatty(stream == Stream::Input ? STDIN_FILENO : STDERR_FILENO) == 1;
}

Prompt readHidden(const char *prompt, std::string &line)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);

    termios saved{};
    const bool echoOff = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // Ctrl+C must end the wait and bring the echo back: a handler without SA_RESTART makes
    // the pending read return.
    struct sigaction onSignal = {};
    onSignal.sa_handler = onPromptSignal;
    sigemptyset(&onSignal.sa_mask);
    struct sigaction previousInt = {};
    struct sigaction previousTerm = {};
    sigaction(SIGINT, &onSignal, &previousInt);
    sigaction(SIGTERM, &onSignal, &previousTerm);
    promptInterrupted = 0;

    line.clear();
    Prompt result = Prompt::Closed;
    while (!promptInterrupted) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1 && c == '\n') {
            result = Prompt::Read;
            break;
        }
        if (n == 1) {
            line += c;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of input: Ctrl+D after some characters still gives them.
        result = line.empty() ? Prompt::Closed : Prompt::Read;
        break;
    }

    if (echoOff)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    std::fputc('\n', stderr); // the Enter key was not echoed either
    if (promptInterrupted) {
        line.clear();
        return Prompt::Interrupted;
    }
    return result;
}

} // namespace Terminal
