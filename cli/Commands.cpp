#include "Commands.h"

#include "Config_Setup.h"
#include "Console.h"
#include "DeviceText.h"
#include "Requisicoes.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

volatile std::sig_atomic_t interruptFlag = 0;

// Waiting for a device: the port list is taken this often, and a list that has not changed is
// probed again after RescanMs. Without --port every listed port gets the probe, other serial
// equipment included, so an unchanged list is probed seldom; the port named with --port is the
// device's own and is probed at every poll. A port that has just appeared may not open or
// answer yet (the system still setting its permissions, the device starting up): for SettleMs
// after the list changed, it is probed at every poll too.
constexpr int PollMs = 100;
constexpr int RescanMs = 2000;
constexpr int SettleMs = 2000;
// Waiting for a device to go: it is asked for its MAC ID this often. One unanswered probe may
// be a device busy with what it was just sent; two in a row mean it is gone.
constexpr int GonePollMs = 250;
constexpr int GoneAfterMisses = 2;

struct Outcome {
    int code = ExitOk;
    QString message;
    bool ok() const { return code == ExitOk; }
};

void writeLine(std::FILE *stream, const QString &line)
{
    Console::writeLine(stream == stdout ? Console::Stream::Output : Console::Stream::Error, line.toStdString());
}

void progress(const QString &line)
{
    writeLine(stderr, line);
}

using DeviceText::csvField;
using DeviceText::shown;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + shown(text) + QLatin1Char('"');
}

// Sleeps in short steps, so that Ctrl+C is seen at once. False when interrupted.
bool pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!interrupted()) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(left, 20)));
    }
    return false;
}

// One link for the whole command, over the port named with --port or over every serial port.
// Once a request has found the device, the requests that follow probe its port alone: a
// command talks to one device, whatever else answers meanwhile.
class Session
{
public:
    explicit Session(const QString &port)
        : given_(port), link([this] { return probed(); }, Software_Comunicacao::Fallback::None)
    {}

    QStringList listed() const
    {
        return given_.isEmpty() ? Software_Comunicacao::availablePortNames() : QStringList{given_};
    }
    void keepTo(const QString &port) { only_ = port; }
    void release() { only_.clear(); }
    QString port() const { return link._SerialPort; }

    // The outcome of a request that came back empty.
    Outcome unanswered(const QString &request) const
    {
        if (!link.deviceFound()) {
            return {ExitNotFound,
                    given_.isEmpty() ? QStringLiteral("no device answered on any serial port")
                                     : QStringLiteral("no device answered on %1").arg(given_)};
        }
        return {ExitNoReply, QStringLiteral("the device on %1 did not answer the %2").arg(port(), request)};
    }
    Outcome foreign(const QString &request) const
    {
        return {ExitNoReply,
                QStringLiteral("the device on %1 sent a reply that does not answer the %2").arg(port(), request)};
    }

private:
    QStringList probed() const
    {
        QStringList ports = listed();
        if (only_.isEmpty())
            return ports;
        return ports.contains(only_) ? QStringList{only_} : QStringList{};
    }

    QString given_;
    QString only_;

public:
    Software_Comunicacao link;
};

struct Reading {
    QString port;
    QString macId;
    Requisicoes::Settings settings;
};

Outcome readMacId(Session &session, QString &macId)
{
    const ByteList reply = Requisicoes::readMacId(session.link);
    if (reply.isEmpty())
        return session.unanswered(QStringLiteral("MAC-ID read"));
    if (!Protocolo::answers(reply, USB_READ_MAC_ID))
        return session.foreign(QStringLiteral("MAC-ID read"));
    macId = Requisicoes::decodeMacId(reply);
    return {};
}

Outcome readSettings(Session &session, Requisicoes::Settings &settings)
{
    const ByteList reply = Requisicoes::readSettings(session.link);
    if (reply.isEmpty())
        return session.unanswered(QStringLiteral("settings read"));
    if (!Protocolo::answers(reply, USB_READ_LOGIN_SENHA_WIFI))
        return session.foreign(QStringLiteral("settings read"));
    settings = Requisicoes::decodeSettings(reply);
    return {};
}

const Outcome Interrupted{ExitInterrupted, QStringLiteral("interrupted")};

// The write, then (unless told not to) the read-back: the device must report exactly what it
// was sent. Any reply to the write counts as received, as in the window.
Outcome writeAndVerify(Session &session, const Options &options)
{
    const ByteList reply = Requisicoes::writeSettings(session.link, options.networkName, options.password);
    if (reply.isEmpty())
        return session.unanswered(QStringLiteral("write"));
    session.keepTo(session.port());
    if (!options.verify)
        return {};
    if (interrupted())
        return {ExitInterrupted,
                QStringLiteral("interrupted: the settings were sent to %1 but not verified").arg(session.port())};

    Requisicoes::Settings stored;
    const Outcome read = readSettings(session, stored);
    if (!read.ok())
        return {read.code, read.message + QStringLiteral(" after the write")};
    QStringList differences;
    if (stored.networkName != options.networkName)
        differences << QStringLiteral("network name %1").arg(quoted(stored.networkName));
    if (stored.password != options.password)
        differences << QStringLiteral("a different password");
    if (!differences.isEmpty()) {
        return {ExitMismatch,
                QStringLiteral("mismatch: the device on %1 reports %2")
                    .arg(session.port(), differences.join(QLatin1String(" and ")))};
    }
    return {};
}

int finish(const Outcome &outcome)
{
    if (!outcome.ok())
        printError(outcome.message);
    return outcome.code;
}

// Provisioning, one device after another.
struct Device {
    QString port;
    QString macId;
};

class Provisioning
{
public:
    explicit Provisioning(const Options &options) : options_(options), session_(options.port) {}

    int run();

private:
    bool waitForDevice(Device &device, Outcome &found);
    bool waitUntilGone(const Device &device);
    bool openLog();
    bool log(const Device &device, const QString &result);

    const Options &options_;
    Session session_;
};

bool Provisioning::openLog()
{
    if (options_.logPath.isEmpty())
        return true;
    QFile file(options_.logPath);
    if (!file.open(QIODevice::Append | QIODevice::Text)) {
        printError(QStringLiteral("cannot write the log %1: %2").arg(options_.logPath, file.errorString()));
        return false;
    }
    if (file.size() == 0 && file.write("time,port,mac_id,result\n") < 0) {
        printError(QStringLiteral("cannot write the log %1: %2").arg(options_.logPath, file.errorString()));
        return false;
    }
    return true;
}

// Opened for every line, so that each line is on disk before the next device is handled.
bool Provisioning::log(const Device &device, const QString &result)
{
    if (options_.logPath.isEmpty())
        return true;
    const QString line = QStringList{QDateTime::currentDateTimeUtc().toString(Qt::ISODate), csvField(device.port),
                                     csvField(shown(device.macId)), csvField(result)}
                             .join(QLatin1Char(','));
    QFile file(options_.logPath);
    if (!file.open(QIODevice::Append | QIODevice::Text) || file.write(line.toUtf8() + '\n') < 0 || !file.flush()) {
        printError(QStringLiteral("cannot append to the log %1: %2").arg(options_.logPath, file.errorString()));
        return false;
    }
    return true;
}

// Polls the port list; a list that changed is probed at once. A device counts as there once
// it answered the probe, even if its MAC-ID read then fails (`found` says so).
bool Provisioning::waitForDevice(Device &device, Outcome &found)
{
    session_.release();
    QStringList previous;
    QElapsedTimer sinceChange;
    QElapsedTimer sinceScan;
    bool due = true;
    while (!interrupted()) {
        const QStringList ports = session_.listed();
        if (ports != previous) {
            previous = ports;
            sinceChange.start();
            due = true;
        }
        const bool settling = sinceChange.isValid() && sinceChange.elapsed() < SettleMs;
        const int rescanMs = options_.port.isEmpty() && !settling ? RescanMs : PollMs;
        if (!ports.isEmpty() && (due || sinceScan.elapsed() >= rescanMs)) {
            due = false;
            sinceScan.start();
            QString macId;
            found = readMacId(session_, macId);
            if (session_.link.deviceFound()) {
                device = {session_.port(), macId};
                return true;
            }
        }
        pause(PollMs);
    }
    return false;
}

// Gone: its port left the list, it stopped answering, or another device answers there.
bool Provisioning::waitUntilGone(const Device &device)
{
    session_.keepTo(device.port);
    int misses = 0;
    while (!interrupted()) {
        if (!session_.listed().contains(device.port))
            return true;
        QString macId;
        if (!readMacId(session_, macId).ok()) {
            if (++misses >= GoneAfterMisses)
                return true;
        } else if (macId != device.macId) {
            return true;
        } else {
            misses = 0;
        }
        pause(GonePollMs);
    }
    return false;
}

int Provisioning::run()
{
    if (!openLog())
        return ExitUsage;
    int done = 0;
    int failed = 0;
    bool logFailed = false;
    for (int n = 1; options_.count == 0 || n <= options_.count; ++n) {
        progress(options_.count > 0
                     ? QStringLiteral("waiting for device %1 of %2 (Ctrl+C ends the run)").arg(n).arg(options_.count)
                     : QStringLiteral("waiting for device %1 (Ctrl+C ends the run)").arg(n));
        Device device;
        Outcome outcome;
        if (!waitForDevice(device, outcome))
            break;
        session_.keepTo(device.port);
        if (outcome.ok())
            outcome = writeAndVerify(session_, options_);

        QString result;
        if (outcome.ok()) {
            ++done;
            result = options_.verify ? QStringLiteral("ok") : QStringLiteral("sent, not verified");
        } else {
            ++failed;
            result = QStringLiteral("failed: ") + outcome.message;
        }
        printResult(QStringLiteral("%1 %2 %3")
                        .arg(device.port, device.macId.isEmpty() ? QStringLiteral("-") : shown(device.macId), result));
        if (!log(device, result)) {
            logFailed = true;
            break;
        }
        if (interrupted() || (options_.count > 0 && n == options_.count))
            break;
        progress(QStringLiteral("unplug the device on %1").arg(device.port));
        if (!waitUntilGone(device))
            break;
    }
    printResult(QStringLiteral("%1 done, %2 failed").arg(done).arg(failed));
    if (interrupted())
        return ExitInterrupted;
    return failed > 0 || logFailed ? ExitSomeFailed : ExitOk;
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
    Session session(options.port);
    QString macId;
    const Outcome outcome = readMacId(session, macId);
    if (!outcome.ok())
        return finish(outcome);
    if (options.json) {
        const QJsonObject object{{QStringLiteral("port"), session.port()}, {QStringLiteral("mac_id"), macId}};
        printResult(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    } else {
        printResult(session.port() + QLatin1Char(' ') + shown(macId));
    }
    return ExitOk;
}

int runRead(const Options &options)
{
    Session session(options.port);
    Reading reading;
    Outcome outcome = readSettings(session, reading.settings);
    if (outcome.ok()) {
        session.keepTo(session.port());
        outcome = interrupted() ? Interrupted : readMacId(session, reading.macId);
    }
    if (!outcome.ok())
        return finish(outcome);
    reading.port = session.port();

    const QString &password = reading.settings.password;
    if (options.json) {
        QJsonObject object{{QStringLiteral("port"), reading.port},
                           {QStringLiteral("mac_id"), reading.macId},
                           {QStringLiteral("network"), reading.settings.networkName},
                           {QStringLiteral("password_set"), !password.isEmpty()}};
        if (options.showPassword)
            object.insert(QStringLiteral("password"), password);
        printResult(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        return ExitOk;
    }
    const QString masked = password.isEmpty() ? QString() : QStringLiteral("********");
    printResult(QStringLiteral("port: ") + reading.port);
    printResult(QStringLiteral("mac_id: ") + shown(reading.macId));
    printResult(QStringLiteral("network: ") + shown(reading.settings.networkName));
    printResult(QStringLiteral("password: ") + (options.showPassword ? shown(password) : masked));
    return ExitOk;
}

int runWrite(const Options &options)
{
    Session session(options.port);
    const Outcome outcome = writeAndVerify(session, options);
    if (!outcome.ok())
        return finish(outcome);
    printResult(options.verify ? QStringLiteral("%1: written and verified").arg(session.port())
                               : QStringLiteral("%1: written, not verified").arg(session.port()));
    return ExitOk;
}

int runProvision(const Options &options)
{
    Provisioning provisioning(options);
    return provisioning.run();
}
