#pragma once
// The administrator's log: every message of the program goes to stderr (the journal when
// run as a service) and to a size-capped file in the program folder, rotated as
// qcring.log, qcring.log.1 .. qcring.log.<keep>. One message is one line: the control
// characters of its text are written as escapes (\n, \r, \xNN; a tab stays), so no text
// that reaches the log (a calendar note, a station address, a peer's request) can start a
// line of its own, and no line is longer than kMaxLogLineBytes. A category or a peer that
// writes faster than LogBudget allows (a flood from the network) has its further lines left
// out and counted, so it cannot rotate the rest away. Any thread.
#include "LogBudget.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// The longest line written, its newline included: a longer message is cut on a character's
// boundary and ends with " [… cut, N bytes in all]", so the budget's lines bound its bytes.
inline constexpr qsizetype kMaxLogLineBytes = 2048;

// While one lives, the lines its thread logs are paced as `voice`'s lines (see LogBudget):
// the operations name who asked around the line that says so. Scopes nest.
class LogVoiceScope
{
public:
    explicit LogVoiceScope(LogVoice voice);
    ~LogVoiceScope();
    Q_DISABLE_COPY_MOVE(LogVoiceScope)

private:
    LogVoice m_outer;
};

// Installs the message handler writing to `path`; a second call moves the log to its path.
void installLogFile(const QString& path, qint64 maxBytes = 1024 * 1024, int keep = 3);

// Appends one line to the log file `path` as the handler writes it (another process's log: the
// command line's operations go to the running system's log); false when it could not.
bool appendLogLine(const QString& path, const char* level, const char* category, const QString& message);

// One line of the log as the handler writes it: "2026-12-15 08:00:00.123 info qcring.audio: text".
struct LogLine
{
    QString time;  // to the second: "2026-12-15 08:00:00"
    QString level; // debug, info, warning, critical, fatal
    QString category;
    QString text;
};
// The parts of `line`, or nullopt for a line of another shape.
std::optional<LogLine> parseLogLine(const QString& line);
