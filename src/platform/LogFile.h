#pragma once
// The administrator's log: every message of the program goes to stderr (the journal when
// run as a service) and to a size-capped file in the program folder, rotated as
// qcring.log, qcring.log.1 .. qcring.log.<keep>. One message is one line: the control
// characters of its text are written as escapes (\n, \r, \xNN; a tab stays), so no text
// that reaches the log (a calendar note, a station address, a peer's request) can start a
// line of its own. Any thread.
#include <QString>

// Installs the message handler writing to `path`; a second call moves the log to its path.
void installLogFile(const QString& path, qint64 maxBytes = 1024 * 1024, int keep = 3);
