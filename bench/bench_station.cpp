// The station window's figures, offscreen, over paced emulated devices on pseudo-terminals (the
// window is handed the pseudo-terminals as its ports; nothing here lists or opens the host's
// serial ports):
//  - start-up: from the process's start to the first turn of the event loop after the window is
//    shown, as the program's main() builds it; each run is this program started afresh with
//    --startup, timed on CLOCK_MONOTONIC from just before the start to the child's first turn;
//  - responsiveness: the lateness of a 10 ms timer on the window's thread while 16 devices are
//    set up at once;
//  - scaling: the time from the run's start until 1 device, then 8 at once, are set up.
// A benchmark, not a test: it prints figures beside their targets and asserts nothing.

#include "Config_Setup.h"
#include "DeviceEmulator.h"
#include "PortLine.h"
#include "PortTile.h"
#include "StationWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[index];
}

StationEnvironment environmentOn(const QStringList &ports, QSettings *settings)
{
    StationEnvironment environment;
    environment.systemPorts = [ports] { return ports; };
    environment.describePorts = [ports] {
        PortDescriptions described;
        for (const QString &port : ports)
            described << PortDescription{port, QStringLiteral("Emulated device"), QStringLiteral("0403:6001")};
        return described;
    };
    environment.settings = settings;
    environment.beep = [] {};
    return environment;
}

// The child's part: the window built as main() builds it (no ports), shown, and the time of the
// event loop's first turn printed as "<ns at main()> <ns at the first turn>".
int startup(int argc, char *argv[])
{
    const qint64 atMain = monotonicNs();
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QTranslator station;
    if (station.load(QStringLiteral(":/station/station_en.qm")))
        QApplication::installTranslator(&station);
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("station.conf")), QSettings::IniFormat);
    StationWindow window(environmentOn({}, &settings));
    window.showMaximized();
    QTimer::singleShot(0, &window, [atMain] {
        std::printf("%lld %lld\n", static_cast<long long>(atMain), static_cast<long long>(monotonicNs()));
        std::fflush(stdout);
        QApplication::quit();
    });
    return QApplication::exec();
}

void measureStartup(int runs)
{
    std::vector<double> toReady;
    std::vector<double> fromMain;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        const qint64 before = monotonicNs();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--startup")});
        if (!child.waitForFinished(30000) || child.exitCode() != 0) {
            std::fprintf(stderr, "bench_station: the start-up run failed\n");
            return;
        }
        const QList<QByteArray> times = child.readAllStandardOutput().trimmed().split(' ');
        if (times.size() != 2)
            return;
        toReady.push_back(double(times.at(1).toLongLong() - before) / 1e6);
        fromMain.push_back(double(times.at(1).toLongLong() - times.at(0).toLongLong()) / 1e6);
    }
    std::printf("start-up to a usable window   median %6.1f ms  (min %.1f, max %.1f; of which from main() %.1f)"
                "   target 300 ms   [%d fresh processes]\n",
                percentile(toReady, 0.5), percentile(toReady, 0), percentile(toReady, 1), percentile(fromMain, 0.5),
                runs);
}

struct RunFigures {
    double ms = 0;                // from startRun() until every device was set up
    std::vector<double> lateness; // ms, of each 10 ms tick
    int failed = 0;
    bool timedOut = false;
};

// `count` paced devices, each with a MAC ID of its own, and a window started on them.
RunFigures runOn(int count)
{
    std::vector<std::unique_ptr<DeviceEmulator>> devices;
    QStringList ports;
    DeviceEmulator::Behaviour paced;
    paced.paced = true;
    for (int i = 0; i < count; ++i) {
        devices.push_back(std::make_unique<DeviceEmulator>(paced));
        if (!devices.back()->start())
            qFatal("cannot create a pseudo-terminal");
        devices.back()->setMacId(QStringLiteral("B3%1").arg(i, 6, 10, QLatin1Char('0')));
        ports << devices.back()->portName();
    }
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("station.conf")), QSettings::IniFormat);
    RunFigures figures;
    {
        StationWindow window(environmentOn(ports, &settings));
        StationOptions options;
        options.networkName = QStringLiteral("Linha 3");
        options.hasNetworkName = true;
        options.password = QStringLiteral("segredo1");
        options.hasPassword = true;
        options.logPath = dir.filePath(QStringLiteral("linha.csv"));
        options.ports = ports;
        options.count = 0;
        window.apply(options);
        window.resize(1366, 768);
        window.show();
        QCoreApplication::processEvents();

        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        QElapsedTimer clock;
        qint64 last = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            figures.lateness.push_back(double(now - last) / 1e6 - 10);
            last = now;
            int finished = 0;
            figures.failed = 0;
            for (const QString &port : qAsConst(ports)) {
                const PortTile *tile = window.tile(port);
                if (tile && tile->lastResult() != PortTile::Result::None)
                    ++finished;
                if (tile && tile->lastResult() == PortTile::Result::Failed)
                    ++figures.failed;
            }
            if (finished == count) {
                figures.ms = double(now) / 1e6;
                loop.quit();
            } else if (now > qint64(60) * 1000000000) {
                figures.timedOut = true;
                loop.quit();
            }
        });
        clock.start();
        window.startRun();
        tick.start();
        loop.exec();
        tick.stop();

        window.stopRun();
        QElapsedTimer patience;
        patience.start();
        while (window.isRunning() && patience.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
    }
    PortLine::waitAll(20000);
    return figures;
}

// The offscreen platform's warning, once a window, is no figure.
void quietPlatform(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

void report(const char *what, const RunFigures &figures)
{
    if (figures.timedOut)
        std::printf("  %s: not every device was set up within 60 s\n", what);
    if (figures.failed > 0)
        std::printf("  %s: %d device(s) failed\n", what, figures.failed);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietPlatform);
    if (argc > 1 && qstrcmp(argv[1], "--startup") == 0)
        return startup(argc, argv);

    QApplication app(argc, argv);
    setTraceSink([](const QString &) {}); // the engine's trace stays out of the figures
    measureStartup(10);

    // The ticks of five runs together: one run of 16 devices lasts a few tenths of a second.
    std::vector<double> lateness;
    std::vector<double> sixteenMs;
    std::vector<double> firstTicks; // each holds startRun() itself
    for (int i = 0; i < 5; ++i) {
        const RunFigures sixteen = runOn(16);
        report("16 devices", sixteen);
        lateness.insert(lateness.end(), sixteen.lateness.begin(), sixteen.lateness.end());
        sixteenMs.push_back(sixteen.ms);
        if (!sixteen.lateness.empty())
            firstTicks.push_back(sixteen.lateness.front());
    }
    std::printf("16 paced devices: 10 ms timer lateness   p99 %6.1f ms  max %6.1f ms   target p99 30 ms"
                "   [%zu ticks of 5 runs, each run %.0f ms median until all were set up]\n",
                percentile(lateness, 0.99), percentile(lateness, 1), lateness.size(), percentile(sixteenMs, 0.5));
    std::printf("  the first tick of a run (startRun() and the first tiles): median %.1f ms late\n",
                percentile(firstTicks, 0.5));

    // Median of three runs each, from startRun() until every device is set up.
    std::vector<double> one;
    std::vector<double> eight;
    for (int i = 0; i < 3; ++i) {
        const RunFigures single = runOn(1);
        report("1 device", single);
        one.push_back(single.ms);
        const RunFigures many = runOn(8);
        report("8 devices", many);
        eight.push_back(many.ms);
    }
    const double oneMs = percentile(one, 0.5);
    const double eightMs = percentile(eight, 0.5);
    std::printf("start to all done: 1 device %6.0f ms   8 at once %6.0f ms   ratio %.2f x   target 1.5 x"
                "   [median of 3 runs each]\n",
                oneMs, eightMs, oneMs > 0 ? eightMs / oneMs : 0.0);
    return 0;
}
