// doctor: why the device is or is not found, port by port, in the words of whoever must act.
// The examination is Doctor's; this is its text and JSON, and --watch, which waits for the
// device to be plugged in and tells what the system made of it: a new port (examined), a USB
// serial adapter that got no port, or nothing at all.

#include "Commands.h"

#include "DeviceText.h"
#include "Doctor.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>

namespace {

using DeviceText::shown;
using Doctor::Finding;

// How often the system's lists are taken while watching, and how long an adapter that has just
// appeared is given to get its port (the driver binds it some milliseconds after the device).
constexpr int WatchPollMs = 250;
constexpr int PortGraceMs = 2000;

QJsonObject findingObject(const Finding &finding)
{
    QJsonObject object{{QStringLiteral("port"), finding.port},
                       {QStringLiteral("verdict"), reasonCode(finding.verdict)},
                       {QStringLiteral("detail"), finding.detail},
                       {QStringLiteral("hint"), finding.hint}};
    if (finding.verdict == Reason::Ok)
        object.insert(QStringLiteral("mac_id"), finding.macId);
    return object;
}

void printFindings(const QVector<Finding> &findings, bool json)
{
    if (json) {
        QJsonArray list;
        for (const Finding &finding : findings)
            list.append(findingObject(finding));
        printResult(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        return;
    }
    for (const Finding &finding : findings) {
        printResult(shown(finding.port) + QStringLiteral(": ") + reasonCode(finding.verdict));
        // Doctor's texts have the device's and the system's words escaped in them already.
        printResult(QStringLiteral("  ") + finding.detail);
        if (!finding.hint.isEmpty())
            printResult(QStringLiteral("  to do: ") + finding.hint);
    }
}

int statusOf(const QVector<Finding> &findings)
{
    if (interrupted()) {
        printError(QStringLiteral("interrupted"));
        return ExitInterrupted;
    }
    for (const Finding &finding : findings) {
        if (finding.verdict == Reason::Ok)
            return ExitOk;
    }
    return ExitNotFound;
}

Doctor::Environment environment(const Options &options)
{
    Doctor::Environment environment;
    environment.timeoutMs = options.timeoutMs;
    environment.interrupted = &interrupted;
    return environment;
}

QSet<QString> portNames()
{
    QSet<QString> names;
    for (const SystemPorts::Port &port : SystemPorts::ports())
        names.insert(port.name);
    return names;
}

QSet<QString> portlessAdapters(const Doctor::Environment &environment)
{
    QSet<QString> ids;
    for (const SystemCheck::Adapter &adapter : SystemCheck::adapters(environment.roots, environment.system)) {
        if (!adapter.hasPort)
            ids.insert(adapter.id);
    }
    return ids;
}

// Sleeps for `ms` unless interrupted meanwhile; false when interrupted.
bool pause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (interrupted())
            return false;
        QThread::msleep(50);
    }
    return !interrupted();
}

int watch(const Options &options)
{
    const Doctor::Environment env = environment(options);
    const QSet<QString> portsBefore = portNames();
    const QSet<QString> adaptersBefore = portlessAdapters(env);
    printError(QStringLiteral("plug the device in now (watching for %1 s)").arg(options.watchSeconds));
    QElapsedTimer watched;
    watched.start();
    qint64 adapterSeenAt = -1;
    while (watched.elapsed() < qint64(options.watchSeconds) * 1000) {
        if (!pause(WatchPollMs))
            return statusOf({});
        const QSet<QString> newPorts = portNames() - portsBefore;
        if (!newPorts.isEmpty()) {
            QStringList names = newPorts.values();
            names.sort();
            const QVector<Finding> findings = Doctor::examine(env, names);
            printFindings(findings, options.json);
            return statusOf(findings);
        }
        // An adapter without a port may get one a moment later, once its driver has bound it.
        const QSet<QString> newAdapters = portlessAdapters(env) - adaptersBefore;
        if (newAdapters.isEmpty()) {
            adapterSeenAt = -1;
            continue;
        }
        if (adapterSeenAt < 0)
            adapterSeenAt = watched.elapsed();
        if (watched.elapsed() - adapterSeenAt < PortGraceMs)
            continue;
        QVector<Finding> findings;
        for (const Finding &finding : Doctor::examine(env)) {
            if (newAdapters.contains(finding.port))
                findings << finding;
        }
        printFindings(findings, options.json);
        return statusOf(findings);
    }
    const QString nothing = QStringLiteral("nothing appeared: a charge-only cable, or the device has no power");
    // JSON: still one document, the empty list; the words go to standard error.
    if (options.json) {
        printFindings({}, true);
        printError(nothing);
    } else {
        printResult(nothing);
    }
    return ExitNotFound;
}

} // namespace

int runDoctor(const Options &options)
{
    if (options.watchSeconds > 0)
        return watch(options);
    QStringList named = options.ports;
    named.removeDuplicates();
    if (named.isEmpty()) {
        QStringList alone;
        for (const SystemPorts::Port &port : SystemPorts::ports()) {
            if (!port.bluetooth && !Doctor::isUsbSerial(port))
                alone << shown(port.name);
        }
        if (!alone.isEmpty())
            printError(QStringLiteral("not examined: %1 (not on USB; name a port with --port to examine it)")
                           .arg(alone.join(QLatin1String(", "))));
    }
    const QVector<Finding> findings = Doctor::examine(environment(options), named);
    printFindings(findings, options.json);
    if (findings.isEmpty())
        printError(QStringLiteral("the system lists no serial port and no USB serial adapter: plug the device in "
                                  "(with a data cable, not a charge-only one), or try --watch"));
    return statusOf(findings);
}
