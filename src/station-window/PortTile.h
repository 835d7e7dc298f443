#pragma once

// One port of the station: its name, what it is doing (a word, a colour and an icon, so that
// the state never rests on colour alone), the device there, how long its set-up took and the
// last failure's reason. A failure stays on the tile until the next device is started on that
// port, through "remove device" and the wait for the next one. The tile counts nothing: the
// totals are the engine's, which count a device once however often it was tried.

#include "Provisioning.h"

#include <QColor>
#include <QFrame>

class QLabel;

class PortTile : public QFrame
{
    Q_OBJECT

public:
    // What the last device on this port came to.
    enum class Result {
        None, // no device finished here yet
        Done,
        Failed, // not set up, or not logged
    };

    explicit PortTile(const QString &port, const QString &description, QWidget *parent = nullptr);

    void setStatus(const Provisioning::Status &status);
    void setDevice(const Provisioning::Device &device);
    void setDescription(const QString &description);

    QString port() const { return port_; }
    Provisioning::PortState state() const { return state_; }
    bool showsFailure() const { return !failure_.isEmpty(); }
    QString failure() const { return failure_; }
    Result lastResult() const { return result_; }
    // The word beside the icon: the state's, or while waiting what the port shows instead of
    // the device ("sem resposta").
    QString word() const;

    // The state's word in the window's language: "Gravando", "Falhou".
    static QString stateWord(Provisioning::PortState state);
    static QPixmap stateIcon(Provisioning::PortState state, int size);

protected:
    void resizeEvent(QResizeEvent *event) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    static QPixmap drawIcon(Provisioning::PortState state, int size);
    static void setTextColor(QWidget *widget, const QColor &color);

    QString port_;
    Provisioning::PortState state_ = Provisioning::PortState::Waiting;
    QString macId_;
    QString detail_;
    Reason waitingWhy_ = Reason::Ok; // Waiting: what the port shows, if anything
    QString failure_;                // the last device's failure, until the next device
    QString failureFull_;            // the engine's own words, in the tooltip
    qint64 elapsedMs_ = -1;
    Result result_ = Result::None;

    QLabel *name_;
    QLabel *description_;
    QLabel *icon_;
    QLabel *word_;
    QLabel *mac_;
    QLabel *elapsed_;
    QLabel *reason_;
    QColor background_; // of the state shown
    QColor accent_;
};
