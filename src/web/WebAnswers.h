#pragma once
// The web API's answers to what an operation did: done or refused, a table with its
// revision, a table's save. Any thread.
#include "engine/Operations.h"
#include "web/HttpResponse.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace webanswers {

HttpResponse badRequest(const QString& why);

// The answer to an operation: done, or refused with its message (`status`).
HttpResponse answerTo(const Operations::Refusal& refusal, int status);

// `shown` (the table, perhaps with remarks) tagged with the revision of the table in force.
HttpResponse withRevision(const QJsonArray& shown, const QString& revision);

// A save's answer: the stored table's new revision; 409 with the revision the store holds
// when the table was changed since the editor loaded it (from another browser, the desktop,
// the command line or another program); 500 when the store could not be written (the
// reason is logged by the operation).
HttpResponse answerToSave(const TableSave& outcome, const QString& what, QJsonObject answer = {});

} // namespace webanswers
