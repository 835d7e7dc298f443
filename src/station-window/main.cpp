// tarvelin-wifi-station: the production station's window. Options preset its settings (see
// StationOptions.h); the window's language follows the system's unless --lang says otherwise.

#include "PortLine.h"
#include "StationOptions.h"
#include "StationWindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>
#endif

namespace {

// The arguments as given, before QApplication removes those it takes for its own.
QStringList givenArguments(int argc, char *argv[])
{
    QStringList arguments;
#ifdef Q_OS_WIN
    // The command line itself, in UTF-16: argv holds it in the ANSI code page, which cannot hold
    // every network name.
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    int count = 0;
    if (LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            arguments << QString::fromWCharArray(wide[i]);
        LocalFree(wide);
    }
#else
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
#endif
    return arguments;
}

// argv without --name and its value, which QApplication would take as the X11 application name
// (and the window manager would show as the program's class).
std::vector<char *> withoutName(int argc, char *argv[])
{
    std::vector<char *> kept;
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (i > 0 && (argument == "--name" || argument == "-name")) {
            ++i; // its value
            continue;
        }
        if (i > 0 && (argument.startsWith("--name=") || argument.startsWith("-name=")))
            continue;
        kept.push_back(argv[i]);
    }
    kept.push_back(nullptr);
    return kept;
}

// The --name options among the arguments as given, as "--name" and its value or "--name=value".
// Qt takes --name (and -name) for the X11 application name; here it is the network's.
QStringList nameOptions(const QStringList &given)
{
    QStringList names;
    for (int i = 1; i < given.size(); ++i) {
        const QString &argument = given.at(i);
        if (argument == QLatin1String("--name") || argument == QLatin1String("-name")) {
            names << QStringLiteral("--name");
            if (i + 1 < given.size())
                names << given.at(++i);
        } else if (argument.startsWith(QLatin1String("--name=")) || argument.startsWith(QLatin1String("-name="))) {
            names << QStringLiteral("--name=") + argument.mid(argument.indexOf(QLatin1Char('=')) + 1);
        }
    }
    return names;
}

} // namespace

int main(int argc, char *argv[])
{
    // As in the configuration window: the whole window scales at 125 % and 150 %, fonts and
    // fixed sizes alike (Qt 6 always does).
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    const QStringList names = nameOptions(givenArguments(argc, argv));
    std::vector<char *> qtArguments = withoutName(argc, argv);
    int qtCount = int(qtArguments.size()) - 1;
    QApplication app(qtCount, qtArguments.data());
    // Qt's own options (-platform, -style...) are gone from these; --name is given back.
    const QStringList arguments = QApplication::arguments() + names;
    QApplication::setOrganizationName(QStringLiteral("Tarvelin"));
    QApplication::setApplicationName(QStringLiteral("tarvelin-wifi-station"));
    QApplication::setApplicationVersion(QStringLiteral(TARVELIN_VERSION));

    StationOptions options;
    QString error;
    QString output;
    bool exitNow = false;
    if (!options.parse(arguments, &error, &output, &exitNow)) {
        std::fprintf(stderr, "tarvelin-wifi-station: %s\nTry \"tarvelin-wifi-station --help\".\n", qPrintable(error));
#ifdef Q_OS_WIN
        // A GUI program on Windows has no console to print to.
        QMessageBox::critical(nullptr, QStringLiteral("tarvelin-wifi-station"), error);
#endif
        return 2;
    }
    if (exitNow) {
        std::fputs(output.toLocal8Bit().constData(), stdout);
#ifdef Q_OS_WIN
        QMessageBox::information(nullptr, QStringLiteral("tarvelin-wifi-station"), output);
#endif
        return 0;
    }

    // The texts are written in Portuguese; every other language gets the English translation.
    QString language = options.language;
    if (language.isEmpty())
        language = QLocale::system().language() == QLocale::Portuguese ? QStringLiteral("pt") : QStringLiteral("en");
    QTranslator station;
    if (station.load(QStringLiteral(":/station/station_") + language + QStringLiteral(".qm")))
        QApplication::installTranslator(&station);
    // Qt's own dialogs (the file chooser), where the system has their translation.
    QTranslator qt;
    const QString qtTranslations =
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#else
        QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
    if (qt.load(QStringLiteral("qtbase_") + language, qtTranslations))
        QApplication::installTranslator(&qt);
    QLocale::setDefault(QLocale(language == QLatin1String("pt") ? QLocale::Portuguese : QLocale::English,
                                language == QLatin1String("pt") ? QLocale::Brazil : QLocale::UnitedStates));

    StationWindow window;
    window.apply(options);
    window.showMaximized(); // a station's screen is the station's
    const int status = QApplication::exec();
    // A port still opening or closing (its thread blocked in the system) ends before the program
    // does, unless the system keeps it for long.
    PortLine::waitAll(10000);
    return status;
}
