#pragma once

// The production station's window. The technician enters the settings once (network, password,
// read-back, batch size, log, ports) and starts the run; the settings are then locked, the
// engine (Provisioning) works on every chosen port at once, and each port gets a tile. The window
// does no serial I/O, lists no ports and syncs no file on its own thread: the engine runs the
// ports, the port list and the log's lines on threads of its own, the list of port descriptions
// and the opening of the log run on threads here.

#include "PortDirectory.h"
#include "Provisioning.h"
#include "StationOptions.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

class PortTile;
class ProductionLog;
class QGridLayout;
class QSettings;
class QThread;

namespace Ui {
class StationWindow;
}

// What the window takes from the system; tests hand it pseudo-terminals and their own
// settings file.
struct StationEnvironment {
    // The engine's port list when every serial port is meant (on the engine's lister thread).
    std::function<QStringList()> systemPorts;
    PortDirectory::Lister describePorts; // for the list of ports to tick (on a thread here)
    QSettings *settings = nullptr;       // where the settings are remembered; default: QSettings()
    int timeoutMs = 100;
    std::function<void()> beep; // default: QApplication::beep()
};

class StationWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit StationWindow(StationEnvironment environment = {}, QWidget *parent = nullptr);
    ~StationWindow() override;

    // Presets from the command line; options.start starts the run once the window is shown.
    void apply(const StationOptions &options);

    // What keeps the run from starting, in the window's words; empty when it can start.
    QStringList missing() const;
    bool isRunning() const { return phase_ != Phase::Idle; }
    PortTile *tile(const QString &port) const { return tiles_.value(port); }
    Ui::StationWindow *form() const { return ui_.get(); }

public slots:
    void startRun();
    void stopRun();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Phase {
        Idle,
        Opening,  // the log is being opened on its thread
        Running,  // the engine works
        Stopping, // stop() asked; finished() awaited
    };

    void setPhase(Phase phase);
    void onLogOpened(bool ok, const QString &error, const QSet<QString> &doneBefore);
    void onStatus(const Provisioning::Status &status);
    void onDevice(const Provisioning::Device &device);
    void onFinished(const Provisioning::Summary &summary);
    void onPortsListed(const PortDescriptions &ports);
    void askStop();
    void updateTotals();
    void updateOpenNetwork();
    void chooseLog();
    void openLogFolder();
    void showMessage(const QString &text, bool error);
    void fillLocked();
    void layoutTiles();
    void remember();
    QStringList tickedPorts() const;
    QString defaultLogPath() const;
    void addRecent(const Provisioning::Device &device);

    std::unique_ptr<Ui::StationWindow> ui_;
    StationEnvironment environment_;
    std::unique_ptr<QSettings> ownSettings_;
    QSettings *settings_; // read here; written on settingsThread_
    QThread *settingsThread_;
    QObject *settingsWriter_;
    PortDirectory *directory_;
    QAction *showPassword_ = nullptr;

    Phase phase_ = Phase::Idle;
    bool closeAfterRun_ = false;
    bool startWhenShown_ = false;
    std::unique_ptr<Provisioning> engine_;
    std::shared_ptr<ProductionLog> log_; // shared with the thread that opens it
    QString logPath_;                    // of the run
    Provisioning::Plan plan_;

    QMap<QString, PortTile *> tiles_;
    QMap<QString, QString> descriptions_;
    QStringList remembered_; // ports ticked in an earlier session
    QGridLayout *tileGrid_;
    int done_ = 0;
    int failed_ = 0;
    int notLogged_ = 0;
    QSet<QString> counted_; // the MAC IDs counted toward the batch in this run
    QElapsedTimer clock_;
    qint64 elapsedMs_ = 0;
    QTimer tick_;
};
