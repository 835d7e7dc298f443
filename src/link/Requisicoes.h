#pragma once

// The tool's three requests to the device and the decoding of their replies, shared by the
// window's controller and the command-line tool. Each request is one frame through the link,
// which re-scans the ports before it, and one exchange; an empty reply means no answer.

#include "Config_Setup.h"

#include <QString>

namespace Requisicoes {

ByteList readSettings(Software_Comunicacao &link);
ByteList readMacId(Software_Comunicacao &link);
// Name and password as the credential payload carries them: each cut after 40 characters.
ByteList writeSettings(Software_Comunicacao &link, const QString &networkName, const QString &password);

// What the device is told to join: the Wi-Fi network's name and password.
struct Credentials {
    QString networkName;
    QString password;
};

// The values of a settings reply and of a MAC-ID reply, without tracing them: the name at reply
// indices 3 to 42, the password at 43 to 82, the MAC ID at 3 to 10, each as its characters.
Credentials settingsOf(const ByteList &reply);
QString macIdOf(const ByteList &reply);

// A non-empty reply to the settings read. The trace gets "RX:" with the reply's size (the line
// its exchange has just written, so it shows twice), the name's bytes and the name; never the
// password. A reply of one to three bytes gives two empty texts.
Credentials decodeSettings(const ByteList &reply);

// A non-empty reply to the MAC-ID read: the characters at indices 3 to 10 as they stand, no
// hexadecimal digits or separators made from them. The trace gets their bytes and the MAC ID,
// unless the reply carries another command: bytes that do not answer the request may be the
// late end of a settings reply, which holds the password, and are traced by their size only.
QString decodeMacId(const ByteList &reply);

} // namespace Requisicoes
