// Prints how long one scan and one exchange take against the emulated device on a pty, next
// to the fixed waits they must contain (0.1 s each), so that the link's own overhead is a figure.
// A benchmark, not a test: it asserts nothing about time.

#include "Config_Setup.h"
#include "DeviceEmulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Figures {
    double mean, min, max;
};

Figures measure(int runs, const std::function<void()> &step)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    double sum = 0;
    for (double v : ms)
        sum += v;
    return {sum / runs, *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end())};
}

void report(const char *what, const Figures &f, double floorMs)
{
    std::printf("%-34s mean %7.2f ms  min %7.2f  max %7.2f  floor %5.1f ms  overhead %6.2f ms\n", what, f.mean, f.min,
                f.max, floorMs, f.mean - floorMs);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    setTraceSink([](const QString &) {});

    DeviceEmulator device;
    if (!device.start()) {
        std::fprintf(stderr, "cannot create a pseudo-terminal\n");
        return 1;
    }
    const QStringList ports{device.portName()};
    Software_Comunicacao link([&] { return ports; });
    const double waitMs = link._SerialtimeRX * 1000;

    const ByteList readSettings = Protocolo::buildFrame(USB_READ_LOGIN_SENHA_WIFI, {USB_READ_LOGIN_SENHA_WIFI});
    link.Write_Buffer_USB(readSettings); // leaves the port closed, as between requests

    std::printf("%d runs each, device on the only port\n", runs);
    report("scan (test-open, probe, close)", measure(runs, [&] { link.Scan_Port_Serial(); }), waitMs);
    report("exchange (open, write, read)", measure(runs, [&] { link.Write_Buffer_USB(readSettings); }), waitMs);
    report("request (frame + scan + exchange)",
           measure(runs, [&] { link.Write_Buffer_USB(link.Prepara_Buffer_TX(USB_READ_MAC_ID, {USB_READ_MAC_ID})); }),
           2 * waitMs);
    return 0;
}
