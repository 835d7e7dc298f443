#include "Commands.h"

#include "Config_Setup.h"
#include "Console.h"
#include "DeviceText.h"
#include "ProductionLog.h"
#include "Station.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t interruptFlag = 0;

void writeLine(std::FILE *stream, const QString &line)
{
    Console::writeLine(stream == stdout ? Console::Stream::Output : Console::Stream::Error, line.toStdString());
}

void progress(const QString &line)
{
    writeLine(stderr, line);
}

using DeviceText::shown;

// The ports named with --port, else every serial port as the system lists it now.
Station::Settings stationSettings(const Options &options)
{
    Station::Settings settings;
    QStringList named = options.ports;
    named.removeDuplicates();
    if (named.isEmpty())
        settings.listPorts = &Software_Comunicacao::availablePortNames;
    else
        settings.listPorts = [named] { return named; };
    settings.namedPorts = !named.isEmpty();
    settings.timeoutMs = options.timeoutMs;
    settings.interrupted = &interrupted;
    return settings;
}

int exitCode(Station::Verdict verdict)
{
    switch (verdict) {
    case Station::Verdict::Ok: return ExitOk;
    case Station::Verdict::NotFound: return ExitNotFound;
    case Station::Verdict::NoAnswer: return ExitNoReply;
    case Station::Verdict::Mismatch: return ExitMismatch;
    case Station::Verdict::Interrupted: return ExitInterrupted;
    }
    return ExitNoReply;
}

int finish(const Station::Outcome &outcome)
{
    if (!outcome.ok())
        printError(outcome.message);
    return exitCode(outcome.verdict);
}

// Every port probed at once; the device is the first in the list that answered. What answered
// elsewhere without being the device is told on standard error.
int findDevice(Station &station, const Options &options, Station::Probe &found)
{
    const QVector<Station::Probe> probes = station.probeAll();
    for (const Station::Probe &probe : probes) {
        if (probe.outcome.ok()) {
            found = probe;
            return ExitOk;
        }
    }
    for (const Station::Probe &probe : probes) {
        if (probe.outcome.verdict == Station::Verdict::Interrupted)
            return finish(probe.outcome);
    }
    QStringList named = options.ports;
    named.removeDuplicates();
    // One port named: what happened there is the whole story.
    if (named.size() == 1 && probes.size() == 1)
        return finish(probes.first().outcome);
    for (const Station::Probe &probe : probes) {
        if (probe.replied)
            progress(probe.outcome.message);
    }
    return finish({Station::Verdict::NotFound,
                   named.isEmpty() ? QStringLiteral("no device answered on any serial port")
                                   : QStringLiteral("no device answered on %1").arg(named.join(", "))});
}

QString jsonLine(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString statusLine(const Station::Status &status)
{
    QString line = status.port + QLatin1String(": ") + Station::stateName(status.state);
    if (!status.macId.isEmpty())
        line += QLatin1Char(' ') + shown(status.macId);
    if (!status.detail.isEmpty())
        line += QLatin1String(": ") + status.detail;
    return line;
}

} // namespace

void requestInterrupt()
{
    interruptFlag = 1;
}

bool interrupted()
{
    return interruptFlag != 0;
}

void printResult(const QString &line)
{
    writeLine(stdout, line);
}

void printError(const QString &message)
{
    writeLine(stderr, QStringLiteral("tarvelin-wifi-cli: ") + message);
}

int checkTexts(const QString &networkName, const QString &password)
{
    uint code = 0;
    switch (Protocolo::checkField(networkName, &code)) {
    case Protocolo::FieldCheck::Fits: break;
    case Protocolo::FieldCheck::TooLong:
        printError(QStringLiteral("the network name has %1 characters; the device takes at most %2")
                       .arg(networkName.toUcs4().size())
                       .arg(Protocolo::CredentialFieldSize));
        return ExitNotSendable;
    case Protocolo::FieldCheck::Unsendable:
        printError(QStringLiteral("the network name holds U+%1, which the device cannot take "
                                  "(only character codes 1 to 255)")
                       .arg(QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
        return ExitNotSendable;
    }
    switch (Protocolo::checkField(password)) {
    case Protocolo::FieldCheck::Fits: break;
    case Protocolo::FieldCheck::TooLong:
        printError(QStringLiteral("the password is longer than %1 characters, the most the device takes")
                       .arg(Protocolo::CredentialFieldSize));
        return ExitNotSendable;
    case Protocolo::FieldCheck::Unsendable:
        printError(QStringLiteral("the password holds a character that the device cannot take "
                                  "(only character codes 1 to 255)"));
        return ExitNotSendable;
    }
    return ExitOk;
}

int runFind(const Options &options)
{
    Station station(stationSettings(options));
    if (!options.all) {
        Station::Probe found;
        if (const int status = findDevice(station, options, found))
            return status;
        printResult(options.json
                        ? jsonLine({{QStringLiteral("port"), found.port}, {QStringLiteral("mac_id"), found.macId}})
                        : found.port + QLatin1Char(' ') + shown(found.macId));
        return ExitOk;
    }
    // --all: every port where a device answers, one line each, in the order listed.
    const QVector<Station::Probe> probes = station.probeAll();
    int found = 0;
    for (const Station::Probe &probe : probes) {
        if (probe.outcome.verdict == Station::Verdict::Interrupted)
            return finish(probe.outcome);
        if (!probe.outcome.ok()) {
            if (probe.replied && options.ports.size() != 1)
                progress(probe.outcome.message);
            continue;
        }
        ++found;
        printResult(options.json
                        ? jsonLine({{QStringLiteral("port"), probe.port}, {QStringLiteral("mac_id"), probe.macId}})
                        : probe.port + QLatin1Char(' ') + shown(probe.macId));
    }
    if (found > 0)
        return ExitOk;
    if (options.ports.size() == 1 && probes.size() == 1)
        return finish(probes.first().outcome);
    return finish({Station::Verdict::NotFound,
                   options.ports.isEmpty()
                       ? QStringLiteral("no device answered on any serial port")
                       : QStringLiteral("no device answered on %1").arg(options.ports.join(QLatin1String(", ")))});
}

int runRead(const Options &options)
{
    Station station(stationSettings(options));
    Station::Probe found;
    if (const int status = findDevice(station, options, found))
        return status;
    Requisicoes::Settings settings;
    const Station::Outcome outcome = station.readSettings(found.port, settings);
    if (!outcome.ok())
        return finish(outcome);

    const QString &password = settings.password;
    if (options.json) {
        QJsonObject object{{QStringLiteral("port"), found.port},
                           {QStringLiteral("mac_id"), found.macId},
                           {QStringLiteral("network"), settings.networkName},
                           {QStringLiteral("password_set"), !password.isEmpty()}};
        if (options.showPassword)
            object.insert(QStringLiteral("password"), password);
        printResult(jsonLine(object));
        return ExitOk;
    }
    const QString masked = password.isEmpty() ? QString() : QStringLiteral("********");
    printResult(QStringLiteral("port: ") + found.port);
    printResult(QStringLiteral("mac_id: ") + shown(found.macId));
    printResult(QStringLiteral("network: ") + shown(settings.networkName));
    printResult(QStringLiteral("password: ") + (options.showPassword ? shown(password) : masked));
    return ExitOk;
}

int runWrite(const Options &options)
{
    Station station(stationSettings(options));
    Station::Probe found;
    if (const int status = findDevice(station, options, found))
        return status;
    const Station::Outcome outcome = station.write(found.port, options.networkName, options.password, options.verify);
    if (!outcome.ok())
        return finish(outcome);
    printResult(options.verify ? QStringLiteral("%1: written and verified").arg(found.port)
                               : QStringLiteral("%1: written, not verified").arg(found.port));
    return ExitOk;
}

// Every port at once: a result line per device on standard output, its line in the log before
// it counts, a status line per port on standard error as its state changes.
int runProvision(const Options &options)
{
    ProductionLog log;
    if (!options.logPath.isEmpty()) {
        QString error;
        if (!log.open(options.logPath, &error)) {
            printError(QStringLiteral("cannot write the log %1: %2").arg(options.logPath, error));
            return ExitUsage;
        }
    }

    Station station(stationSettings(options));
    Station::Production production;
    production.networkName = options.networkName;
    production.password = options.password;
    production.verify = options.verify;
    production.count = options.count;
    if (log.isOpen()) {
        production.record = [&log](const Station::Device &device, QString *error) {
            return log.append({device.time, device.port, device.macId, device.result}, error);
        };
    }
    production.result = [](const Station::Device &device) {
        printResult(
            QStringLiteral("%1 %2 %3")
                .arg(device.port, device.macId.isEmpty() ? QStringLiteral("-") : shown(device.macId), device.result));
    };
    production.status = [](const Station::Status &status) { progress(statusLine(status)); };

    QStringList named = options.ports;
    named.removeDuplicates();
    const QString where = named.isEmpty() ? QStringLiteral("every serial port") : named.join(QLatin1String(", "));
    progress(options.count > 0
                 ? QStringLiteral("waiting for %1 device(s) on %2 (Ctrl+C ends the run)").arg(options.count).arg(where)
                 : QStringLiteral("waiting for devices on %1 (Ctrl+C ends the run)").arg(where));

    const Station::Summary summary = station.provision(production);
    if (!summary.recordError.isEmpty())
        printError(QStringLiteral("cannot append to the log %1: %2").arg(options.logPath, summary.recordError));
    printResult(QStringLiteral("%1 done, %2 failed").arg(summary.done).arg(summary.failed));
    if (summary.interrupted)
        return ExitInterrupted;
    return summary.failed > 0 || !summary.recordError.isEmpty() ? ExitSomeFailed : ExitOk;
}
