#include "LogFile.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>

namespace {

struct LogFile
{
    QMutex mutex;
    QFile file;
    qint64 maxBytes = 0;
    int keep = 0;

    void rotate()
    {
        file.close();
        const QString base = file.fileName();
        QFile::remove(base + '.' + QString::number(keep));
        for (int i = keep - 1; i >= 1; --i)
            QFile::rename(base + '.' + QString::number(i), base + '.' + QString::number(i + 1));
        QFile::rename(base, base + QStringLiteral(".1"));
        file.open(QIODevice::WriteOnly | QIODevice::Append);
    }
};

LogFile* g_log = nullptr;

bool isEscaped(char16_t c)
{
    return (c < 0x20 && c != u'\t') || c == 0x7F;
}

// The message as one line: '\n' and '\r' as "\\n" and "\\r", the other C0 controls and DEL
// as "\\xNN"; a tab stays.
QString oneLine(const QString& message)
{
    if (std::none_of(message.begin(), message.end(), [](QChar c) { return isEscaped(c.unicode()); }))
        return message;
    QString line;
    line.reserve(message.size() + 8);
    for (const QChar c : message) {
        if (c == u'\n')
            line += QLatin1String("\\n");
        else if (c == u'\r')
            line += QLatin1String("\\r");
        else if (isEscaped(c.unicode()))
            line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line;
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    static const char* const levels[] = {"debug", "warning", "critical", "fatal", "info"};
    const QByteArray line =
        QStringLiteral("%1 %2 %3: %4\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                 QString::fromLatin1(levels[type]),
                 QString::fromLatin1(context.category ? context.category : "default"), oneLine(message))
            .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    if (g_log) {
        QMutexLocker lock(&g_log->mutex);
        if (g_log->file.isOpen()) {
            if (g_log->file.size() + line.size() > g_log->maxBytes)
                g_log->rotate();
            g_log->file.write(line);
            g_log->file.flush();
        }
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void installLogFile(const QString& path, qint64 maxBytes, int keep)
{
    static LogFile log;
    QMutexLocker lock(&log.mutex);
    log.file.close();
    log.file.setFileName(path);
    log.maxBytes = maxBytes;
    log.keep = std::max(1, keep);
    if (!log.file.open(QIODevice::WriteOnly | QIODevice::Append))
        std::fprintf(stderr, "qcring: cannot write the log file %s\n", qPrintable(path));
    g_log = &log;
    lock.unlock();
    qInstallMessageHandler(handler);
}

std::optional<LogLine> parseLogLine(const QString& line)
{
    static const QRegularExpression shape(
        QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\.\d{3} (\w+) ([^ :]+): (.*)$)"));
    const QRegularExpressionMatch match = shape.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return LogLine{match.captured(1), match.captured(2), match.captured(3), match.captured(4)};
}
