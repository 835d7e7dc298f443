// ports: every serial port the system lists, with what it knows of each (description, maker,
// USB vendor and product IDs, serial number), so that a technician can tell which port is the
// device's. Nothing is opened: the system's own list is all there is to it.

#include "Commands.h"

#include "DeviceText.h"
#include "SystemPorts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using SystemPorts::usbId;

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonObject portObject(const SystemPorts::Port &port)
{
    return {{QStringLiteral("port"), port.name},
            {QStringLiteral("location"), port.location},
            {QStringLiteral("description"), textOrNull(port.description)},
            {QStringLiteral("manufacturer"), textOrNull(port.manufacturer)},
            {QStringLiteral("vendor_id"), port.vendorId ? usbId(*port.vendorId) : QJsonValue()},
            {QStringLiteral("product_id"), port.productId ? usbId(*port.productId) : QJsonValue()},
            {QStringLiteral("serial_number"), textOrNull(port.serialNumber)},
            {QStringLiteral("bluetooth"), port.bluetooth}};
}

// One line a port: its name, then what is known, the system's texts escaped and quoted.
QString portLine(const SystemPorts::Port &port)
{
    const auto quoted
        = [](const QString &text) { return QLatin1Char('"') + DeviceText::shown(text) + QLatin1Char('"'); };
    QStringList known;
    if (!port.description.isEmpty())
        known << QStringLiteral("description ") + quoted(port.description);
    if (!port.manufacturer.isEmpty())
        known << QStringLiteral("manufacturer ") + quoted(port.manufacturer);
    if (!port.usbIds().isEmpty())
        known << QStringLiteral("USB ID ") + port.usbIds();
    else if (port.vendorId)
        known << QStringLiteral("USB vendor ID ") + usbId(*port.vendorId);
    else if (port.productId)
        known << QStringLiteral("USB product ID ") + usbId(*port.productId);
    if (!port.serialNumber.isEmpty())
        known << QStringLiteral("serial number ") + quoted(port.serialNumber);
    if (port.bluetooth)
        known << QStringLiteral("Bluetooth link: probed only when named with --port");
    return DeviceText::shown(port.name) + QStringLiteral(": ")
        + (known.isEmpty() ? QStringLiteral("nothing more known") : known.join(QLatin1String(", ")));
}

} // namespace

// No port at all is reported as "not found" (3), on standard error; the JSON is then an empty
// list, still a document a script can read.
int runPorts(const Options &options)
{
    const SystemPorts::Ports ports = SystemPorts::ports();
    if (options.json) {
        QJsonArray list;
        for (const SystemPorts::Port &port : ports)
            list.append(portObject(port));
        printResult(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    } else {
        for (const SystemPorts::Port &port : ports)
            printResult(portLine(port));
    }
    if (ports.isEmpty()) {
        printError(QStringLiteral("the system lists no serial port"));
        return ExitNotFound;
    }
    return ExitOk;
}
