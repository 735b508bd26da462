#include "WebAnswers.h"

#include <QJsonDocument>

namespace webanswers {

HttpResponse badRequest(const QString& why)
{
    return HttpResponse::error(400, why);
}

HttpResponse answerTo(const OperationResult& result, const HttpResponse& done)
{
    switch (result.kind()) {
    case OperationResult::Kind::Done:
        if (result.message().isEmpty())
            return done;
        return HttpResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("warning"), result.message()}}));
    case OperationResult::Kind::Refused:
        return HttpResponse::error(409, result.message());
    case OperationResult::Kind::Invalid:
        return HttpResponse::error(400, result.message());
    case OperationResult::Kind::Failed:
        return HttpResponse::error(500, result.message());
    }
    return HttpResponse::error(500, result.message());
}

HttpResponse withRevision(const QJsonArray& shown, const QString& revision)
{
    HttpResponse response = HttpResponse::json(QJsonDocument(shown));
    response.headers << qMakePair(QByteArray("ETag"), '"' + revision.toLatin1() + '"');
    return response;
}

HttpResponse answerToSave(const OperationResult& result, const TableSave& outcome, const QString& what,
                          QJsonObject answer)
{
    if (result.kind() == OperationResult::Kind::Invalid ||
        (result.kind() == OperationResult::Kind::Refused && outcome.kind != TableSave::Kind::Conflict))
        return answerTo(result);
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
    answer.insert(QStringLiteral("revision"), outcome.revision);
    return HttpResponse::json(QJsonDocument(answer));
}

} // namespace webanswers
