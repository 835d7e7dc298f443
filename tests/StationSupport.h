#pragma once

// The station window's environment over emulated ports, for its tests and its benchmark: the
// ports given are the system's list, each described as an emulated USB adapter; what it
// remembers goes to `settings`; no sound.

#include "PortDirectory.h"
#include "StationOptions.h"
#include "StationWindow.h"

#include <QStringList>

inline StationEnvironment emulatedStation(const QStringList &ports, QSettings *settings)
{
    StationEnvironment environment;
    environment.systemPorts = [ports] { return ports; };
    environment.describePorts = [ports] {
        PortDescriptions described;
        for (const QString &port : ports)
            described << PortDescription{port, QStringLiteral("Emulated device"), QStringLiteral("0403:6001")};
        return described;
    };
    environment.settings = settings;
    environment.beep = [] {};
    environment.batchEndSound = [] {};
    return environment;
}

// What a technician fills in for a run on line 3, logged to `logPath`.
inline StationOptions lineThree(const QString &logPath)
{
    StationOptions options;
    options.networkName = QStringLiteral("Linha 3");
    options.hasNetworkName = true;
    options.password = QStringLiteral("segredo1");
    options.hasPassword = true;
    options.logPath = logPath;
    return options;
}
