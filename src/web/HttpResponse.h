#pragma once
// An HTTP/1.1 response of the web console: status, content type, extra headers, body.
#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>

struct HttpResponse
{
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static HttpResponse json(const QJsonDocument& document, int status = 200);
    static HttpResponse ok();                                      // {"ok": true}
    static HttpResponse error(int status, const QString& message); // {"error": message}
};
