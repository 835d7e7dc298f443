#pragma once

// The tiles of the station's ports, one a port, in port order, laid out in the columns that give
// the largest tiles of about square shape in the room the window leaves them (a tile's lines need
// its height as much as its width), none below its smallest size: the grid never asks the
// window for more room than one tile, so 32 ports fit at 1366x768.
//
// A port that has gone (unplugged hub, a device that re-enumerates under another name) keeps its
// tile, greyed out, for a while, then the tile goes and the port is named on one line below the
// tiles: over a shift a hub may give a hundred names, and the grid holds only those in use.
//
// The end of a batch is a banner across the tiles, with the totals, until the next run or a click.

#include "Provisioning.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTimer>
#include <QWidget>

class PortTile;
class QLabel;
class QPushButton;

class TileGrid : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DefaultGoneMs = 30000;

    explicit TileGrid(QWidget *parent = nullptr);

    // Tiles for these ports now, before the engine reports them: the layout is done once, here,
    // not at the run's first status.
    void addPorts(const QStringList &ports);
    // Every tile goes, and the gone line with them: a new run.
    void clear();
    void setStatus(const Provisioning::Status &status);
    void setDevice(const Provisioning::Device &device);
    void setDescriptions(const QMap<QString, QString> &descriptions);
    // How long a gone port keeps its tile.
    void setGoneAfter(int ms) { goneAfterMs_ = ms; }

    PortTile *tile(const QString &port) const { return tiles_.value(port); }
    QList<PortTile *> tiles() const { return tiles_.values(); }
    bool isEmpty() const { return tiles_.isEmpty(); }
    // The ports whose tiles have gone, in the order they went.
    QStringList droppedPorts() const { return dropped_; }
    QLabel *goneLine() const { return goneLine_; }

    // `good`: green, otherwise red.
    void showBanner(const QString &text, bool good);
    void hideBanner();
    QPushButton *banner() const { return banner_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    PortTile *ensureTile(const QString &port);
    void dropGone();
    void updateGoneLine();
    void placeBanner();

    class Layout;
    Layout *layout_;
    QMap<QString, PortTile *> tiles_;
    QMap<QString, QString> descriptions_;
    QMap<QString, QElapsedTimer> goneSince_;
    QStringList dropped_;
    int goneAfterMs_ = DefaultGoneMs;
    QTimer goneTimer_;
    QLabel *goneLine_;
    QPushButton *banner_;
};
