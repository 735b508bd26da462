/*
 * Turns each Qt message into one timestamped line for stderr and a size-capped file, and splits
 * such lines into their parts again. installLogFile fills the single static LogFile, points g_log
 * at it and only then installs handler, which uses g_log unchecked. handler works under the mutex,
 * which guards file, limits and budget together: it asks the budget, formats, rotates if needed,
 * then writes. parseLogLine expects the layout of formatLine, so the two must change together.
 */
#include "LogFile.h"

#include "LogBudget.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

struct LogFile
{
    QMutex mutex;
    QFile file;
    qint64 maxBytes = 0;
    int keep = 0;
    LogBudget budget;

    // Moves the oldest files first, because QFile::rename does not overwrite: with keep 3, ".3" is
    // removed, ".2" becomes ".3", ".1" becomes ".2" and the live file ".1". The caller holds the
    // mutex.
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

QByteArray formatLine(const char* level, const char* category, const QString& text)
{
    // The four-argument arg() fills the places in one pass, so a "%1" inside the text stays as it
    // is.
    return QStringLiteral("%1 %2 %3: %4\n")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
             QString::fromLatin1(level), QString::fromLatin1(category), text)
        .toUtf8();
}

qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Indexed by QtMsgType, where QtInfoMsg is 4 and so comes after fatal.
    static const char* const levels[] = {"debug", "warning", "critical", "fatal", "info"};
    const char* category = context.category ? context.category : "default";
    QMutexLocker lock(&g_log->mutex); // installed before the handler, never removed
    const bool critical = type == QtCriticalMsg || type == QtFatalMsg;
    const LogBudget::Verdict verdict = g_log->budget.take(category, monotonicMs(), critical);
    if (verdict.write) {
        QByteArray lines;
        if (verdict.leftOutBefore > 0)
            lines = formatLine("warning", category,
                               QStringLiteral("%1 lines left out: more than %2 a minute")
                                   .arg(verdict.leftOutBefore)
                                   .arg(LogBudget::kPerMinute));
        lines += formatLine(levels[type], category, oneLine(message));
        std::fwrite(lines.constData(), 1, static_cast<size_t>(lines.size()), stderr);
        if (g_log->file.isOpen()) {
            // Counts the new bytes too: at a cap of 1000, a file of 950 and 80 new bytes make
            // 1030, so it rotates first.
            if (g_log->file.size() + lines.size() > g_log->maxBytes)
                g_log->rotate();
            g_log->file.write(lines);
            g_log->file.flush();
        }
    }
    // Comes after the flush, so the fatal line has left QFile's buffer before the process ends.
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
    // At least 1, since rotate always moves the live file to ".1".
    log.keep = std::max(1, keep);
    if (!log.file.open(QIODevice::WriteOnly | QIODevice::Append))
        std::fprintf(stderr, "qcring: cannot write the log file %s\n", qPrintable(path));
    g_log = &log;
    lock.unlock();
    qInstallMessageHandler(handler);
}

std::optional<LogLine> parseLogLine(const QString& line)
{
    // The category ends at the first colon, so "info qcring.audio: a: b" gives the text "a: b".
    // Milliseconds must be present but are dropped.
    static const QRegularExpression shape(
        QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\.\d{3} (\w+) ([^ :]+): (.*)$)"));
    const QRegularExpressionMatch match = shape.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return LogLine{match.captured(1), match.captured(2), match.captured(3), match.captured(4)};
}
