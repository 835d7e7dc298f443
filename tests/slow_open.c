/* slow_open: preloaded (LD_PRELOAD) into a program, makes every open of one path take longer,
 * as the open of a Bluetooth serial link or of a USB adapter that is being reset does, and then
 * opens it for real.
 *
 *   TARVELIN_SLOW_OPEN=/dev/ttyUSB3      the path, exactly as the program passes it
 *   TARVELIN_SLOW_OPEN_MS=3000           how long each open of it waits first (default 3000)
 *
 * QSerialPort opens /dev/<name> with open64 (open on 64-bit builds without large-file names),
 * and also creates and reads a lock file under /run/lock named after the port: that one, and
 * every other path, opens at once. The variables are read at every call, so a test can change
 * them while it runs. */

/* The names defined here are the library's own: no header may turn open into open64 or into an
 * inline check. */
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Whether `path` is the slowed one; if so, sleeps first. errno is left as the caller had it. */
static void wait_if_slowed(const char *path)
{
    const char *slowed = getenv("TARVELIN_SLOW_OPEN");
    if (!path || !slowed || !*slowed || strcmp(path, slowed) != 0)
        return;
    const int saved = errno;
    const char *text = getenv("TARVELIN_SLOW_OPEN_MS");
    long ms = text && *text ? strtol(text, NULL, 10) : 3000;
    if (ms > 0) {
        struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
    }
    errno = saved;
}

/* The mode is there only when the flags ask for one (a file created, or an unnamed one). */
static mode_t mode_of(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

/* The function of that name after this library (libc's), looked up once. Any thread may be the
 * first: they all find the same one. */
static void *next(void **cache, const char *name)
{
    void *real = __atomic_load_n(cache, __ATOMIC_RELAXED);
    if (!real) {
        real = dlsym(RTLD_NEXT, name);
        if (!real)
            abort(); /* a libc without it: nothing could be opened */
        __atomic_store_n(cache, real, __ATOMIC_RELAXED);
    }
    return real;
}

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);
typedef int (*open_2_fn)(const char *, int);

#define SLOW_OPEN(name)                                                                                                \
    int name(const char *path, int flags, ...)                                                                         \
    {                                                                                                                  \
        static void *cache;                                                                                            \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = mode_of(flags, args);                                                                      \
        va_end(args);                                                                                                  \
        const open_fn real = (open_fn)next(&cache, #name);                                                             \
        wait_if_slowed(path);                                                                                          \
        return real(path, flags, mode);                                                                                \
    }

#define SLOW_OPENAT(name)                                                                                              \
    int name(int dir, const char *path, int flags, ...)                                                                \
    {                                                                                                                  \
        static void *cache;                                                                                            \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = mode_of(flags, args);                                                                      \
        va_end(args);                                                                                                  \
        const openat_fn real = (openat_fn)next(&cache, #name);                                                         \
        wait_if_slowed(path);                                                                                          \
        return real(dir, path, flags, mode);                                                                           \
    }

/* What a program built with _FORTIFY_SOURCE calls when its flags are not known at compile time. */
#define SLOW_OPEN_2(name)                                                                                              \
    int name(const char *path, int flags)                                                                              \
    {                                                                                                                  \
        static void *cache;                                                                                            \
        const open_2_fn real = (open_2_fn)next(&cache, #name);                                                         \
        wait_if_slowed(path);                                                                                          \
        return real(path, flags);                                                                                      \
    }

SLOW_OPEN(open)
SLOW_OPEN(open64)
SLOW_OPENAT(openat)
SLOW_OPENAT(openat64)
SLOW_OPEN_2(__open_2)
SLOW_OPEN_2(__open64_2)
