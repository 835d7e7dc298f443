#pragma once

// The system's serial ports with what it knows of each (description, USB IDs), for the list
// the technician ticks ports in. Taking the list can take long (on Windows, seconds while a
// Bluetooth port is asked about), so it runs on a thread of its own and arrives as a signal.
// Nothing is opened.

#include "WorkerThread.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

struct PortDescription {
    QString name;           // ttyUSB0, COM3
    QString description;    // as the system gives it; may be empty
    QString usbId;          // "0403:6001"; empty when unknown
    bool bluetooth = false; // a Bluetooth link: "every serial port" leaves it out (SystemPorts)
    // "ttyUSB0 — FT232R USB UART (USB 0403:6001)", the system's texts escaped.
    QString label() const;
};
using PortDescriptions = QVector<PortDescription>;
Q_DECLARE_METATYPE(PortDescriptions)

namespace PortNames {
// In the order a technician counts them: ttyUSB2 before ttyUSB10, COM3 before COM12.
void sort(QStringList &ports);
} // namespace PortNames

class PortDirectory : public QObject
{
    Q_OBJECT

public:
    using Lister = std::function<PortDescriptions()>;
    // The system's ports (SystemPorts), none opened.
    static PortDescriptions systemPorts();

    // `lister` runs on the directory's own thread; default: systemPorts.
    explicit PortDirectory(Lister lister = {}, QObject *parent = nullptr);
    // Waits for a list being taken (seconds, on Windows, while a Bluetooth port is asked about).
    ~PortDirectory() override;

    // Takes the list again; listed() follows. A request while one is under way is merged into it.
    void refresh();
    bool busy() const { return pending_ > 0; }

signals:
    void listed(const PortDescriptions &ports);

private:
    class Worker;
    void onListed(const PortDescriptions &ports);

    std::unique_ptr<WorkerThread<Worker>> worker_;
    int pending_ = 0;
};
