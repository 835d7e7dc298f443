// list_ports: prints the port names that QSerialPortInfo::availablePorts() reports, one per line.
// With --probe, opens each port instead, sends the device's read-MAC-ID request
// (200, 25, 1, 25, 36, 128) and prints "<name> <number of bytes that came back>".
// With --hold PORT, opens that one port as any QSerialPort user does (lock file, exclusive
// open), prints "holding <name>" and keeps it open until interrupted or terminated: another
// opener for the tool to find the port busy.
//
// Only for use inside scripts/emulated-ports.sh, whose private /dev holds nothing but
// emulated devices: it refuses to run where TARVELIN_DEVICE_LOGS (set by that script) is
// missing, and --probe and --hold open only pseudo-terminals.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

volatile std::sig_atomic_t quit = 0;

void onSignal(int)
{
    quit = 1;
}

// Pseudo-terminal slaves use character-device majors 136 to 143.
bool isPseudoTerminal(const QString &path)
{
    struct stat info {
    };
    if (::stat(path.toLocal8Bit().constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    const unsigned int number = major(info.st_rdev);
    return number >= 136 && number <= 143;
}

// Sends the probe and collects the reply until it is complete (its length byte says how long
// it is) or a second has gone by. Returns the number of bytes received, or -1 on failure.
int probe(const QSerialPortInfo &info)
{
    QSerialPort port(info);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "list_ports: cannot open %s: %s\n", qPrintable(info.systemLocation()),
                     qPrintable(port.errorString()));
        return -1;
    }
    static const char request[] = {char(200), char(25), char(1), char(25), char(36), char(128)};
    if (port.write(request, sizeof request) != qint64(sizeof request) || !port.waitForBytesWritten(1000)) {
        std::fprintf(stderr, "list_ports: cannot write to %s: %s\n", qPrintable(info.systemLocation()),
                     qPrintable(port.errorString()));
        return -1;
    }
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    const auto complete = [&reply] { return reply.size() >= 3 && reply.size() >= quint8(reply[2]) + 5; };
    while (!complete() && clock.elapsed() < 1000) {
        if (port.waitForReadyRead(10))
            reply += port.readAll();
    }
    return reply.size();
}

// Opens the port and keeps it open until a signal ends the wait; the port is closed (its lock
// file removed) on the way out.
int hold(const QSerialPortInfo &info)
{
    QSerialPort port(info);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "list_ports: cannot open %s: %s\n", qPrintable(info.systemLocation()),
                     qPrintable(port.errorString()));
        return 1;
    }
    // The signals stay blocked but for the wait itself, so that none slips in between the
    // check and the wait.
    sigset_t ending, others;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, &others);
    sigdelset(&others, SIGINT);
    sigdelset(&others, SIGTERM);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("holding %s\n", qPrintable(info.portName()));
    std::fflush(stdout);
    while (!quit)
        sigsuspend(&others);
    port.close();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const bool probing = arguments == QStringList{QStringLiteral("--probe")};
    const bool holding = arguments.size() == 2 && arguments[0] == QLatin1String("--hold");
    if (!arguments.isEmpty() && !probing && !holding) {
        std::fprintf(stderr, "usage: list_ports [--probe | --hold PORT]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("TARVELIN_DEVICE_LOGS")) {
        std::fprintf(stderr, "list_ports: run me through scripts/emulated-ports.sh only\n");
        return 2;
    }

    if (holding) {
        const QSerialPortInfo info(arguments[1]);
        if (!isPseudoTerminal(info.systemLocation())) {
            std::fprintf(stderr, "list_ports: %s is not a pseudo-terminal, not opening it\n",
                         qPrintable(info.systemLocation()));
            return 1;
        }
        return hold(info);
    }

    int status = 0;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        if (!probing) {
            std::printf("%s\n", qPrintable(info.portName()));
            continue;
        }
        if (!isPseudoTerminal(info.systemLocation())) {
            std::fprintf(stderr, "list_ports: %s is not a pseudo-terminal, not opening it\n",
                         qPrintable(info.systemLocation()));
            status = 1;
            continue;
        }
        const int received = probe(info);
        if (received < 0)
            status = 1;
        else
            std::printf("%s %d\n", qPrintable(info.portName()), received);
    }
    return status;
}
