#include "PortDirectory.h"

#include "DeviceText.h"
#include "SystemPorts.h"

#include <QSerialPortInfo>
#include <QThread>

QString PortDescription::label() const
{
    QString text = DeviceText::shown(name);
    QStringList known;
    if (!description.isEmpty())
        known << DeviceText::shown(description);
    if (!usbId.isEmpty())
        known << QStringLiteral("USB ") + usbId;
    if (bluetooth)
        known << PortDirectory::tr("Bluetooth: só quando marcada");
    if (!known.isEmpty())
        text += QStringLiteral(" — ") + known.join(QStringLiteral(", "));
    return text;
}

PortDescriptions PortDirectory::systemPorts()
{
    // As "tarvelin-wifi-cli ports" gives them: four hexadecimal digits, as lsusb shows them.
    const auto hex = [](quint16 id) { return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')); };
    PortDescriptions ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PortDescription port{info.portName(), info.description(), {}, SystemPorts::isBluetooth(info)};
        if (info.hasVendorIdentifier() && info.hasProductIdentifier())
            port.usbId = hex(info.vendorIdentifier()) + QLatin1Char(':') + hex(info.productIdentifier());
        ports << port;
    }
    return ports;
}

class PortDirectory::Worker : public QObject
{
    Q_OBJECT

public:
    explicit Worker(Lister lister) : lister_(std::move(lister)) {}
    void list() { emit listed(lister_()); }

signals:
    void listed(const PortDescriptions &);

private:
    Lister lister_;
};

PortDirectory::PortDirectory(Lister lister, QObject *parent)
    : QObject(parent), thread_(new QThread), worker_(new Worker(lister ? std::move(lister) : &systemPorts))
{
    qRegisterMetaType<PortDescriptions>();
    thread_->setObjectName(QStringLiteral("port directory"));
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
    connect(worker_, &Worker::listed, this, [this](const PortDescriptions &ports) {
        if (--pending_ == 0)
            emit listed(ports);
    });
    thread_->start();
}

// A list being taken (seconds, on Windows, for a Bluetooth port) is not waited for: the thread
// ends once it is done, and deletes itself and its worker.
PortDirectory::~PortDirectory()
{
    thread_->quit();
}

void PortDirectory::refresh()
{
    ++pending_;
    QMetaObject::invokeMethod(worker_, &Worker::list, Qt::QueuedConnection);
}

#include "PortDirectory.moc"
