#pragma once

// The sub-commands of tarvelin-wifi-cli over the core: the link, the requests and their
// decoding. Results go to standard output, errors and progress to standard error.

#include <QString>

enum ExitCode {
    ExitOk = 0,
    ExitSomeFailed = 1, // provision: at least one device was not set up
    ExitUsage = 2,
    ExitNotFound = 3,
    ExitNoReply = 4,
    ExitNotSendable = 5,
    ExitMismatch = 6,
    ExitInterrupted = 130,
};

struct Options {
    QString port; // --port: that port alone is ever probed or written to
    bool json = false;
    bool showPassword = false;
    bool verify = true;
    QString networkName;
    QString password;
    int count = 0; // provision: 0 = until interrupted
    QString logPath;
};

// Set from the SIGINT and SIGTERM handlers; every wait and every step between two requests
// looks at it.
void requestInterrupt();
bool interrupted();

void printResult(const QString &line);
void printError(const QString &message);

// ExitNotSendable with a message when a text cannot travel whole: the password's own
// characters are never named.
int checkTexts(const QString &networkName, const QString &password);

int runFind(const Options &options);
int runRead(const Options &options);
int runWrite(const Options &options);
int runProvision(const Options &options);
// The serial ports and what the system knows of each; opens none of them.
int runPorts(const Options &options);
