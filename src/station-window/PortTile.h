#pragma once

// One port of the station: its name, what it is doing (a word, a colour and an icon, so that
// the state never rests on colour alone), the device there, how long its set-up took, the last
// failure's reason and the port's counters. A failure stays on the tile until the next device
// is started on that port, through "remove device" and the wait for the next one.

#include "Provisioning.h"

#include <QFrame>

class QLabel;

class PortTile : public QFrame
{
    Q_OBJECT

public:
    explicit PortTile(const QString &port, const QString &description, QWidget *parent = nullptr);

    void setStatus(const Provisioning::Status &status);
    void setDevice(const Provisioning::Device &device);
    void setDescription(const QString &description);

    QString port() const { return port_; }
    Provisioning::PortState state() const { return state_; }
    bool showsFailure() const { return !failure_.isEmpty(); }
    QString failure() const { return failure_; }
    int done() const { return done_; }
    int failed() const { return failed_; }

    // The state's word in the window's language: "Gravando", "Falhou".
    static QString stateWord(Provisioning::PortState state);
    // The engine's reason for a failure, in plain words of the window's language.
    static QString plainReason(const QString &reason);
    static QPixmap stateIcon(Provisioning::PortState state, int size);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    QString port_;
    Provisioning::PortState state_ = Provisioning::PortState::Waiting;
    QString macId_;
    QString detail_;
    QString failure_;     // the last device's failure, until the next device
    QString failureFull_; // the engine's own words, in the tooltip
    qint64 elapsedMs_ = -1;
    int done_ = 0;
    int failed_ = 0;

    QLabel *name_;
    QLabel *description_;
    QLabel *icon_;
    QLabel *word_;
    QLabel *mac_;
    QLabel *elapsed_;
    QLabel *reason_;
    QLabel *counters_;
};
