/*
 * Turns each Qt message into one escaped, length-limited line and writes it to stderr and to a
 * file rotated by size. The handler holds one mutex from formatting to flush, so the budget, the
 * file and its rotation are used by one thread at a time. A thread-local voice, set by the scope
 * class, tells the budget whose line it is. installLogFile has to run first, as it sets the object
 * the handler uses; parseLogLine takes the same line shape apart again.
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
#include <utility>

namespace {

struct LogFile
{
    QMutex mutex;
    QFile file;
    qint64 maxBytes = 0;
    int keep = 0;
    LogBudget budget;

    // Renames from the oldest down, because QFile::rename does not overwrite: with keep 3, .3 is
    // removed, .2 becomes .3, .1 becomes .2 and the live file .1. The caller holds the mutex.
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
thread_local LogVoice t_voice; // set by LogVoiceScope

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
    QByteArray line =
        QStringLiteral("%1 %2 %3: %4")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                 QString::fromLatin1(level), QString::fromLatin1(category), text)
            .toUtf8();
    // The cut leaves room for marker and newline: a 5000-byte line has a 29-byte marker, so at
    // most 2018 bytes are kept, and 2018 + 29 + 1 gives 2048.
    if (line.size() + 1 > kMaxLogLineBytes) {
        const QByteArray marker = " [… cut, " + QByteArray::number(line.size()) + " bytes in all]";
        qsizetype kept = kMaxLogLineBytes - 1 - marker.size();
        while (kept > 0 && (static_cast<uchar>(line.at(kept)) & 0xC0) == 0x80) // inside a character
            --kept;
        line = line.left(kept) + marker;
    }
    return line + '\n';
}

// "N lines left out: more than 120 lines or 16 KB a minute", after the peer's name for a
// peer's lines.
QByteArray leftOutLine(const char* category, const QByteArray& whose, qint64 count)
{
    const QString lines = QStringLiteral("%1 lines left out: more than %2 lines or %3 KB a minute")
                              .arg(QString::number(count), QString::number(LogBudget::kPerMinute),
                                   QString::number(LogBudget::kBytesPerMinute / 1024));
    return formatLine("warning", category,
                      whose.isEmpty() ? lines
                                      : oneLine(QString::fromUtf8(whose)) + QStringLiteral(": ") + lines);
}

// A steady clock, so setting the system time neither refills the buckets nor holds them back.
qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Indexed by QtMsgType, whose values run debug, warning, critical, fatal, info.
    static const char* const levels[] = {"debug", "warning", "critical", "fatal", "info"};
    const char* category = context.category ? context.category : "default";
    QMutexLocker lock(&g_log->mutex); // installed before the handler, never removed
    const bool critical = type == QtCriticalMsg || type == QtFatalMsg;
    // Formatted before the budget is asked, which charges the bytes left after escaping and
    // cutting.
    const QByteArray line = formatLine(levels[type], category, oneLine(message));
    const LogBudget::Verdict verdict =
        g_log->budget.take(category, monotonicMs(), critical, t_voice, line.size());
    if (verdict.write) {
        QByteArray lines;
        if (verdict.settledLeftOut > 0)
            lines += leftOutLine(category, verdict.settledPeer, verdict.settledLeftOut);
        if (verdict.leftOutBefore > 0)
            lines += leftOutLine(category, verdict.leftOutOf, verdict.leftOutBefore);
        lines += line;
        std::fwrite(lines.constData(), 1, static_cast<size_t>(lines.size()), stderr);
        if (g_log->file.isOpen()) {
            // Checked before writing, counts included, so the counts and their line land in the
            // same file.
            if (g_log->file.size() + lines.size() > g_log->maxBytes)
                g_log->rotate();
            g_log->file.write(lines);
            g_log->file.flush();
        }
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

// Keeps the voice in force outside, which the destructor puts back; nested scopes therefore have
// to end in reverse order, on the thread that began them.
LogVoiceScope::LogVoiceScope(LogVoice voice) : m_outer(std::exchange(t_voice, std::move(voice))) {}

LogVoiceScope::~LogVoiceScope()
{
    t_voice = std::move(m_outer);
}

void installLogFile(const QString& path, qint64 maxBytes, int keep)
{
    static LogFile log;
    QMutexLocker lock(&log.mutex);
    log.file.close();
    log.file.setFileName(path);
    log.maxBytes = maxBytes;
    // With at least one old file kept, rotation has .1 to move the live file to.
    log.keep = std::max(1, keep);
    if (!log.file.open(QIODevice::WriteOnly | QIODevice::Append))
        std::fprintf(stderr, "qcring: cannot write the log file %s\n", qPrintable(path));
    // Set before the handler is installed, as the handler uses it without a null check.
    g_log = &log;
    lock.unlock();
    qInstallMessageHandler(handler);
}

std::optional<LogLine> parseLogLine(const QString& line)
{
    // The category ends at the first colon, so "qcring.audio: a: b" gives the text "a: b"; the
    // milliseconds are matched but dropped.
    static const QRegularExpression shape(
        QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\.\d{3} (\w+) ([^ :]+): (.*)$)"));
    const QRegularExpressionMatch match = shape.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return LogLine{match.captured(1), match.captured(2), match.captured(3), match.captured(4)};
}
