// tarvelin-wifi-station: the production station's window. Options preset its settings (see
// StationOptions.h); the window's language follows the system's unless --lang says otherwise.

#include "StationOptions.h"
#include "StationWindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

int main(int argc, char *argv[])
{
    // As in the configuration window: the whole window scales at 125 % and 150 %, fonts and
    // fixed sizes alike (Qt 6 always does).
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tarvelin"));
    QApplication::setApplicationName(QStringLiteral("tarvelin-wifi-station"));
    QApplication::setApplicationVersion(QStringLiteral(TARVELIN_VERSION));

    StationOptions options;
    QString error;
    QString output;
    bool exitNow = false;
    if (!options.parse(QApplication::arguments(), &error, &output, &exitNow)) {
        std::fprintf(stderr, "tarvelin-wifi-station: %s\nTry \"tarvelin-wifi-station --help\".\n", qPrintable(error));
        return 2;
    }
    if (exitNow) {
        std::fputs(output.toLocal8Bit().constData(), stdout);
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
    window.show();
    return QApplication::exec();
}
