#include "PortDirectory.h"

#include "DeviceText.h"
#include "SystemPorts.h"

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
    PortDescriptions ports;
    for (const SystemPorts::Port &port : SystemPorts::ports())
        ports << PortDescription{port.name, port.description, port.usbIds(), port.bluetooth};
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
