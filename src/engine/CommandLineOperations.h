#pragma once
// The operations the command line runs on a program folder: in a process of its own, beside
// the running bell system or without it, so on the stores themselves rather than through
// Operations; each still runs through its row of the table (a caller the row serves), the
// store's check and its write, and logs the same one line under qcring.operations (the
// command line's tools send that category to the folder's qcring.log: commandline::startTool).
#include "engine/Caller.h"
#include "engine/OperationResult.h"
#include "model/CalendarStore.h"

class ProgramFolder;

namespace commandlineoperations {

// A calendar save over the revision the command line read (its import's preview): invalid for a
// calendar that fails the store's check, refused when the calendar changed meanwhile (`outcome`
// then holds the calendar in the store), failed when it could not be written.
OperationResult saveCalendarOver(const ProgramFolder& folder, const QString& revision,
                                 const QVector<CalendarDay>& days, const Caller& caller,
                                 CalendarStore::Outcome* outcome = nullptr);
// The web console's password hash and the metrics token's digest, written to Set.ini at once.
OperationResult setWebPasswordHash(const ProgramFolder& folder, const QString& hash, const Caller& caller);
OperationResult setMetricsTokenDigest(const ProgramFolder& folder, const QString& digest,
                                      const Caller& caller);

} // namespace commandlineoperations
