// ports: every serial port the system lists, with what it knows of each (description, maker,
// USB vendor and product IDs, serial number), so that a technician can tell which port is the
// device's. Nothing is opened: the system's own list is all there is to it.

#include "Commands.h"

#include "DeviceText.h"
#include "SystemPorts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>

namespace {

// USB IDs as four hexadecimal digits, as lsusb and the Windows device manager show them.
QString usbId(quint16 id)
{
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonObject portObject(const QSerialPortInfo &info)
{
    return {
        {QStringLiteral("port"), info.portName()},
        {QStringLiteral("location"), info.systemLocation()},
        {QStringLiteral("description"), textOrNull(info.description())},
        {QStringLiteral("manufacturer"), textOrNull(info.manufacturer())},
        {QStringLiteral("vendor_id"), info.hasVendorIdentifier() ? usbId(info.vendorIdentifier()) : QJsonValue()},
        {QStringLiteral("product_id"), info.hasProductIdentifier() ? usbId(info.productIdentifier()) : QJsonValue()},
        {QStringLiteral("serial_number"), textOrNull(info.serialNumber())},
        {QStringLiteral("bluetooth"), SystemPorts::isBluetooth(info)}};
}

// One line a port: its name, then what is known, the system's texts escaped and quoted.
QString portLine(const QSerialPortInfo &info)
{
    const auto quoted
        = [](const QString &text) { return QLatin1Char('"') + DeviceText::shown(text) + QLatin1Char('"'); };
    QStringList known;
    if (!info.description().isEmpty())
        known << QStringLiteral("description ") + quoted(info.description());
    if (!info.manufacturer().isEmpty())
        known << QStringLiteral("manufacturer ") + quoted(info.manufacturer());
    if (info.hasVendorIdentifier() && info.hasProductIdentifier())
        known << QStringLiteral("USB ID %1:%2").arg(usbId(info.vendorIdentifier()), usbId(info.productIdentifier()));
    else if (info.hasVendorIdentifier())
        known << QStringLiteral("USB vendor ID ") + usbId(info.vendorIdentifier());
    else if (info.hasProductIdentifier())
        known << QStringLiteral("USB product ID ") + usbId(info.productIdentifier());
    if (!info.serialNumber().isEmpty())
        known << QStringLiteral("serial number ") + quoted(info.serialNumber());
    if (SystemPorts::isBluetooth(info))
        known << QStringLiteral("Bluetooth link: probed only when named with --port");
    return DeviceText::shown(info.portName()) + QStringLiteral(": ")
        + (known.isEmpty() ? QStringLiteral("nothing more known") : known.join(QLatin1String(", ")));
}

} // namespace

// No port at all is reported as "not found" (3), on standard error; the JSON is then an empty
// list, still a document a script can read.
int runPorts(const Options &options)
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    if (options.json) {
        QJsonArray list;
        for (const QSerialPortInfo &info : ports)
            list.append(portObject(info));
        printResult(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    } else {
        for (const QSerialPortInfo &info : ports)
            printResult(portLine(info));
    }
    if (ports.isEmpty()) {
        printError(QStringLiteral("the system lists no serial port"));
        return ExitNotFound;
    }
    return ExitOk;
}
