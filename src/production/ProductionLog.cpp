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
    if (!repairTail(&repair, error)) {
        file_.close();
        return false;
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
    if (needsLineEnd_) {
        QByteArray repair;
        if (!repairTail(&repair, error))
            return false;
        bytes.prepend(repair);
    }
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

bool ProductionLog::repairTail(QByteArray *repair, QString *error)
{
    repair->clear();
    if (file_.isSequential()) {
        *repair = header; // a pipe or a terminal: nothing to look back at
        return true;
    }
    const qint64 size = file_.size();
    // The last line, as far back as a line can reach (a longer tail is no line of this log).
    const qint64 from = qMax<qint64>(0, size - qint64(64) * 1024);
    QByteArray tail;
    if (!file_.seek(from) || (tail = file_.read(size - from)).size() != size - from)
        return fail(error, file_.errorString());
    // A file shorter than the header may be a header cut off by a kill: completed.
    if (from == 0 && tail.size() <= header.size() && header.startsWith(tail)) {
        *repair = header.mid(tail.size());
        return true;
    }
    if (tail.isEmpty() || tail.endsWith('\n'))
        return true;
    // Inside quotes a line end is part of the field: the cut line's open quote is closed first.
    const QByteArray last = tail.mid(tail.lastIndexOf('\n') + 1);
    if (last.count('"') % 2 != 0)
        *repair = "\"";
    *repair += '\n';
    return true;
}

QString ProductionLog::macIdKey(const QString &macId)
{
    return DeviceText::csvField(DeviceText::shown(macId));
}

QStringList ProductionLog::rawFields(const QByteArray &line)
{
    QStringList fields;
    QByteArray field;
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted) {
            fields << QString::fromUtf8(field);
            field.clear();
            continue;
        }
        field += c;
    }
    fields << QString::fromUtf8(field);
    return fields;
}

bool ProductionLog::setUpDevices(const QString &path, QSet<QString> *keys, QString *error)
{
    keys->clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, file.errorString());
    const QString ok = DeviceText::csvField(QStringLiteral("ok"));
    const QString notVerified = DeviceText::csvField(QStringLiteral("sent, not verified"));
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        // Only whole lines count: a cut last line may hold "o" of "ok".
        if (!line.endsWith('\n'))
            break;
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        const QStringList fields = rawFields(line);
        if (fields.size() == 4 && (fields[3] == ok || fields[3] == notVerified))
            keys->insert(fields[2]);
    }
    if (file.error() != QFileDevice::NoError)
        return fail(error, file.errorString());
    return true;
}
