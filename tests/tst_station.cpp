// The station window on the engine, in process, over emulated devices on pseudo-terminals: the
// window is handed the pseudo-terminals as its ports, nothing here lists or opens the host's
// own serial ports.

#include "GuiSupport.h"
#include "PortLine.h"
#include "PortTile.h"
#include "ProductionLog.h"
#include "StationSupport.h"
#include "StationWindow.h"
#include "TestSupport.h"
#include "TileGrid.h"
#include "ui_StationWindow.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int Patience = 20000; // ms; far beyond what a run of a few devices takes

DeviceEmulator::Behaviour storingOnly(int characters)
{
    DeviceEmulator::Behaviour b;
    b.storeLimit = characters;
    return b;
}

QStringList logLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines;
}

} // namespace

class StationTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aTrayOfFourPorts();
    void theBatchSizeEndsTheRun();
    void stopAndCloseAsk();
    void aPortThatGoesGreysOut();
    void thirtyTwoPortsFitTheScreen();
    void resumingLeavesLoggedDevicesAlone();
    void theTotalsAreTheEngines();
    void aHundredPortNamesOverAShift();

private:
    // A window over `ports`, ticked in its list, with the settings of a run filled in.
    void open(const QStringList &ports, int batch = 0);
    void activate();

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<StationWindow> window_;
    Ui::StationWindow *ui_ = nullptr;
    QString logPath_;
    int beeps_ = 0;
    int batchEndSounds_ = 0;
    int goneTileMs_ = 30000;
    TraceRecorder trace_; // the engine's trace, kept out of the test's output
};

void StationTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    settings_ = std::make_unique<QSettings>(dir_->filePath(QStringLiteral("station.conf")), QSettings::IniFormat);
    logPath_ = dir_->filePath(QStringLiteral("linha.csv"));
    beeps_ = 0;
    batchEndSounds_ = 0;
    goneTileMs_ = 30000;
}

void StationTest::cleanup()
{
    if (window_ && window_->isRunning()) {
        window_->stopRun();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isRunning(), Patience);
    }
    window_.reset();
    QVERIFY(PortLine::waitAll(Patience)); // no port thread outlives the case's devices
}

void StationTest::open(const QStringList &ports, int batch)
{
    StationEnvironment environment = emulatedStation(ports, settings_.get());
    environment.beep = [this] { ++beeps_; };
    environment.batchEndSound = [this] { ++batchEndSounds_; };
    window_ = std::make_unique<StationWindow>(environment);
    ui_ = window_->form();
    StationOptions options = lineThree(logPath_);
    options.ports = ports;
    options.count = batch;
    window_->apply(options);
    window_->resize(1366, 768);
    activate();
}

void StationTest::activate()
{
    window_->show();
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

// Two sound devices, a silent one and one that keeps only part of what it is sent: the tiles,
// the counters, the table and the log tell the same story, and the settings stay locked
// until the run has ended.
void StationTest::aTrayOfFourPorts()
{
    Bench bench;
    DeviceEmulator &first = bench.add();
    first.setMacId(QStringLiteral("A4CF0001"));
    DeviceEmulator &second = bench.add();
    second.setMacId(QStringLiteral("A4CF0002"));
    DeviceEmulator &silent = bench.add(behaving(DeviceEmulator::Mode::Silent));
    DeviceEmulator &cutting = bench.add(storingOnly(3));
    cutting.setMacId(QStringLiteral("A4CF0004"));
    open(bench.ports());

    QTest::keyClick(window_.get(), Qt::Key_F5);
    // The tiles of the ports ticked are there before the engine has said anything of them.
    for (const QString &port : bench.ports())
        QVERIFY2(window_->tile(port), qPrintable(port));
    QTRY_VERIFY(window_->isRunning());
    // Locked: the settings cannot be edited, the password is never shown.
    QCOMPARE(ui_->settingsStack->currentWidget(), ui_->lockedPage);
    QVERIFY(!ui_->startButton->isEnabled());
    QCOMPARE(ui_->lockedName->text(), QStringLiteral("Linha 3"));
    QVERIFY(ui_->lockedPassword->text().contains(QLatin1String("8")));
    for (QLabel *label : window_->findChildren<QLabel *>())
        QVERIFY2(!label->text().contains(QLatin1String("segredo1")), qPrintable(label->objectName()));

    using Result = PortTile::Result;
    QTRY_COMPARE_WITH_TIMEOUT(window_->tile(first.portName())->lastResult(), Result::Done, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(window_->tile(second.portName())->lastResult(), Result::Done, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(window_->tile(cutting.portName())->lastResult(), Result::Failed, Patience);

    PortTile *failed = window_->tile(cutting.portName());
    QVERIFY(failed->showsFailure());
    QVERIFY2(failed->failure().contains(QStringLiteral("a leitura não confere")), qPrintable(failed->failure()));
    // The failure stays while the device is there.
    QTest::qWait(2 * Provisioning::GonePollMs + 100);
    QVERIFY(failed->showsFailure());
    QCOMPARE(window_->tile(silent.portName())->state(), Provisioning::PortState::Waiting);
    QCOMPARE(window_->tile(silent.portName())->lastResult(), Result::None);
    QCOMPARE(beeps_, 1);

    QTRY_COMPARE(ui_->doneValue->text(), QStringLiteral("2"));
    QTRY_COMPARE(ui_->failedValue->text(), QStringLiteral("1"));
    // The table: one row a device, newest on top, the failure marked.
    QTableWidget *table = ui_->recentTable;
    QCOMPARE(table->rowCount(), 3);
    QMap<QString, QString> rows; // MAC ID: result
    for (int row = 0; row < 3; ++row)
        rows.insert(table->item(row, 2)->text(), table->item(row, 3)->text());
    QCOMPARE(rows.keys(), (QStringList{"A4CF0001", "A4CF0002", "A4CF0004"}));
    QVERIFY(rows.value(QStringLiteral("A4CF0004")).startsWith(QLatin1String("Falhou")));
    QVERIFY(rows.value(QStringLiteral("A4CF0001")).startsWith(QLatin1String("OK")));
    for (int row = 0; row < 3; ++row) {
        const bool isFailure = table->item(row, 2)->text() == QLatin1String("A4CF0004");
        QCOMPARE(table->item(row, 3)->background().color() == QColor(0xf8, 0xc8, 0xc8), isFailure);
    }
    // The log holds the same three devices, each line already synced when it was shown.
    const QStringList lines = logLines(logPath_);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("time,port,mac_id,result"));
    QMap<QString, QString> logged; // MAC ID: result
    for (const QString &line : lines.mid(1)) {
        const QStringList fields = ProductionLog::rawFields(line.toUtf8());
        QCOMPARE(fields.size(), 4);
        QString result = fields.at(3);
        if (result.startsWith(QLatin1Char('"')))
            result = result.mid(1, result.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
        logged.insert(fields.at(2), result);
        QCOMPARE(table->findItems(fields.at(1), Qt::MatchExactly).size(), 1);
    }
    QCOMPARE(logged.value(QStringLiteral("A4CF0001")), QStringLiteral("ok"));
    QCOMPARE(logged.value(QStringLiteral("A4CF0002")), QStringLiteral("ok"));
    QVERIFY(logged.value(QStringLiteral("A4CF0004")).startsWith(QLatin1String("failed")));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QLatin1String("segredo1")));

    // The next device on that port (another MAC ID answers there): the failure goes.
    cutting.setBehaviour({});
    cutting.setMacId(QStringLiteral("A4CF0009"));
    QTRY_COMPARE_WITH_TIMEOUT(failed->lastResult(), Result::Done, Patience);
    QVERIFY(!failed->showsFailure());

    // Stop: unlocked once the engine says it has finished.
    QTest::keyClick(window_.get(), Qt::Key_F5, Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isRunning(), Patience);
    QCOMPARE(ui_->settingsStack->currentWidget(), ui_->editPage);
    QVERIFY(ui_->startButton->isEnabled());
    QVERIFY(ui_->nameEdit->isEnabled());
}

void StationTest::theBatchSizeEndsTheRun()
{
    Bench bench;
    for (int i = 0; i < 3; ++i)
        bench.add().setMacId(QStringLiteral("B0000%1").arg(i));
    open(bench.ports(), 2);
    window_->startRun();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isRunning(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isRunning(), Patience);
    QVERIFY2(ui_->messageLabel->text().contains(QStringLiteral("Lote concluído")),
             qPrintable(ui_->messageLabel->text()));
    QCOMPARE(ui_->batchProgress->value(), 2);
    QCOMPARE(ui_->batchProgress->maximum(), 2);
    QCOMPARE(logLines(logPath_).size(), 1 + 2);
    QCOMPARE(ui_->recentTable->rowCount(), 2);
    QCOMPARE(ui_->settingsStack->currentWidget(), ui_->editPage);
    // Across the tiles, with the totals, and heard.
    QPushButton *banner = window_->tiles()->banner();
    QVERIFY(banner->isVisible());
    QVERIFY2(banner->text().contains(QStringLiteral("Lote concluído"))
                 && banner->text().contains(QStringLiteral("2 feito")),
             qPrintable(banner->text()));
    QCOMPARE(banner->width(), ui_->tileArea->width());
    QCOMPARE(batchEndSounds_, 1);

    // The next batch takes the banner away; without the sound it ends silently.
    ui_->batchEndSoundCheck->setChecked(false);
    window_->startRun();
    QVERIFY(!banner->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(window_->isRunning(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isRunning(), Patience);
    QVERIFY(banner->isVisible());
    QCOMPARE(batchEndSounds_, 1);
    // A stop asked for is no batch's end.
    ui_->batchSpin->setValue(0);
    ui_->batchEndSoundCheck->setChecked(true);
    window_->startRun();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isRunning(), Patience);
    window_->stopRun();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isRunning(), Patience);
    QVERIFY(!banner->isVisible());
    QCOMPARE(batchEndSounds_, 1);
}

// Esc and closing the window during a run ask first; going on changes nothing, stopping lets the
// run end before the window goes.
void StationTest::stopAndCloseAsk()
{
    Bench bench;
    bench.add(behaving(DeviceEmulator::Mode::Silent));
    open(bench.ports());
    window_->startRun();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isRunning() && ui_->stopButton->isEnabled(), Patience);

    BoxAnswerer answerer;
    QString choice;
    answerer.setAnswer([&choice](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == choice)
                return button->click();
        QFAIL(qPrintable(QStringLiteral("no button %1").arg(choice)));
    });

    choice = QStringLiteral("Continuar");
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    QCOMPARE(answerer.take().size(), 1);
    QVERIFY(window_->isRunning());
    QVERIFY(!window_->close());
    QCOMPARE(answerer.take().size(), 1);
    QVERIFY(window_->isRunning());
    QVERIFY(window_->isVisible());

    choice = QStringLiteral("Parar e fechar");
    window_->close();
    QCOMPARE(answerer.take().size(), 1);
    // Closed only once the run has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isRunning(), Patience);
    QTRY_VERIFY(!window_->isVisible());
    QVERIFY(answerer.take().isEmpty());
}

// Every serial port: the engine's list is the system's, here a list the test changes.
void StationTest::aPortThatGoesGreysOut()
{
    Bench bench;
    bench.add();
    auto listed = std::make_shared<QStringList>(bench.ports());
    auto lock = std::make_shared<QMutex>();
    StationEnvironment environment;
    environment.systemPorts = [listed, lock] {
        QMutexLocker locker(lock.get());
        return *listed;
    };
    environment.describePorts = [] { return PortDescriptions(); };
    environment.settings = settings_.get();
    environment.goneTileMs = 300;
    window_ = std::make_unique<StationWindow>(environment);
    ui_ = window_->form();
    ui_->nameEdit->setText(QStringLiteral("Linha 3"));
    ui_->passwordEdit->setText(QStringLiteral("segredo1"));
    ui_->logEdit->setText(logPath_);
    ui_->allPortsRadio->setChecked(true);
    activate();
    window_->startRun();
    const QString port = bench.ports().constFirst();
    QTRY_VERIFY_WITH_TIMEOUT(window_->tile(port) && window_->tile(port)->lastResult() == PortTile::Result::Done,
                             Patience);
    {
        QMutexLocker locker(lock.get());
        listed->clear();
    }
    QTRY_COMPARE_WITH_TIMEOUT(window_->tile(port)->state(), Provisioning::PortState::Gone, Patience);
    QCOMPARE(window_->tile(port)->lastResult(), PortTile::Result::Done); // greyed out, its result kept
    // After a while the tile goes, and the port is named on the gone line.
    QLabel *goneLine = window_->tiles()->goneLine();
    QTRY_VERIFY(!window_->tile(port));
    QVERIFY(goneLine->isVisible());
    QVERIFY2(goneLine->text().contains(port), qPrintable(goneLine->text()));
    QCOMPARE(ui_->doneValue->text(), QStringLiteral("1")); // the totals keep it
    // Plugged in again: a tile again, off the gone line.
    {
        QMutexLocker locker(lock.get());
        *listed = bench.ports();
    }
    QTRY_VERIFY_WITH_TIMEOUT(window_->tile(port), Patience);
    QVERIFY(!goneLine->isVisible());
}

// A hub of 32 ports on a screen of 1366x768: every tile is there, none below its smallest size,
// and the window (its frame aside) no larger than the screen.
void StationTest::thirtyTwoPortsFitTheScreen()
{
    Bench bench;
    for (int i = 0; i < 32; ++i)
        bench.add(behaving(DeviceEmulator::Mode::Silent));
    open(bench.ports());
    window_->resize(1366, 740);
    window_->startRun();
    QTRY_COMPARE_WITH_TIMEOUT(window_->findChildren<PortTile *>().size(), 32, Patience);
    QTest::qWait(50); // the layout's pass
    QVERIFY2(window_->width() <= 1366 && window_->height() <= 740,
             qPrintable(QStringLiteral("%1x%2").arg(window_->width()).arg(window_->height())));
    const QRect area = ui_->tileArea->rect();
    for (PortTile *tile : window_->findChildren<PortTile *>()) {
        QVERIFY2(tile->width() >= tile->minimumWidth() && tile->height() >= tile->minimumHeight(),
                 qPrintable(tile->port()));
        QVERIFY2(area.contains(tile->geometry()),
                 qPrintable(QStringLiteral("%1: %2,%3 %4x%5 outside %6x%7")
                                .arg(tile->port())
                                .arg(tile->x())
                                .arg(tile->y())
                                .arg(tile->width())
                                .arg(tile->height())
                                .arg(area.width())
                                .arg(area.height())));
    }
}

// A log that already holds a device as set up: resumed, that device is left alone and counts
// toward the batch, so the batch of two ends with the one other device.
void StationTest::resumingLeavesLoggedDevicesAlone()
{
    {
        QFile file(logPath_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ProductionLog::header);
        file.write(ProductionLog::line({QDateTime::currentDateTimeUtc(), QStringLiteral("ttyUSB9"),
                                        QStringLiteral("A4CF0001"), QStringLiteral("ok")}));
    }
    Bench bench;
    DeviceEmulator &earlier = bench.add();
    earlier.setMacId(QStringLiteral("A4CF0001"));
    bench.add().setMacId(QStringLiteral("A4CF0002"));
    open(bench.ports(), 2);
    ui_->resumeCheck->setChecked(true);
    window_->startRun();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isRunning(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isRunning(), Patience);
    QVERIFY2(ui_->messageLabel->text().contains(QStringLiteral("Lote concluído")),
             qPrintable(ui_->messageLabel->text()));
    QCOMPARE(ui_->batchProgress->value(), 2);
    const QStringList lines = logLines(logPath_);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(2).contains(QLatin1String(",A4CF0002,ok")));
    QVERIFY(!earlier.receivedFrames().isEmpty()); // probed, never written
    for (const ByteList &frame : earlier.receivedFrames())
        QVERIFY(frame.value(1) != 13);
    QCOMPARE(window_->tile(earlier.portName())->lastResult(), PortTile::Result::None);
    QCOMPARE(window_->tile(earlier.portName())->state(), Provisioning::PortState::DoneEarlier);
}

// The totals are the engine's summary as it says it after each device (a device tried twice
// counts once, by its last result), never the window's own count of the results it saw. The
// rate waits for a minute or ten devices. The summaries are the test's, sent through the
// engine's own signal during a run on a silent device.
void StationTest::theTotalsAreTheEngines()
{
    Bench bench;
    bench.add(behaving(DeviceEmulator::Mode::Silent));
    open(bench.ports(), 40);
    window_->startRun();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isRunning() && window_->findChild<Provisioning *>(), Patience);
    auto *engine = window_->findChild<Provisioning *>();

    // A failure seen on its port: its row, its beep, and no total of the window's own.
    Provisioning::Device failure;
    failure.time = QDateTime::currentDateTimeUtc();
    failure.port = bench.ports().constFirst();
    failure.macId = QStringLiteral("A4CF0077");
    failure.reason = QStringLiteral("mismatch");
    failure.logging = Provisioning::Logging::Logged;
    emit engine->deviceFinished(failure);
    QCOMPARE(ui_->recentTable->rowCount(), 1);
    QCOMPARE(beeps_, 1);
    QCOMPARE(ui_->failedValue->text(), QStringLiteral("0"));

    struct Case {
        int done, failed, notLogged, doneBefore;
        const char *rate; // within the run's first seconds
    };
    const Case cases[] = {
        {0, 1, 0, 0, "—"},
        {1, 0, 0, 0, "—"}, // the same device set up when plugged in again: done, no longer failed
        {9, 0, 0, 0, "—"},
        {8, 1, 1, 0, "—"}, // not logged is no device counted
        {10, 0, 0, 0, nullptr},
        {7, 3, 0, 5, nullptr},
    };
    for (const Case &c : cases) {
        Provisioning::Summary summary;
        summary.done = c.done;
        summary.failed = c.failed;
        summary.notLogged = c.notLogged;
        summary.doneBefore = c.doneBefore;
        emit engine->summaryChanged(summary);
        const QString what = QStringLiteral("%1/%2/%3").arg(c.done).arg(c.failed).arg(c.notLogged);
        QCOMPARE(ui_->doneValue->text(), QString::number(c.done));
        QCOMPARE(ui_->failedValue->text(), QString::number(c.failed));
        QCOMPARE(ui_->notLoggedValue->isVisibleTo(window_.get()), c.notLogged > 0);
        QCOMPARE(ui_->notLoggedValue->text(), QString::number(c.notLogged));
        QCOMPARE(ui_->batchProgress->value(), c.done + c.failed + c.doneBefore);
        if (c.rate)
            QVERIFY2(ui_->rateValue->text() == QString::fromUtf8(c.rate), qPrintable(what));
        else
            QVERIFY2(ui_->rateValue->text().toInt() > 0, qPrintable(what + QLatin1Char(' ') + ui_->rateValue->text()));
    }
}

// A hub that gives a new name at every plug: over a shift a hundred names come and go, and the
// grid holds the tiles of the ports there, the others on one line that never widens the window.
void StationTest::aHundredPortNamesOverAShift()
{
    StationEnvironment environment;
    environment.systemPorts = [] { return QStringList(); };
    environment.describePorts = [] { return PortDescriptions(); };
    environment.settings = settings_.get();
    environment.goneTileMs = 0;
    window_ = std::make_unique<StationWindow>(environment);
    window_->resize(1366, 740);
    activate();
    TileGrid *grid = window_->tiles();
    const QSize smallest = window_->minimumSizeHint();
    for (int i = 0; i < 100; ++i) {
        const QString port = QStringLiteral("ttyUSB%1").arg(i);
        grid->setStatus({port, Provisioning::PortState::Waiting, {}, {}});
        grid->setStatus({port, Provisioning::PortState::Gone, {}, {}});
    }
    grid->setStatus({QStringLiteral("ttyUSB100"), Provisioning::PortState::Waiting, {}, {}});
    QTRY_COMPARE(grid->droppedPorts().size(), 100);
    QCOMPARE(grid->tiles().size(), 1);
    QCOMPARE(grid->droppedPorts().constLast(), QStringLiteral("ttyUSB99"));
    QVERIFY2(grid->goneLine()->text().contains(QStringLiteral("100")), qPrintable(grid->goneLine()->text()));
    QVERIFY(grid->goneLine()->text().contains(QStringLiteral("ttyUSB99")));
    QVERIFY(grid->goneLine()->toolTip().contains(QStringLiteral("ttyUSB0,")));
    QTest::qWait(50); // the layout's pass
    QVERIFY(window_->minimumSizeHint().width() <= smallest.width());
    QVERIFY(window_->width() <= 1366 && window_->height() <= 740);
    QVERIFY(grid->rect().contains(grid->goneLine()->geometry()));
}

QTEST_MAIN(StationTest)
#include "tst_station.moc"
