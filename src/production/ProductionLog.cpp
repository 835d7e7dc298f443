#include "ProductionLog.h"

#include "DeviceText.h"
#include "FileSync.h"

#include <QFileInfo>
#include <QStringList>

// Why a line is either all there or the last one: it goes out in one write() on a file opened
// without Qt's buffer, so a process killed mid-line leaves only a prefix of that one line (the
// system writes a large write page by page and stops at a kill), never a mix of two lines; and
// append() returns only once the line is synced, so a device reported done has its line on the
// disk. A killed run's partial line stays in the file: it is evidence, and cutting it off would
// take a rewrite that can itself be killed. open() ends it with a line end instead.

const QByteArray ProductionLog::header = QByteArrayLiteral("time,port,mac_id,result\n");

namespace {

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

QByteArray ProductionLog::line(const Entry &entry)
{
    using DeviceText::csvField;
    const QDateTime time = entry.time.isValid() ? entry.time : QDateTime::currentDateTimeUtc();
    const QStringList fields{csvField(time.toUTC().toString(Qt::ISODate)), csvField(entry.port),
                             csvField(DeviceText::shown(entry.macId)), csvField(entry.result)};
    return fields.join(QLatin1Char(',')).toUtf8() + '\n';
}

bool ProductionLog::open(const QString &path, QString *error)
{
    file_.close();
    needsLineEnd_ = false;
    if (path.isEmpty())
        return fail(error, QStringLiteral("no file name"));
    const bool created = !QFileInfo::exists(path);
    file_.setFileName(path);
    // Read as well: the end of what is there tells whether the last line was finished.
    if (!file_.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return fail(error, file_.errorString());

    QByteArray repair;
    if (file_.isSequential()) {
        repair = header; // a pipe or a terminal: nothing to look back at
    } else {
        const qint64 size = file_.size();
        // A file shorter than the header may be a header cut off by a kill: completed.
        const qint64 from = size <= header.size() ? 0 : size - 1;
        QByteArray tail;
        if (!file_.seek(from) || (tail = file_.read(size - from)).size() != size - from) {
            const QString reason = file_.errorString();
            file_.close();
            return fail(error, reason);
        }
        if (from == 0 && header.startsWith(tail))
            repair = header.mid(tail.size());
        else if (!tail.endsWith('\n'))
            repair = "\n";
    }
    if (!repair.isEmpty() && !writeSynced(repair, error)) {
        file_.close();
        return false;
    }
    QString reason;
    if (created && !FileSync::syncDirectory(QFileInfo(path).absolutePath(), &reason)) {
        file_.close();
        return fail(error, reason);
    }
    return true;
}

bool ProductionLog::append(const Entry &entry, QString *error)
{
    if (!file_.isOpen())
        return fail(error, QStringLiteral("the log is not open"));
    QByteArray bytes = line(entry);
    if (needsLineEnd_)
        bytes.prepend('\n');
    if (!writeSynced(bytes, error))
        return false;
    needsLineEnd_ = false;
    return true;
}

bool ProductionLog::writeSynced(const QByteArray &bytes, QString *error)
{
    const qint64 before = file_.size();
    // Where append mode only starts at the end (Windows), after another program's lines.
    if (!file_.isSequential())
        file_.seek(before);
    const qint64 written = file_.write(bytes);
    if (written != bytes.size()) {
        // The disk may have taken part of it (a full disk, a file size limit).
        if (written > 0 || file_.size() != before)
            needsLineEnd_ = true;
        const QString reason = file_.error() != QFileDevice::NoError ? file_.errorString()
                                                                     : QStringLiteral("only part of the line written");
        return fail(error, reason);
    }
    QString reason;
    if (!FileSync::sync(file_, &reason))
        return fail(error, QStringLiteral("cannot sync to the disk: ") + reason);
    return true;
}
