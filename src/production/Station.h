#pragma once

// The production engine of the command line: the device found on any of the serial ports,
// its MAC ID and settings read, its settings written and read back, and provisioning, device
// after device on every port at once. The window does not use it: it keeps its own link
// (Software_Comunicacao) with its fixed wait.
//
// Concurrency: every port is a PortLine (QSerialPort signals and timers) and, while
// provisioning, one state machine (waiting, writing, verifying, then waiting for the device to
// be removed); all of them run on the one event loop of the calling thread, no worker threads.
// QSerialPort is asynchronous by design, so a port whose device is silent, floods, hangs up or
// vanishes holds nothing but its own timers and never delays another port; with one thread
// there is no locking around what the ports share (the MAC IDs being worked on, the device
// count, the log, standard output), the order of the lines printed is the order of the events,
// and the interrupt is looked at in one place before every write. A port's work is a few bytes
// per exchange and a timer or two, little beside what a worker thread per port would cost.
//
// Exchanges end as soon as the reply is whole, or after a quiet gap (see PortLine.h). The probe
// is the MAC-ID request, so a device is found and its MAC ID read in one exchange; a read takes
// a second exchange, a write two more (the write and its read-back).
//
// Each request runs on a port where the device has just answered the probe, and every reply is
// checked (Protocolo::checkReply): an echo, a reply with another command or one too short to
// hold the value asked for is no answer; a probe answered with an empty MAC ID neither.

#include "PortLine.h"
#include "Requisicoes.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>

class QEventLoop;

class Station : public QObject
{
    Q_OBJECT

public:
    // While provisioning the port list is taken this often. A listed port is probed at every
    // poll while it is new (SettleMs after it appeared or its device went: the system may still
    // be setting its permissions, the device starting up) and when its name was given; an
    // unchanged list of every serial port only every RescanMs, since other serial equipment
    // receives the probe too.
    static constexpr int PollMs = 100;
    static constexpr int RescanMs = 2000;
    static constexpr int SettleMs = 2000;
    // A provisioned device is asked for its MAC ID this often until it is gone: its port left
    // the list, the line hung up, another device answers there, or two probes in a row got no
    // answer (one may be a device busy with what it was just sent).
    static constexpr int GonePollMs = 250;
    static constexpr int GoneAfterMisses = 2;

    struct Settings {
        std::function<QStringList()> listPorts; // the ports to work on, as they are now
        bool namedPorts = false;                // named by the user: probed at every poll
        int timeoutMs = 100;                    // the wait for a reply's first byte
        std::function<bool()> interrupted;      // looked at before every write
        std::function<QDateTime()> clock;       // the time of each result; default: now, UTC
    };

    // How a request ended. NotFound: no device answered the probe (silent, absent, or something
    // else answered); NoAnswer: the device answered the probe but not a later request.
    enum class Verdict { Ok, NotFound, NoAnswer, Mismatch, Interrupted };
    struct Outcome {
        Verdict verdict = Verdict::Ok;
        QString message;
        bool ok() const { return verdict == Verdict::Ok; }
    };

    struct Probe {
        QString port;
        QString macId; // the device's, when outcome is Ok
        Outcome outcome;
        bool replied = false; // something came back, the device or not
    };

    explicit Station(Settings settings, QObject *parent = nullptr);
    ~Station() override;

    // Probes every listed port at once; one entry per port, in the order listed. The ports whose
    // device answered stay open for the requests below.
    QVector<Probe> probeAll();
    // Requests to a port whose device answered probeAll().
    Outcome readSettings(const QString &port, Requisicoes::Settings &settings);
    // The write, then unless `verify` is false the read-back: the device must report exactly
    // what it was sent (Verdict::Mismatch).
    Outcome write(const QString &port, const QString &networkName, const QString &password, bool verify);

    enum class PortState { Waiting, Writing, Verifying, Done, Failed, RemoveDevice };
    struct Status {
        QString port;
        PortState state;
        QString macId;  // Writing to RemoveDevice: the device's
        QString detail; // Failed: why; Waiting: what answers there that is not the device
    };
    struct Device {
        QDateTime time;
        QString port;
        QString macId;
        bool ok = false;
        QString result; // "ok", "sent, not verified", or "failed: " and why
    };
    struct Production {
        QString networkName;
        QString password;
        bool verify = true;
        int count = 0; // devices over all ports; 0: until interrupted
        // Called for each device before it counts: the log line. False (with the reason) ends
        // the run.
        std::function<bool(const Device &, QString *error)> record;
        std::function<void(const Device &)> result;
        std::function<void(const Status &)> status;
    };
    struct Summary {
        int done = 0;
        int failed = 0;
        bool interrupted = false;
        QString recordError; // the run ended because a device could not be recorded
    };
    // Until `count` devices are done or failed, the interrupt, or a failed record.
    Summary provision(const Production &production);

    static QString stateName(PortState state);

private:
    class Job;
    friend class Job;

    struct Request {
        const char *name; // "MAC-ID read", "settings read", "write"
        ByteList frame;
    };
    static Request probeRequest();
    static Request settingsRequest();
    static Request writeRequest(const QString &networkName, const QString &password);
    // What an exchange's end and reply are to the request; a probe's failures are NotFound.
    static Outcome judge(const QString &port, const Request &request, PortLine::End end, const ByteList &reply,
                         bool probe);

    PortLine *line(const QString &port);
    // Runs the event loop until `done` holds (looked at after every event batch).
    void runUntil(const std::function<bool()> &done);
    // The condition of runUntil() may have changed.
    void wake();
    Outcome exchangeNow(PortLine *line, const Request &request, ByteList &reply, bool probe);

    // Provisioning.
    void tick();
    void checkFinished();
    bool macBusy(const QString &macId, const Job *asker) const;
    bool takeSlot();
    void releaseSlot();
    bool finishDevice(const Device &device);
    bool stopping() const;

    Settings settings_;
    QMap<QString, PortLine *> lines_;
    QEventLoop *loop_ = nullptr;
    std::function<bool()> until_;

    const Production *production_ = nullptr;
    QMap<QString, Job *> jobs_;
    Summary summary_;
    int started_ = 0;
    bool stop_ = false;
};
