// device_emulator: answers like the Wi-Fi device on a new pseudo-terminal, for trying the tool
// and for the end-to-end tests. Prints the terminal's path on its first line, then one line per
// frame received and reply sent, until it is interrupted or terminated. With --timestamps each
// of those lines begins with the wall-clock time it happened at, in seconds since 1970 with
// microseconds (the clock of `date +%s.%N` and bash's EPOCHREALTIME), for timing a host from
// the device's side: a frame's line when its last byte has arrived, a reply's ("TX") when it
// starts on the wire (after any --delay), and a line "SENT <n> bytes, longest pause <ms> ms" when
// its last byte is out. With --restart, "RESTART <ms> ms" when the device goes quiet after the
// read-back of a write.
//
// With --devices N, a tray of N devices served by this one process, each on a terminal of its
// own, all with the other options given, their MAC IDs counted on from --mac (8 hex digits,
// default A4CF12B7): device i gets the base plus i. The N paths come first, one a line, in
// order; each line after them begins with "#<i> " (after the time stamp, if any). --control FIFO
// takes one command a line, its words separated by tabs (or, without a tab, by spaces):
//   unplug <i>          closes device i's terminal, hanging up the line; answers "#<i> UNPLUGGED"
//   plug <i> [ARGS...]  device i on a new terminal; answers "#<i> PLUGGED <path>", or
//                       "#<i> PLUG FAILED: <reason>". Without ARGS the same device comes back
//                       (its MAC ID, its stored settings); with them, another one: the tray's
//                       options, then ARGS (device options only, e.g. --mode silent --mac X).

#include "DeviceTray.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

bool stamped = false;

void printLine(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

void printEvent(const QString &line)
{
    if (!stamped) {
        printLine(line);
        return;
    }
    const auto micros
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    std::printf("%lld.%06lld %s\n", static_cast<long long>(micros / 1000000), static_cast<long long>(micros % 1000000),
                line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The options that make a device what it is: on the command line, and after "plug <i>" on the
// control channel.
struct DeviceOptions {
    QCommandLineOption mode{{QStringLiteral("m"), QStringLiteral("mode")},
                            QStringLiteral("normal, silent, echo, garbage, garbage25 or hangup."),
                            QStringLiteral("mode"),
                            QStringLiteral("normal")};
    QCommandLineOption commandByte{QStringLiteral("command-byte"),
                                   QStringLiteral("Put <value> at index 1 of every reply."), QStringLiteral("value")};
    QCommandLineOption replyLength{QStringLiteral("reply-length"),
                                   QStringLiteral("Send only the first <n> bytes of every reply."),
                                   QStringLiteral("n")};
    QCommandLineOption delay{QStringLiteral("delay"),
                             QStringLiteral("Wait <ms> before every reply (the device's own delay)."),
                             QStringLiteral("ms")};
    QCommandLineOption trickle{QStringLiteral("trickle"), QStringLiteral("Send replies one byte every <ms>."),
                               QStringLiteral("ms")};
    QCommandLineOption pace{QStringLiteral("pace"),
                            QStringLiteral("Take a real line's time at 19200 8N1 both ways (0.52 ms a byte); "
                                           "--trickle, if given, wins for the replies.")};
    QCommandLineOption flood{QStringLiteral("flood"), QStringLiteral("Follow every reply with <n> junk bytes."),
                             QStringLiteral("n")};
    QCommandLineOption ignore{QStringLiteral("ignore"),
                              QStringLiteral("Leave requests with this command unanswered (repeatable)."),
                              QStringLiteral("command")};
    QCommandLineOption storeLimit{QStringLiteral("store-limit"),
                                  QStringLiteral("Keep only the first <n> characters of each text written."),
                                  QStringLiteral("n")};
    QCommandLineOption restart{QStringLiteral("restart"),
                               QStringLiteral("Once the settings were written and read back, answer nothing "
                                              "for <ms> (restarting to join the network), then as before."),
                               QStringLiteral("ms")};
    QCommandLineOption restartOnOpen{QStringLiteral("restart-on-open"),
                                     QStringLiteral("Restart whenever the port is opened: start-up text, then "
                                                    "nothing answered for <ms> from the open."),
                                     QStringLiteral("ms")};
    QCommandLineOption writeReply{QStringLiteral("write-reply"),
                                  QStringLiteral("Answer a write with only its first <n> bytes (0: none); the "
                                                 "settings are stored all the same."),
                                  QStringLiteral("n")};
    QCommandLineOption mac{QStringLiteral("mac"),
                           QStringLiteral("The MAC ID (8 characters); with --devices, the first device's "
                                          "(8 hex digits)."),
                           QStringLiteral("text")};
    QCommandLineOption network{QStringLiteral("network"), QStringLiteral("Stored network name."),
                               QStringLiteral("text")};
    QCommandLineOption password{QStringLiteral("password"), QStringLiteral("Stored password."), QStringLiteral("text")};

    void addTo(QCommandLineParser &parser) const
    {
        parser.addOptions({mode, commandByte, replyLength, delay, trickle, pace, flood, ignore, storeLimit, restart,
                           restartOnOpen, writeReply, mac, network, password});
    }

    // What `parser` sets, over `setup` (options left out keep what it had); false with the
    // reason for an unknown mode.
    bool apply(const QCommandLineParser &parser, DeviceTray::Setup *setup, QString *error) const
    {
        static const QMap<QString, DeviceEmulator::Mode> modes = {
            {QStringLiteral("normal"), DeviceEmulator::Mode::Normal},
            {QStringLiteral("silent"), DeviceEmulator::Mode::Silent},
            {QStringLiteral("echo"), DeviceEmulator::Mode::Echo},
            {QStringLiteral("garbage"), DeviceEmulator::Mode::Garbage},
            {QStringLiteral("garbage25"), DeviceEmulator::Mode::Garbage25},
            {QStringLiteral("hangup"), DeviceEmulator::Mode::Hangup},
        };
        if (!modes.contains(parser.value(mode))) {
            *error = QStringLiteral("unknown mode: %1").arg(parser.value(mode));
            return false;
        }
        DeviceEmulator::Behaviour &b = setup->behaviour;
        if (parser.isSet(mode))
            b.mode = modes.value(parser.value(mode));
        if (parser.isSet(commandByte))
            b.commandByte = parser.value(commandByte).toInt();
        if (parser.isSet(replyLength))
            b.replyLength = parser.value(replyLength).toInt();
        if (parser.isSet(delay))
            b.delayMs = parser.value(delay).toInt();
        if (parser.isSet(trickle))
            b.trickleMs = parser.value(trickle).toInt();
        if (parser.isSet(pace))
            b.paced = true;
        if (parser.isSet(flood))
            b.floodBytes = parser.value(flood).toInt();
        if (parser.isSet(storeLimit))
            b.storeLimit = parser.value(storeLimit).toInt();
        if (parser.isSet(restart))
            b.restartMs = parser.value(restart).toInt();
        if (parser.isSet(restartOnOpen))
            b.restartOnOpenMs = parser.value(restartOnOpen).toInt();
        if (parser.isSet(writeReply))
            b.writeReplyBytes = parser.value(writeReply).toInt();
        for (const QString &command : parser.values(ignore))
            b.ignored.insert(command.toInt());
        if (parser.isSet(mac))
            setup->memory.macId = parser.value(mac);
        if (parser.isSet(network))
            setup->memory.credentials.networkName = parser.value(network);
        if (parser.isSet(password))
            setup->memory.credentials.password = parser.value(password);
        return true;
    }
};

// The commands of a tray's control channel, a line at a time.
class Control
{
public:
    Control(DeviceTray &tray, const DeviceOptions &options, DeviceTray::Setup common, QString macBase)
        : tray_(tray), options_(options), common_(std::move(common)), macBase_(std::move(macBase))
    {}

    void readFrom(int fd)
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            input_.append(buffer, int(n));
        int end;
        while ((end = input_.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(input_.left(end));
            input_.remove(0, end + 1);
            run(line);
        }
    }

private:
    void run(const QString &line)
    {
        QStringList words = line.contains(QLatin1Char('\t')) ? line.split(QLatin1Char('\t'))
                                                             : line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        while (!words.isEmpty() && words.last().isEmpty())
            words.removeLast(); // the tab after the last word
        if (words.isEmpty())
            return;
        bool numbered = false;
        const int index = words.size() > 1 ? words.at(1).toInt(&numbered) : -1;
        const QString &command = words.at(0);
        if (!numbered || index < 0 || index >= tray_.size()
            || !(command == QLatin1String("plug") || (command == QLatin1String("unplug") && words.size() == 2))) {
            std::fprintf(stderr, "device_emulator: not a command: %s\n", line.toLocal8Bit().constData());
            return;
        }
        const QString prefix = QStringLiteral("#%1 ").arg(index);
        if (command == QLatin1String("unplug")) {
            tray_.unplug(index);
            printEvent(prefix + QStringLiteral("UNPLUGGED"));
            return;
        }
        QString error;
        bool plugged;
        if (words.size() > 2) {
            QCommandLineParser parser;
            options_.addTo(parser);
            DeviceTray::Setup setup = common_;
            setup.memory.macId = DeviceTray::macFor(macBase_, index);
            if (!parser.parse(QStringList{QStringLiteral("plug")} + words.mid(2)))
                error = parser.errorText();
            else if (!parser.positionalArguments().isEmpty())
                error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
            else
                options_.apply(parser, &setup, &error);
            plugged = error.isEmpty() && tray_.plug(index, setup, &error);
        } else {
            plugged = tray_.plug(index, &error);
        }
        printEvent(prefix
                   + (plugged ? QStringLiteral("PLUGGED %1").arg(tray_.portName(index))
                              : QStringLiteral("PLUG FAILED: %1").arg(error)));
    }

    DeviceTray &tray_;
    const DeviceOptions &options_;
    const DeviceTray::Setup common_;
    const QString macBase_;
    QByteArray input_;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Emulates the Wi-Fi device on a pseudo-terminal."));
    parser.addHelpOption();
    const DeviceOptions deviceOptions;
    deviceOptions.addTo(parser);
    const QCommandLineOption timestamps(QStringLiteral("timestamps"),
                                        QStringLiteral("Begin every line after the first with the time, in seconds "
                                                       "since 1970 with microseconds; one more line when a "
                                                       "reply's last byte is out."));
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Also make <path> a symbolic link to the terminal."),
                                  QStringLiteral("path"));
    const QCommandLineOption devices(QStringLiteral("devices"),
                                     QStringLiteral("A tray of <n> devices, each on a terminal of its own."),
                                     QStringLiteral("n"));
    const QCommandLineOption control(QStringLiteral("control"),
                                     QStringLiteral("With --devices: take plug and unplug commands from <fifo>."),
                                     QStringLiteral("fifo"));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("No line for frames and replies (the paths and the control "
                                                  "channel's answers only)."));
    parser.addOptions({link, timestamps, devices, control, quiet});
    parser.process(app);
    stamped = parser.isSet(timestamps);

    DeviceTray::Setup setup;
    QString error;
    if (!deviceOptions.apply(parser, &setup, &error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 2;
    }
    const bool inTray = parser.isSet(devices);
    const int count = inTray ? parser.value(devices).toInt() : 1;
    const QString macBase = setup.memory.macId;
    if (inTray) {
        if (count < 1 || count > 1000 || DeviceTray::macFor(macBase, 0).isEmpty() || parser.isSet(link)) {
            std::fprintf(stderr,
                         "device_emulator: --devices takes 1 to 1000 devices, a --mac of 8 hex digits, "
                         "and no --link\n");
            return 2;
        }
    } else if (parser.isSet(control)) {
        std::fprintf(stderr, "device_emulator: --control needs --devices\n");
        return 2;
    }

    // SIGINT and SIGTERM end the loop through a signalfd: blocked, they cannot arrive between a
    // look at a flag and the wait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);

    DeviceTray tray;
    for (int i = 0; i < count; ++i) {
        DeviceTray::Setup device = setup;
        if (inTray)
            device.memory.macId = DeviceTray::macFor(macBase, i);
        tray.add(device);
        if (!tray.plug(i, &error)) {
            std::fprintf(stderr, "device_emulator: cannot create a pseudo-terminal: %s\n",
                         error.toLocal8Bit().constData());
            return 1;
        }
    }
    if (!parser.isSet(quiet)) {
        if (inTray)
            tray.setObserver(
                [](int index, const QString &event) { printEvent(QStringLiteral("#%1 %2").arg(index).arg(event)); },
                stamped);
        else
            tray.setObserver([](int, const QString &event) { printEvent(event); }, stamped);
    }
    const QByteArray linkPath = parser.value(link).toLocal8Bit();
    if (!linkPath.isEmpty()) {
        ::unlink(linkPath.constData());
        if (::symlink(tray.portName(0).toLocal8Bit().constData(), linkPath.constData()) != 0)
            std::perror("device_emulator: cannot create the link");
    }
    for (int i = 0; i < count; ++i)
        printLine(tray.portName(i));

    tray.watch(signalFd, [&tray, signalFd] {
        signalfd_siginfo info{};
        while (::read(signalFd, &info, sizeof info) > 0) {}
        tray.stop();
    });
    Control commands(tray, deviceOptions, setup, macBase);
    int controlFd = -1;
    if (parser.isSet(control)) {
        // Read and write: a FIFO open for reading alone reports its end each time the last
        // writer closes it.
        controlFd = ::open(parser.value(control).toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (controlFd < 0) {
            std::perror("device_emulator: cannot open the control channel");
            return 1;
        }
        tray.watch(controlFd, [&commands, controlFd] { commands.readFrom(controlFd); });
    }
    tray.run();
    if (!linkPath.isEmpty())
        ::unlink(linkPath.constData());
    return 0;
}
