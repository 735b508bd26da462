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
        if (programName(proc.filePath(entry)).compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}
