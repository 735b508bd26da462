/*
 * Builds JSON answers: ok and error wrap one field in an object and pass it to json, which writes
 * it compactly under the default content type.
 */
#include "HttpResponse.h"

#include <QJsonObject>

HttpResponse HttpResponse::json(const QJsonDocument& document, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = document.toJson(QJsonDocument::Compact);
    return r;
}

HttpResponse HttpResponse::ok()
{
    return json(QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}}));
}

HttpResponse HttpResponse::error(int status, const QString& message)
{
    return json(QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}), status);
}
