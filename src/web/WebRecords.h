#pragma once
// The bell records as the web console reads them: a day's as JSON, any range as a CSV file
// for a spreadsheet. Any thread.
#include "model/BellRecord.h"

#include <QByteArray>
#include <QJsonArray>
#include <QVector>

namespace webrecords {

// Records as {due, caller, what, amplifier, switchOnSent, answered, sound, latenessMs,
// noSound, stopped, outcome, output}; a time not reached is null.
QJsonArray encode(const QVector<BellRecord>& records);

// The CSV file's text: a header line, then a line per record, in UTF-8 with a byte order mark.
QByteArray csv(const QVector<BellRecord>& records);

} // namespace webrecords
