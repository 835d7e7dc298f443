#pragma once

// Getting what was written to a file onto the disk, where POSIX and Windows differ. One
// implementation per platform.

#include <QString>

class QFile;

namespace FileSync {

// Forces the file's written data onto the disk (fsync, FlushFileBuffers) and returns once it
// is there. A file that cannot be synced because it is no regular file (a terminal, a pipe,
// /dev/null) counts as synced. On failure, the reason goes to *error.
bool sync(QFile &file, QString *error);

// Makes the entry of a file just created in this directory durable, so that the file itself
// survives a power loss and not only its data.
bool syncDirectory(const QString &directory, QString *error);

} // namespace FileSync
