#include "ProcessCount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The program file's base name of one process: from the exe link when readable, else
// from comm (kernel threads and other users' processes may hide the link).
QString programName(const QString& procDir)
{
    QString target = QFile::symLinkTarget(procDir + QStringLiteral("/exe"));
    if (!target.isEmpty()) {
        if (target.endsWith(QStringLiteral(" (deleted)")))
            target.chop(10);
        return QFileInfo(target).fileName();
    }
    QFile comm(procDir + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromUtf8(comm.readAll()).trimmed();
    return {};
}

// A process that has ended but is not yet reaped (state Z or X) runs no more.
bool hasEnded(const QString& procDir)
{
    QFile stat(procDir + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    const char state = close >= 0 && close + 2 < text.size() ? text.at(close + 2) : 'X';
    return state == 'Z' || state == 'X' || state == 'x';
}

} // namespace

int countProcessesNamed(const QString& name, const QString& procRoot)
{
    QDir proc(procRoot);
    int count = 0;
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString dir = proc.filePath(entry);
        if (programName(dir).compare(name, Qt::CaseInsensitive) == 0 && !hasEnded(dir))
            ++count;
    }
    return count;
}
