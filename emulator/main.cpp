// device_emulator: answers like the Wi-Fi device on a new pseudo-terminal, for trying the tool
// and for the end-to-end tests. Prints the terminal's path on its first line, then one line per
// frame received and reply sent, until it is interrupted or terminated. With --timestamps each
// of those lines begins with the wall-clock time it happened at, in seconds since 1970 with
// microseconds (the clock of `date +%s.%N` and bash's EPOCHREALTIME), for timing a host from
// the device's side: a frame's line when its last byte has arrived, a reply's ("TX") when it
// starts on the wire (after any --delay), and a line "SENT <n> bytes, longest pause <ms> ms" when
// its last byte is out. With --restart, "RESTART <ms> ms" when the device goes quiet after the
// read-back of a write.

#include "DeviceEmulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t quit = 0;

void onSignal(int)
{
    quit = 1;
}

void printLine(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

void printStampedLine(const QString &line)
{
    const auto micros
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    std::printf("%lld.%06lld %s\n", static_cast<long long>(micros / 1000000), static_cast<long long>(micros % 1000000),
                line.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Emulates the Wi-Fi device on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption mode({QStringLiteral("m"), QStringLiteral("mode")},
                                  QStringLiteral("normal, silent, echo, garbage, garbage25 or hangup."),
                                  QStringLiteral("mode"), QStringLiteral("normal"));
    const QCommandLineOption commandByte(QStringLiteral("command-byte"),
                                         QStringLiteral("Put <value> at index 1 of every reply."),
                                         QStringLiteral("value"));
    const QCommandLineOption replyLength(QStringLiteral("reply-length"),
                                         QStringLiteral("Send only the first <n> bytes of every reply."),
                                         QStringLiteral("n"));
    const QCommandLineOption delay(QStringLiteral("delay"),
                                   QStringLiteral("Wait <ms> before every reply (the device's own delay)."),
                                   QStringLiteral("ms"));
    const QCommandLineOption trickle(QStringLiteral("trickle"), QStringLiteral("Send replies one byte every <ms>."),
                                     QStringLiteral("ms"));
    const QCommandLineOption pace(QStringLiteral("pace"),
                                  QStringLiteral("Take a real line's time at 19200 8N1 both ways (0.52 ms a byte); "
                                                 "--trickle, if given, wins for the replies."));
    const QCommandLineOption timestamps(QStringLiteral("timestamps"),
                                        QStringLiteral("Begin every line after the first with the time, in seconds "
                                                       "since 1970 with microseconds; one more line when a "
                                                       "reply's last byte is out."));
    const QCommandLineOption flood(QStringLiteral("flood"), QStringLiteral("Follow every reply with <n> junk bytes."),
                                   QStringLiteral("n"));
    const QCommandLineOption ignore(QStringLiteral("ignore"),
                                    QStringLiteral("Leave requests with this command unanswered (repeatable)."),
                                    QStringLiteral("command"));
    const QCommandLineOption storeLimit(QStringLiteral("store-limit"),
                                        QStringLiteral("Keep only the first <n> characters of each text written."),
                                        QStringLiteral("n"));
    const QCommandLineOption restart(QStringLiteral("restart"),
                                     QStringLiteral("Once the settings were written and read back, answer nothing "
                                                    "for <ms> (restarting to join the network), then as before."),
                                     QStringLiteral("ms"));
    const QCommandLineOption writeReply(QStringLiteral("write-reply"),
                                        QStringLiteral("Answer a write with only its first <n> bytes (0: none); the "
                                                       "settings are stored all the same."),
                                        QStringLiteral("n"));
    const QCommandLineOption mac(QStringLiteral("mac"), QStringLiteral("The MAC ID (8 characters)."),
                                 QStringLiteral("text"));
    const QCommandLineOption network(QStringLiteral("network"), QStringLiteral("Stored network name."),
                                     QStringLiteral("text"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Stored password."),
                                      QStringLiteral("text"));
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Also make <path> a symbolic link to the terminal."),
                                  QStringLiteral("path"));
    parser.addOptions({mode, commandByte, replyLength, delay, trickle, pace, flood, ignore, storeLimit, restart,
                       writeReply, mac, network, password, link, timestamps});
    parser.process(app);

    static const QMap<QString, DeviceEmulator::Mode> modes = {
        {QStringLiteral("normal"), DeviceEmulator::Mode::Normal},
        {QStringLiteral("silent"), DeviceEmulator::Mode::Silent},
        {QStringLiteral("echo"), DeviceEmulator::Mode::Echo},
        {QStringLiteral("garbage"), DeviceEmulator::Mode::Garbage},
        {QStringLiteral("garbage25"), DeviceEmulator::Mode::Garbage25},
        {QStringLiteral("hangup"), DeviceEmulator::Mode::Hangup},
    };
    if (!modes.contains(parser.value(mode))) {
        std::fprintf(stderr, "unknown mode: %s\n", qPrintable(parser.value(mode)));
        return 2;
    }

    DeviceEmulator::Behaviour behaviour;
    behaviour.mode = modes.value(parser.value(mode));
    behaviour.commandByte = parser.isSet(commandByte) ? parser.value(commandByte).toInt() : -1;
    behaviour.replyLength = parser.isSet(replyLength) ? parser.value(replyLength).toInt() : -1;
    behaviour.delayMs = parser.value(delay).toInt();
    behaviour.trickleMs = parser.value(trickle).toInt();
    behaviour.paced = parser.isSet(pace);
    behaviour.floodBytes = parser.value(flood).toInt();
    behaviour.storeLimit = parser.isSet(storeLimit) ? parser.value(storeLimit).toInt() : -1;
    behaviour.restartMs = parser.value(restart).toInt();
    behaviour.writeReplyBytes = parser.isSet(writeReply) ? parser.value(writeReply).toInt() : -1;
    for (const QString &command : parser.values(ignore))
        behaviour.ignored.insert(command.toInt());

    // SIGINT and SIGTERM stay blocked but inside sigsuspend(), so that one arriving between the
    // look at `quit` and the wait cannot be missed (pause() would then wait for ever). Blocked
    // before the emulator's thread starts, which inherits the mask: the signals reach this one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t waiting;
    pthread_sigmask(SIG_BLOCK, &stopSignals, &waiting);

    DeviceEmulator device(behaviour);
    if (parser.isSet(mac))
        device.setMacId(parser.value(mac));
    DeviceEmulator::Credentials credentials = device.credentials();
    if (parser.isSet(network))
        credentials.networkName = parser.value(network);
    if (parser.isSet(password))
        credentials.password = parser.value(password);
    device.setCredentials(credentials);
    if (parser.isSet(timestamps))
        device.setObserver(printStampedLine, true);
    else
        device.setObserver(printLine);

    if (!device.start()) {
        std::perror("device_emulator: cannot create a pseudo-terminal");
        return 1;
    }
    const QByteArray linkPath = parser.value(link).toLocal8Bit();
    if (!linkPath.isEmpty()) {
        ::unlink(linkPath.constData());
        if (::symlink(device.portName().toLocal8Bit().constData(), linkPath.constData()) != 0)
            std::perror("device_emulator: cannot create the link");
    }
    printLine(device.portName());

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGTERM);
    while (!quit)
        sigsuspend(&waiting);
    device.stop();
    if (!linkPath.isEmpty())
        ::unlink(linkPath.constData());
    return 0;
}
