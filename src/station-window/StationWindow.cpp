#include "StationWindow.h"

#include "ui_StationWindow.h"

#include "DeviceText.h"
#include "FieldGuard.h"
#include "PortTile.h"
#include "ProductionLog.h"
#include "SystemPorts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCollator>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>

// In a static library the resource's registration is not pulled in by itself.
static void initStationResources()
{
    Q_INIT_RESOURCE(station);
}

using PortState = Provisioning::PortState;

namespace {

const char *const KeyNetwork = "network";
const char *const KeyLogFolder = "logFolder";
const char *const KeyAllPorts = "allPorts";
const char *const KeyPorts = "ports";
const char *const KeyBatch = "batch";
const char *const KeyBeep = "beep";

constexpr int RecentRows = 500;
constexpr int PortRole = Qt::UserRole;

QString clockText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void sortPorts(QStringList &ports)
{
    // ttyUSB2 before ttyUSB10, COM3 before COM12.
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(ports.begin(), ports.end(), collator);
}

} // namespace

StationWindow::StationWindow(StationEnvironment environment, QWidget *parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::StationWindow>()),
      environment_(std::move(environment)),
      settings_(environment_.settings),
      settingsThread_(new QThread(this)),
      settingsWriter_(new QObject),
      directory_(new PortDirectory(environment_.describePorts, this))
{
    initStationResources();
    ui_->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/station/wifi.png")));
    if (!settings_) {
        ownSettings_ = std::make_unique<QSettings>();
        settings_ = ownSettings_.get();
    }
    // Writing the settings syncs their file to the disk: on a thread of its own.
    settingsThread_->setObjectName(QStringLiteral("settings"));
    settingsWriter_->moveToThread(settingsThread_);
    connect(settingsThread_, &QThread::finished, settingsWriter_, &QObject::deleteLater);
    settingsThread_->start();
    if (!environment_.systemPorts) // a Bluetooth link is probed only when ticked
        environment_.systemPorts = [] { return SystemPorts::list().probed; };
    if (!environment_.beep)
        environment_.beep = [] { QApplication::beep(); };

    // The credential fields refuse, as they are typed, what the frames cannot carry.
    const auto guard = [this](QLineEdit *edit, QLabel *message) {
        auto *validator = new FieldGuard(edit);
        edit->setValidator(validator);
        connect(validator, &FieldGuard::refused, message, [message](const QString &why) {
            message->setText(why);
            message->setVisible(true);
        });
        connect(edit, &QLineEdit::textEdited, message, [message] { message->setVisible(false); });
    };
    guard(ui_->nameEdit, ui_->nameMessage);
    guard(ui_->passwordEdit, ui_->passwordMessage);

    showPassword_
        = ui_->passwordEdit->addAction(QIcon(QStringLiteral(":/station/hidden.png")), QLineEdit::TrailingPosition);
    showPassword_->setObjectName(QStringLiteral("showPassword"));
    showPassword_->setCheckable(true);
    showPassword_->setToolTip(tr("Mostrar a senha"));
    connect(showPassword_, &QAction::toggled, this, [this](bool shown) {
        ui_->passwordEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        showPassword_->setIcon(
            QIcon(shown ? QStringLiteral(":/station/shown.png") : QStringLiteral(":/station/hidden.png")));
        showPassword_->setToolTip(shown ? tr("Ocultar a senha") : tr("Mostrar a senha"));
    });
    connect(ui_->openNetworkCheck, &QCheckBox::toggled, this, &StationWindow::updateOpenNetwork);

    connect(ui_->chosenPortsRadio, &QRadioButton::toggled, ui_->portList, &QWidget::setEnabled);
    connect(ui_->refreshPortsButton, &QPushButton::clicked, this, [this] {
        ui_->portListState->setText(tr("Lendo a lista de portas…"));
        directory_->refresh();
    });
    connect(directory_, &PortDirectory::listed, this, &StationWindow::onPortsListed);
    connect(ui_->portList, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        const QString port = item->data(PortRole).toString();
        remembered_.removeAll(port);
        if (item->checkState() == Qt::Checked)
            remembered_ << port;
        ui_->portsMessage->setVisible(false);
    });
    connect(ui_->logBrowseButton, &QToolButton::clicked, this, &StationWindow::chooseLog);
    connect(ui_->openLogFolderButton, &QPushButton::clicked, this, &StationWindow::openLogFolder);
    connect(ui_->logEdit, &QLineEdit::textEdited, ui_->logMessage, [this] { ui_->logMessage->setVisible(false); });
    connect(ui_->logEdit, &QLineEdit::textChanged, this, &StationWindow::updateTotals);
    connect(ui_->startButton, &QPushButton::clicked, this, &StationWindow::startRun);
    connect(ui_->stopButton, &QPushButton::clicked, this, &StationWindow::stopRun);

    auto *start = new QAction(this);
    start->setShortcut(Qt::Key_F5);
    connect(start, &QAction::triggered, this, &StationWindow::startRun);
    auto *stop = new QAction(this);
    stop->setShortcut(QKeySequence(QStringLiteral("Shift+F5")));
    connect(stop, &QAction::triggered, this, &StationWindow::stopRun);
    auto *escape = new QAction(this);
    escape->setShortcut(Qt::Key_Escape);
    connect(escape, &QAction::triggered, this, &StationWindow::askStop);
    addActions({start, stop, escape});

    tileGrid_ = new QGridLayout(ui_->tileArea);
    tileGrid_->setContentsMargins(0, 0, 0, 0);
    tileGrid_->setSpacing(4);
    ui_->tileArea->installEventFilter(this);
    ui_->recentTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui_->recentTable->horizontalHeader()->setStretchLastSection(true);
    ui_->recentTable->verticalHeader()->setDefaultSectionSize(ui_->recentTable->fontMetrics().height() + 6);

    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &StationWindow::updateTotals);

    // What was entered in an earlier session; never the password.
    ui_->nameEdit->setText(settings_->value(QLatin1String(KeyNetwork)).toString());
    if (!FieldGuard::refusal(ui_->nameEdit->text()).isEmpty())
        ui_->nameEdit->clear();
    ui_->logEdit->setText(defaultLogPath());
    const bool all = settings_->value(QLatin1String(KeyAllPorts), true).toBool();
    (all ? ui_->allPortsRadio : ui_->chosenPortsRadio)->setChecked(true);
    ui_->portList->setEnabled(!all);
    remembered_ = settings_->value(QLatin1String(KeyPorts)).toStringList();
    remembered_.removeAll(QString());
    ui_->batchSpin->setValue(settings_->value(QLatin1String(KeyBatch), 0).toInt());
    ui_->beepCheck->setChecked(settings_->value(QLatin1String(KeyBeep), true).toBool());

    ui_->portListState->setText(tr("Lendo a lista de portas…"));
    onPortsListed({});
    directory_->refresh();
    setPhase(Phase::Idle);
    updateTotals();
}

StationWindow::~StationWindow()
{
    settingsThread_->quit(); // after what remember() handed it
    settingsThread_->wait();
    // Only when the window goes without its run having ended (closing waits for it): no frame
    // goes out any more; the engine's threads end on their own, the log they write to is shared
    // with them.
    if (engine_ && engine_->isRunning())
        engine_->stop();
}

bool StationWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui_->tileArea && event->type() == QEvent::Resize)
        layoutTiles();
    return QMainWindow::eventFilter(watched, event);
}

void StationWindow::apply(const StationOptions &options)
{
    if (options.hasNetworkName)
        ui_->nameEdit->setText(options.networkName);
    if (options.hasPassword) {
        ui_->openNetworkCheck->setChecked(false);
        ui_->passwordEdit->setText(options.password);
    }
    if (!options.logPath.isEmpty())
        ui_->logEdit->setText(options.logPath);
    if (!options.ports.isEmpty()) {
        ui_->chosenPortsRadio->setChecked(true);
        remembered_ = options.ports;
        onPortsListed({});
        directory_->refresh();
    }
    if (options.count >= 0)
        ui_->batchSpin->setValue(options.count);
    if (options.resume)
        ui_->resumeCheck->setChecked(true);
    startWhenShown_ = options.start;
}

QStringList StationWindow::missing() const
{
    QStringList what;
    const QString name = ui_->nameEdit->text();
    if (name.isEmpty())
        what << tr("o nome da rede");
    else if (!FieldGuard::refusal(name).isEmpty())
        what << tr("um nome de rede que o dispositivo possa guardar");
    const QString password = ui_->passwordEdit->text();
    if (!ui_->openNetworkCheck->isChecked()) {
        if (password.isEmpty())
            what << tr("a senha (ou marque “Rede aberta”)");
        else if (!FieldGuard::refusal(password).isEmpty())
            what << tr("uma senha que o dispositivo possa guardar");
    }
    if (ui_->logEdit->text().trimmed().isEmpty())
        what << tr("o arquivo de log");
    if (ui_->chosenPortsRadio->isChecked() && tickedPorts().isEmpty())
        what << tr("ao menos uma porta marcada (ou “Todas as portas seriais”)");
    return what;
}

QStringList StationWindow::tickedPorts() const
{
    QStringList ports = remembered_;
    ports.removeDuplicates();
    sortPorts(ports);
    return ports;
}

void StationWindow::startRun()
{
    if (phase_ != Phase::Idle)
        return;
    const QStringList lacking = missing();
    if (!lacking.isEmpty()) {
        showMessage(tr("Para iniciar falta: %1.").arg(lacking.join(QStringLiteral("; "))), true);
        if (ui_->nameEdit->text().isEmpty()) {
            ui_->nameMessage->setText(tr("Digite o nome da rede."));
            ui_->nameMessage->setVisible(true);
            ui_->nameEdit->setFocus();
        } else if (!ui_->openNetworkCheck->isChecked() && ui_->passwordEdit->text().isEmpty()) {
            ui_->passwordMessage->setText(
                tr("Digite a senha. Para uma rede sem senha, marque “Rede aberta”: uma senha vazia por engano "
                   "deixaria o lote inteiro sem rede."));
            ui_->passwordMessage->setVisible(true);
            ui_->passwordEdit->setFocus();
        } else if (ui_->logEdit->text().trimmed().isEmpty()) {
            ui_->logMessage->setText(tr("Escolha o arquivo de log."));
            ui_->logMessage->setVisible(true);
            ui_->logEdit->setFocus();
        } else if (ui_->chosenPortsRadio->isChecked() && tickedPorts().isEmpty()) {
            ui_->portsMessage->setText(tr("Marque ao menos uma porta."));
            ui_->portsMessage->setVisible(true);
        }
        return;
    }

    plan_ = {};
    plan_.credentials.networkName = ui_->nameEdit->text();
    plan_.credentials.password = ui_->openNetworkCheck->isChecked() ? QString() : ui_->passwordEdit->text();
    plan_.verify = ui_->verifyCheck->isChecked();
    plan_.count = ui_->batchSpin->value();
    logPath_ = QFileInfo(ui_->logEdit->text().trimmed()).absoluteFilePath();
    remember();

    // A new run starts with its own tiles, totals and list.
    for (PortTile *tile : qAsConst(tiles_))
        delete tile;
    tiles_.clear();
    ui_->recentTable->setRowCount(0);
    done_ = failed_ = notLogged_ = 0;
    counted_.clear();
    elapsedMs_ = 0;
    fillLocked();
    showMessage(tr("Abrindo o log…"), false);
    setPhase(Phase::Opening);

    // Opening the log syncs it (a header, its folder): off this thread.
    log_ = std::make_shared<ProductionLog>();
    std::shared_ptr<ProductionLog> log = log_;
    const QString path = logPath_;
    const bool documents = QFileInfo(path).absolutePath()
        == QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath();
    const bool resume = ui_->resumeCheck->isChecked();
    QPointer<StationWindow> self(this);
    QThread *opener = QThread::create([log = std::move(log), path, documents, resume, self] {
        if (documents) // the user's Documents folder may not exist yet on a new account
            QDir().mkpath(QFileInfo(path).absolutePath());
        QString error;
        QSet<QString> doneBefore;
        // The devices it holds as set up, read before this run appends to it.
        bool ok = !resume || ProductionLog::setUpDevices(path, &doneBefore, &error);
        ok = ok && log->open(path, &error);
        // Handed over through the application object, which outlives the window: the window
        // may be gone by the time this is delivered, and is looked for on its own thread only.
        QMetaObject::invokeMethod(
            qApp,
            [self, ok, error, doneBefore] {
                if (self)
                    self->onLogOpened(ok, error, doneBefore);
            },
            Qt::QueuedConnection);
    });
    connect(opener, &QThread::finished, opener, &QObject::deleteLater);
    opener->start();
}

void StationWindow::onLogOpened(bool ok, const QString &error, const QSet<QString> &doneBefore)
{
    if (!ok) {
        log_.reset();
        setPhase(Phase::Idle);
        showMessage(tr("O log %1 não pôde ser aberto: %2").arg(QDir::toNativeSeparators(logPath_), error), true);
        ui_->logMessage->setText(tr("Não foi possível abrir este arquivo: %1").arg(error));
        ui_->logMessage->setVisible(true);
        if (closeAfterRun_)
            close();
        return;
    }
    if (phase_ == Phase::Stopping) { // stopped while the log was being opened
        log_.reset();
        setPhase(Phase::Idle);
        showMessage(tr("Parado antes de começar."), false);
        if (closeAfterRun_)
            close();
        return;
    }

    plan_.doneBefore = doneBefore;
    if (!doneBefore.isEmpty())
        ui_->lockedResume->setText(tr("Retomando: %n dispositivo(s) já no log", nullptr, doneBefore.size()));
    Provisioning::Environment environment;
    const bool chosen = ui_->chosenPortsRadio->isChecked();
    if (chosen) {
        const QStringList ports = tickedPorts();
        environment.listPorts = [ports] {
            QStringList copy = ports; // called at every poll: each call gets the whole list
            return copy;
        };
    } else {
        environment.listPorts = environment_.systemPorts;
    }
    environment.namedPorts = chosen;
    environment.timeoutMs = environment_.timeoutMs;
    // The engine calls it on its log thread, one line at a time, until finished().
    std::shared_ptr<ProductionLog> log = log_;
    plan_.record = [log](const ProductionLog::Entry &entry, QString *error) { return log->append(entry, error); };
    engine_ = std::make_unique<Provisioning>(environment);
    connect(engine_.get(), &Provisioning::statusChanged, this, &StationWindow::onStatus);
    connect(engine_.get(), &Provisioning::deviceFinished, this, &StationWindow::onDevice);
    connect(engine_.get(), &Provisioning::finished, this, &StationWindow::onFinished);
    clock_.start();
    setPhase(Phase::Running);
    showMessage(plan_.count > 0 ? tr("Em execução: ligue os dispositivos (lote de %1).").arg(plan_.count)
                                : tr("Em execução: ligue os dispositivos."),
                false);
    engine_->start(plan_);
}

void StationWindow::stopRun()
{
    if (phase_ == Phase::Opening) {
        setPhase(Phase::Stopping);
        return;
    }
    if (phase_ != Phase::Running)
        return;
    setPhase(Phase::Stopping);
    showMessage(tr("Parando: os dispositivos em curso terminam e são registrados…"), false);
    engine_->stop();
}

void StationWindow::askStop()
{
    if (phase_ != Phase::Running && phase_ != Phase::Opening)
        return;
    QMessageBox box(QMessageBox::Question, tr("Parar a execução"),
                    tr("Parar a execução? Os dispositivos em curso terminam e são registrados."), QMessageBox::NoButton,
                    this);
    QPushButton *stop = box.addButton(tr("Parar"), QMessageBox::AcceptRole);
    box.addButton(tr("Continuar"), QMessageBox::RejectRole);
    box.setDefaultButton(stop);
    box.exec();
    if (box.clickedButton() == stop)
        stopRun(); // the run may have ended meanwhile: then nothing
}

void StationWindow::closeEvent(QCloseEvent *event)
{
    if (phase_ == Phase::Idle) {
        remember();
        event->accept();
        return;
    }
    event->ignore();
    if (closeAfterRun_)
        return; // already stopping, to close once finished
    QMessageBox box(QMessageBox::Question, tr("Fechar a estação"),
                    tr("Uma execução está em andamento. Parar e fechar? Os dispositivos em curso terminam e são "
                       "registrados antes."),
                    QMessageBox::NoButton, this);
    QPushButton *close = box.addButton(tr("Parar e fechar"), QMessageBox::AcceptRole);
    box.addButton(tr("Continuar"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() != close || phase_ == Phase::Idle) {
        if (box.clickedButton() == close)
            QTimer::singleShot(0, this, &QWidget::close); // the run ended while asking
        return;
    }
    closeAfterRun_ = true;
    stopRun();
}

void StationWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!startWhenShown_)
        return;
    startWhenShown_ = false;
    QTimer::singleShot(0, this, [this] {
        const QStringList lacking = missing();
        if (lacking.isEmpty())
            startRun();
        else
            showMessage(tr("--start: a execução não começou; falta: %1.").arg(lacking.join(QStringLiteral("; "))),
                        true);
    });
}

void StationWindow::onStatus(const Provisioning::Status &status)
{
    PortTile *tile = tiles_.value(status.port);
    if (!tile) {
        tile = new PortTile(status.port, descriptions_.value(status.port), ui_->tileArea);
        tiles_.insert(status.port, tile);
        layoutTiles();
    }
    tile->setStatus(status);
}

void StationWindow::onDevice(const Provisioning::Device &device)
{
    PortTile *tile = tiles_.value(device.port);
    if (!tile) {
        onStatus({device.port, device.ok ? PortState::Done : PortState::Failed, device.macId, device.reason});
        tile = tiles_.value(device.port);
    }
    tile->setDevice(device);
    const bool failed = !device.ok || !device.counted();
    if (!device.counted())
        ++notLogged_;
    else if (device.ok)
        ++done_;
    else
        ++failed_;
    if (device.counted())
        counted_.insert(device.macId);
    addRecent(device);
    updateTotals();
    if (failed && ui_->beepCheck->isChecked())
        environment_.beep();
}

void StationWindow::onFinished(const Provisioning::Summary &summary)
{
    elapsedMs_ = clock_.isValid() ? clock_.elapsed() : 0;
    engine_.release()->deleteLater(); // finished() is still being emitted by it
    log_.reset();
    setPhase(Phase::Idle);
    updateTotals();
    const QString tally = tr("%1 feitos, %2 falhas").arg(summary.done).arg(summary.failed);
    if (!summary.logError.isEmpty())
        showMessage(tr("A execução parou: o log não pôde ser gravado (%1). %2.").arg(summary.logError, tally), true);
    else if (summary.countReached)
        showMessage(tr("Lote concluído: %1 dispositivos. %2.").arg(plan_.count).arg(tally), false);
    else
        showMessage(tr("Parado. %1.").arg(tally), false);
    if (closeAfterRun_)
        close();
}

void StationWindow::onPortsListed(const PortDescriptions &ports)
{
    if (!directory_->busy())
        ui_->portListState->setText(ports.isEmpty() ? tr("Nenhuma porta serial encontrada.")
                                                    : tr("%n porta(s) encontrada(s).", nullptr, ports.size()));
    QStringList names;
    for (const PortDescription &port : ports) {
        descriptions_.insert(port.name, port.description);
        names << port.name;
    }
    QStringList all = names + remembered_;
    all.removeDuplicates();
    sortPorts(all);
    QSignalBlocker blocker(ui_->portList);
    ui_->portList->clear();
    for (const QString &name : qAsConst(all)) {
        const auto found = std::find_if(ports.begin(), ports.end(),
                                        [&name](const PortDescription &port) { return port.name == name; });
        const QString label
            = found != ports.end() ? found->label() : tr("%1 — não encontrada agora").arg(DeviceText::shown(name));
        auto *item = new QListWidgetItem(label, ui_->portList);
        item->setData(PortRole, name);
        item->setToolTip(label);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(remembered_.contains(name) ? Qt::Checked : Qt::Unchecked);
    }
    for (PortTile *tile : qAsConst(tiles_))
        tile->setDescription(descriptions_.value(tile->port()));
}

void StationWindow::setPhase(Phase phase)
{
    phase_ = phase;
    const bool idle = phase == Phase::Idle;
    ui_->settingsStack->setCurrentWidget(idle ? ui_->editPage : ui_->lockedPage);
    ui_->editPage->setEnabled(idle);
    ui_->startButton->setEnabled(idle);
    ui_->stopButton->setEnabled(phase == Phase::Running || phase == Phase::Opening);
    ui_->stopButton->setText(phase == Phase::Stopping ? tr("Parando…") : tr("Parar (Shift+F5)"));
    ui_->tilesHint->setVisible(tiles_.isEmpty());
    if (phase == Phase::Running)
        tick_.start();
    else if (idle)
        tick_.stop();
}

void StationWindow::fillLocked()
{
    ui_->lockedName->setText(DeviceText::shown(plan_.credentials.networkName));
    QFont big = ui_->lockedName->font();
    big.setPointSizeF(QFont().pointSizeF() * 2.0);
    big.setBold(true);
    ui_->lockedName->setFont(big);
    ui_->lockedPassword->setText(plan_.credentials.password.isEmpty()
                                     ? tr("Rede aberta: sem senha")
                                     : tr("Senha definida, %n caractere(s)", nullptr, plan_.credentials.password.size()));
    ui_->lockedVerify->setText(plan_.verify ? tr("Verificação por leitura: ligada")
                                            : tr("Verificação por leitura: desligada"));
    ui_->lockedBatch->setText(plan_.count > 0 ? tr("Lote: %n dispositivo(s)", nullptr, plan_.count)
                                              : tr("Lote: sem limite"));
    ui_->lockedResume->setText(ui_->resumeCheck->isChecked() ? tr("Retomando o log") : QString());
    ui_->lockedPorts->setText(ui_->chosenPortsRadio->isChecked()
                                  ? tr("Portas: %1").arg(DeviceText::shown(tickedPorts().join(QStringLiteral(", "))))
                                  : tr("Portas: todas as portas seriais"));
    ui_->logPathLabel->setText(QDir::toNativeSeparators(logPath_));
    ui_->logPathLabel->setToolTip(ui_->logPathLabel->text());
}

void StationWindow::updateTotals()
{
    const qint64 elapsed = phase_ == Phase::Idle || !clock_.isValid() ? elapsedMs_ : clock_.elapsed();
    ui_->doneValue->setText(QString::number(done_));
    ui_->failedValue->setText(QString::number(failed_));
    ui_->failedValue->setStyleSheet(failed_ > 0 ? QStringLiteral("font-size: 14pt; font-weight: bold; color: #b00000;")
                                                : QStringLiteral("font-size: 14pt; font-weight: bold;"));
    ui_->notLoggedValue->setText(QString::number(notLogged_));
    ui_->notLoggedCaption->setVisible(notLogged_ > 0);
    ui_->notLoggedValue->setVisible(notLogged_ > 0);
    ui_->rateValue->setText(done_ > 0 && elapsed >= 1000
                                ? QString::number(std::lround(done_ * 3600000.0 / double(elapsed)))
                                : QStringLiteral("—"));
    ui_->elapsedValue->setText(clockText(elapsed));
    const int batch = isRunning() || done_ + failed_ > 0 ? plan_.count : ui_->batchSpin->value();
    ui_->batchProgress->setVisible(batch > 0);
    if (batch > 0) {
        ui_->batchProgress->setMaximum(batch);
        ui_->batchProgress->setValue(std::min(batch, int(counted_.size() + plan_.doneBefore.size())));
    }
    if (logPath_.isEmpty())
        ui_->logPathLabel->setText(QDir::toNativeSeparators(ui_->logEdit->text()));
}

void StationWindow::addRecent(const Provisioning::Device &device)
{
    QTableWidget *table = ui_->recentTable;
    table->insertRow(0);
    const bool failed = !device.ok || !device.counted();
    QString result;
    if (!device.counted())
        result = tr("Falhou: não registrado no log (%1)").arg(device.logError);
    else if (!device.ok)
        result = tr("Falhou: %1").arg(PortTile::plainReason(device.reason));
    else
        result = device.verified ? tr("OK, verificado") : tr("OK, enviado sem verificação");
    const QStringList cells{device.time.toLocalTime().toString(QStringLiteral("HH:mm:ss")),
                            DeviceText::shown(device.port), DeviceText::shown(device.macId), result};
    for (int column = 0; column < cells.size(); ++column) {
        auto *item = new QTableWidgetItem(cells.at(column));
        if (failed) {
            item->setBackground(QColor(0xf8, 0xc8, 0xc8));
            item->setForeground(QColor(0x80, 0x00, 0x00));
        }
        table->setItem(0, column, item);
    }
    QTableWidgetItem *resultItem = table->item(0, 3);
    resultItem->setIcon(QIcon(PortTile::stateIcon(failed ? PortState::Failed : PortState::Done, 16)));
    resultItem->setToolTip(device.reported());
    if (table->rowCount() > RecentRows)
        table->setRowCount(RecentRows);
}

void StationWindow::updateOpenNetwork()
{
    const bool open = ui_->openNetworkCheck->isChecked();
    if (open)
        ui_->passwordEdit->clear();
    ui_->passwordEdit->setEnabled(!open);
    ui_->passwordMessage->setVisible(false);
}

void StationWindow::chooseLog()
{
    const QString path
        = QFileDialog::getSaveFileName(this, tr("Arquivo de log"), ui_->logEdit->text(), tr("Log CSV (*.csv)"), nullptr,
                                       QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    ui_->logEdit->setText(path);
    ui_->logMessage->setVisible(false);
    updateTotals();
}

void StationWindow::openLogFolder()
{
    const QString path = logPath_.isEmpty() ? ui_->logEdit->text().trimmed() : logPath_;
    const QString folder = QFileInfo(path).absolutePath();
    if (path.isEmpty() || !QFileInfo(folder).isDir()) {
        showMessage(tr("A pasta do log não existe: %1").arg(QDir::toNativeSeparators(folder)), true);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        showMessage(tr("A pasta %1 não pôde ser aberta.").arg(QDir::toNativeSeparators(folder)), true);
}

void StationWindow::showMessage(const QString &text, bool error)
{
    ui_->messageLabel->setText(text);
    ui_->messageLabel->setStyleSheet(error ? QStringLiteral("color: #a00000; font-weight: bold;") : QString());
}

QString StationWindow::defaultLogPath() const
{
    QString folder = settings_->value(QLatin1String(KeyLogFolder)).toString();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString name = QStringLiteral("tarvelin-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate));
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

void StationWindow::remember()
{
    QVariantMap values{{QLatin1String(KeyNetwork), ui_->nameEdit->text()},
                       {QLatin1String(KeyAllPorts), ui_->allPortsRadio->isChecked()},
                       {QLatin1String(KeyPorts), tickedPorts()},
                       {QLatin1String(KeyBatch), ui_->batchSpin->value()},
                       {QLatin1String(KeyBeep), ui_->beepCheck->isChecked()}};
    const QString log = ui_->logEdit->text().trimmed();
    if (!log.isEmpty())
        values.insert(QLatin1String(KeyLogFolder), QFileInfo(log).absolutePath());
    const QString file = settings_->fileName();
    const QSettings::Format format = settings_->format();
    QMetaObject::invokeMethod(
        settingsWriter_,
        [file, format, values] {
            QSettings settings(file, format);
            for (auto it = values.begin(); it != values.end(); ++it)
                settings.setValue(it.key(), it.value());
            settings.sync();
        },
        Qt::QueuedConnection);
}

void StationWindow::layoutTiles()
{
    ui_->tilesHint->setVisible(tiles_.isEmpty());
    QStringList ports = tiles_.keys();
    sortPorts(ports);
    const int n = ports.size();
    if (n == 0)
        return;
    // The columns that give the largest tiles of about square shape in the area as it is (a
    // tile's lines need its height as much as its width), among those where every tile keeps its
    // smallest size: the area never grows beyond the window, so 32 ports fit at 1366x768.
    const QSize area = ui_->tileArea->size().expandedTo(QSize(1, 1));
    const QSize least = tiles_.first()->minimumSize();
    const int gap = tileGrid_->spacing();
    int best = 0;
    double bestScale = 0;
    for (int columns = 1; columns <= n; ++columns) {
        const int rows = (n + columns - 1) / columns;
        const double w = (area.width() - (columns - 1) * gap) / double(columns);
        const double h = (area.height() - (rows - 1) * gap) / double(rows);
        if (w < least.width() || h < least.height())
            continue;
        if (std::min(w, h) > bestScale) {
            bestScale = std::min(w, h);
            best = columns;
        }
    }
    if (best == 0) // too many for the area: as many columns as its width holds
        best = qBound(1, (area.width() + gap) / (least.width() + gap), n);
    for (PortTile *tile : qAsConst(tiles_))
        tileGrid_->removeWidget(tile);
    for (int i = 0; i < n; ++i) {
        PortTile *tile = tiles_.value(ports.at(i));
        tileGrid_->addWidget(tile, i / best, i % best);
        tile->show();
    }
    for (int c = 0; c < tileGrid_->columnCount(); ++c)
        tileGrid_->setColumnStretch(c, c < best ? 1 : 0);
    for (int r = 0; r < tileGrid_->rowCount(); ++r)
        tileGrid_->setRowStretch(r, r < (n + best - 1) / best ? 1 : 0);
}
