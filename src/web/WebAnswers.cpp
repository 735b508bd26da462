/*
 * Turns the outcomes of operations into HTTP responses: a refusal or a failed write becomes an
 * error, success an OK or a JSON answer, and a table's revision travels as an ETag header when it
 * is read and as a `revision` field after a save.
 */
#include "WebAnswers.h"

#include <QJsonDocument>

namespace webanswers {

HttpResponse badRequest(const QString& why)
{
    return HttpResponse::error(400, why);
}

HttpResponse answerTo(const Operations::Refusal& refusal, int status)
{
    return refusal ? HttpResponse::error(status, *refusal) : HttpResponse::ok();
}

HttpResponse withRevision(const QJsonArray& shown, const QString& revision)
{
    HttpResponse response = HttpResponse::json(QJsonDocument(shown));
    // HTTP wants an entity tag in double quotes, so the revision abc goes out as "abc", quotes
    // included.
    response.headers << qMakePair(QByteArray("ETag"), '"' + revision.toLatin1() + '"');
    return response;
}

HttpResponse answerToSave(const TableSave& outcome, const QString& what, QJsonObject answer)
{
    switch (outcome.kind) {
    case TableSave::Kind::Saved:
        break;
    case TableSave::Kind::Conflict:
        return HttpResponse::json(
            QJsonDocument(
                QJsonObject{{QStringLiteral("error"),
                             QStringLiteral("%1已被其他人修改：请重新载入，或确认后仍然保存。").arg(what)},
                            {QStringLiteral("revision"), outcome.revision}}),
            409);
    case TableSave::Kind::Failed:
        return HttpResponse::error(500, outcome.failure);
    }
    // Only a saved table gets here, as the other two kinds return above; insert() replaces a
    // `revision` the given object already had.
    answer.insert(QStringLiteral("revision"), outcome.revision);
    return HttpResponse::json(QJsonDocument(answer));
}

} // namespace webanswers
