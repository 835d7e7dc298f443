#pragma once

// What the station's form holds before a run: the network, the password, the read-back, the
// batch, the log, the ports, the sounds, and the production's station, job, operator and line
// record (its connection and its password, the latter never remembered). It checks them (the fields refuse as they are
// typed what the frames cannot carry; Start is refused while something is missing, and the message saying so follows
// the form until it is mended), remembers them for the next start (never the password; written on a thread of its own,
// since syncing the file to the disk can take long), and applies them: presets from the command line, the engine's
// plan, the locked page.

#include "PortDirectory.h"
#include "Provisioning.h"
#include "StationOptions.h"
#include "WorkerThread.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QLineEdit;
class QSettings;

namespace Ui {
class StationWindow;
}

class StationSettings : public QObject
{
    Q_OBJECT

public:
    // Who asks for the run: the message names --start when it was the command line.
    enum class Asker {
        StartButton,
        StartOption,
    };

    // Over the window's form; fills it with what was remembered. `directory` gives the port list.
    StationSettings(Ui::StationWindow *form, QSettings *settings, PortDirectory *directory, QObject *parent = nullptr);
    // After whatever remember() handed its thread has been written.
    ~StationSettings() override;

    void apply(const StationOptions &options);

    // What keeps the run from starting, in the window's words; empty when it can start.
    QStringList missing() const;
    // What the device takes but a network may well refuse (a name longer than a Wi-Fi network's,
    // a password shorter than WPA2's), in the window's words; the run may go on regardless.
    QStringList warnings() const;
    // Says what is missing (in the message area, and beside the first field concerned) and keeps
    // saying it, updated, until the form is complete; true when nothing is missing.
    bool check(Asker asker);
    void remember();

    // The ports ticked, in the list's order; chosenPorts(): only those are worked on.
    QStringList tickedPorts() const;
    bool chosenPorts() const;
    // The ports the list holds that "every serial port" works on (no Bluetooth link).
    QStringList listedPorts() const;
    QString logPath() const;
    bool resume() const;
    bool beepOnFailure() const;
    bool soundAtBatchEnd() const;
    // The line's record: its connection (empty: none), its password, and whether a device waits
    // for its answer before it is written.
    QString recordConnection() const;
    QString recordPassword() const;
    bool requireRecord() const;
    // The credentials, the read-back, the batch, the station, job and operator as the form holds
    // them (the record's check is the window's).
    Provisioning::Plan plan() const;

    // The locked page, for the run of `plan`.
    void showLocked(const Provisioning::Plan &plan);
    void showResumed(int devices);
    void showResumeNote(const QString &text);
    void showLogError(const QString &error);

signals:
    // A message for the message area; an empty text takes the last one away.
    void message(const QString &text, bool error);
    void portsListed(const PortDescriptions &ports);

private:
    void load();
    void onPortsListed(const PortDescriptions &ports);
    void updateOpenNetwork();
    void updateWarnings();
    void recheck();
    // What the record's fields lack (a password in the connection, a record or a job that
    // "require the record" asks for), and the field concerned; empty when nothing.
    QString recordLacking(QLineEdit **field = nullptr) const;
    QString defaultLogPath() const;

    Ui::StationWindow *ui_;
    QSettings *settings_; // read here; written on writer_'s thread
    PortDirectory *directory_;
    std::unique_ptr<WorkerThread<QObject>> writer_;
    QStringList remembered_; // the ports ticked, in this session or an earlier one
    PortDescriptions listed_;
    bool complaining_ = false; // a message about what is missing is shown
    Asker asker_ = Asker::StartButton;
};
