// cpu_time PID_FILE CPU_FILE COMMAND [ARGS...]: runs COMMAND, writes its process ID to PID_FILE
// as soon as it runs (so that the caller can signal COMMAND itself: stop, resume, terminate),
// and once it has ended, the processor time it used, user and system, all its threads, in
// microseconds, to CPU_FILE. Exits as COMMAND did (128 + n for a signal n).
//
// The kernel counts a process's time exactly (nanoseconds on the processor) and hands it to the
// parent that reaps it, in microseconds; /proc/<pid>/stat and times(2) round it to clock ticks
// (10 ms here), too coarse for a few milliseconds a device.

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: cpu_time PID_FILE CPU_FILE COMMAND [ARGS...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("cpu_time: fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[3], argv + 3);
        std::perror(argv[3]);
        _exit(127);
    }
    // Whole or not at all, for a caller that waits for the file to appear.
    const std::string pidPath = argv[1], partial = pidPath + ".partial";
    if (FILE *pidFile = std::fopen(partial.c_str(), "w")) {
        std::fprintf(pidFile, "%d\n", int(child));
        if (std::fclose(pidFile) == 0)
            std::rename(partial.c_str(), pidPath.c_str());
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("cpu_time: wait4");
            return 1;
        }
    }
    const long long micros
        = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    if (FILE *cpuFile = std::fopen(argv[2], "w")) {
        std::fprintf(cpuFile, "%lld\n", micros);
        std::fclose(cpuFile);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
