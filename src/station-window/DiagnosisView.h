#pragma once

// The station's diagnosis of its ports: for each one why the device is or is not found there
// (Doctor), in a table the technician reads and acts on: the verdict in words, the evidence,
// what to do. Examining takes seconds (every port is opened and probed, a slow port longer), so
// it runs on a thread of its own and the window goes on meanwhile. While a run goes on the ports
// are the engine's: the view keeps what it found and examines nothing.

#include "Doctor.h"
#include "WorkerThread.h"

#include <QDialog>
#include <QStringList>
#include <QTime>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

namespace Ui {
class DiagnosisView;
}

class DiagnosisView : public QDialog
{
    Q_OBJECT

public:
    // Examines the ports named (none: every port the system lists), on the view's thread; it
    // ends early once `interrupted` holds.
    using Examiner
        = std::function<QVector<Doctor::Finding>(const QStringList &named, const std::function<bool()> &interrupted)>;
    // Doctor::examine over the system's own ports.
    static QVector<Doctor::Finding> examineSystem(const QStringList &named, const std::function<bool()> &interrupted);

    explicit DiagnosisView(Examiner examiner = {}, QWidget *parent = nullptr);
    // Cuts an examination under way short, and waits for it.
    ~DiagnosisView() override;

    // The ports the next examination looks at; none: every port the system lists.
    void setPorts(const QStringList &named);
    // Examines the ports again; asked while one is under way, it follows that one.
    void examine();
    bool busy() const { return running_; }
    // While not allowed (a run holds the ports), examine() does nothing and the view says why.
    void setAllowed(bool allowed);
    Ui::DiagnosisView *form() const { return ui_.get(); }

signals:
    void examined(const QVector<Doctor::Finding> &findings);
    void busyChanged(bool busy);

private:
    class Worker;
    void onExamined(const QVector<Doctor::Finding> &findings);
    void showFindings(const QVector<Doctor::Finding> &findings);
    void updateState();

    std::unique_ptr<Ui::DiagnosisView> ui_;
    std::shared_ptr<std::atomic_bool> stop_;
    std::unique_ptr<WorkerThread<Worker>> worker_;
    QStringList named_;
    bool running_ = false;
    bool again_ = false; // examine() while running
    bool allowed_ = true;
    QTime examinedAt_; // of the findings shown; invalid before the first
    int ports_ = 0;    // in the last findings
};
