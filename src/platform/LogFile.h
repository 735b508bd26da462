#pragma once
// The administrator's log: every message of the program goes to stderr (the journal when
// run as a service) and to a size-capped file in the program folder, rotated as
// qcring.log, qcring.log.1 .. qcring.log.<keep>. Any thread.
#include <QString>

void installLogFile(const QString& path, qint64 maxBytes = 1024 * 1024, int keep = 3);
