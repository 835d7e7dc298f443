#pragma once

// The diagnosis of the serial ports: for each one, why the device is or is not found there, with
// the evidence and what to do, in the words of the person who must act. It writes nothing to a
// port but the probe frame, and only to ports it may probe (USB serial ports, and those named).
// What the system says (rights, locks, other programs, drivers) is read through SystemCheck,
// whose roots tests point into a fake tree.

#include "Exchange.h"
#include "Reason.h"
#include "SystemPorts.h"

#include <QStringList>
#include <QVector>

#include <functional>

namespace Doctor {

struct Finding {
    QString port;
    Reason verdict = Reason::Silent; // isVerdict()
    QString detail;                  // the evidence, in English
    QString hint;                    // what to do, in English
    QString macId;                   // Ok: the device's
};

struct Environment {
    SystemPorts::Roots roots;
    std::function<SystemPorts::Ports()> listPorts; // default: SystemPorts::ports(roots)
    int timeoutMs = 100;                           // the wait for a reply's first byte
    std::function<bool()> interrupted;             // ends the examination early
    PortOpener open;                               // default: openSerialPort() with lineSettings()
};

// Examines the `named` ports, or with none every port the system lists, all at once. Blocks the
// calling thread, running its events, until every port has its verdict; call it off any window's
// thread. One finding per port, in the order named or listed.
QVector<Finding> examine(const Environment &environment, const QStringList &named = {});

} // namespace Doctor
