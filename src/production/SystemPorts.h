#pragma once

// The system's serial ports as the production engine probes them. A port that the system
// describes as a Bluetooth link ("Standard Serial over Bluetooth link" on Windows) is left out:
// opening one makes the system call the paired device, which takes seconds and may reach a phone
// or a printer nearby. Such ports are probed only when named.

#include <QSerialPortInfo>
#include <QStringList>

namespace SystemPorts {

bool isBluetooth(const QSerialPortInfo &info);

struct List {
    QStringList probed;    // in the system's order
    QStringList bluetooth; // left out
};
// Takes the system's list: may block, so the engine calls it off the thread that drives the ports.
List list();

} // namespace SystemPorts
