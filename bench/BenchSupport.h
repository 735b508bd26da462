#pragma once
// Small helpers of the benchmarks: percentiles and process figures from /proc.
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

inline double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // The added 0.5 rounds to the nearest rank: for 20 values, p50 gives 9.5 + 0.5 = index 10 and
    // p99 gives 19.31, cut to index 19, the maximum.
    const auto index = static_cast<qsizetype>(p / 100.0 * (values.size() - 1) + 0.5);
    return values.at(std::clamp<qsizetype>(index, 0, values.size() - 1));
}

inline void printStats(const char* label, const QList<double>& ms)
{
    std::printf("%-46s n=%-5lld p50=%8.2f ms  p99=%8.2f ms  max=%8.2f ms\n", label,
                static_cast<long long>(ms.size()), percentile(ms, 50), percentile(ms, 99),
                ms.isEmpty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
}

// CPU seconds (user + system) used so far by process `pid`.
inline double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QString text = QString::fromLatin1(stat.readAll());
    // The process name in parentheses may itself hold spaces or a ')', so splitting starts after
    // the last one. Index 0 is then the state, and 11 and 12 are the user and system clock ticks.
    const QStringList fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

// Resident memory of process `pid` in MiB.
inline double rssMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// What each open descriptor of process `pid` refers to ("socket:[123]", a path, ...).
inline QStringList openDescriptors(qint64 pid)
{
    QStringList targets;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        char target[512];
        const ssize_t n = readlink(QFile::encodeName(folder + u'/' + fd).constData(), target, sizeof target);
        targets << QString::fromLocal8Bit(target, n > 0 ? n : 0);
    }
    targets.sort();
    return targets;
}

// The names of the threads of process `pid`, sorted.
inline QStringList threadNames(qint64 pid)
{
    QStringList names;
    const QString folder = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::Dirs)) {
        QFile comm(folder + u'/' + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    names.sort();
    return names;
}
