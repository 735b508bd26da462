/*
 * Serves the console page from a fixed table that maps request paths to Qt resources and content
 * types. A path outside the table gives none, which leaves the request to the caller, while a
 * listed file that cannot be opened is answered here with 404. A new page file needs an entry in
 * this table as well as in the resources.
 */
#include "PageFiles.h"

#include <QFile>
#include <QHash>

namespace pagefiles {

std::optional<HttpResponse> answer(const QString& path)
{
    // Built once, on the first call, which C++ guards against concurrent callers; afterwards it is
    // only read, so threads can share it without a lock.
    static const QHash<QString, std::pair<QString, QByteArray>> files{
        {QStringLiteral("/"), {QStringLiteral(":/web/index.html"), "text/html; charset=utf-8"}},
        {QStringLiteral("/index.html"), {QStringLiteral(":/web/index.html"), "text/html; charset=utf-8"}},
        {QStringLiteral("/app.js"), {QStringLiteral(":/web/app.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/api.js"), {QStringLiteral(":/web/api.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/live.js"), {QStringLiteral(":/web/live.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/vocabulary.js"),
         {QStringLiteral(":/web/vocabulary.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/status.js"), {QStringLiteral(":/web/status.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/recording.js"),
         {QStringLiteral(":/web/recording.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/editor.js"), {QStringLiteral(":/web/editor.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/tables.js"), {QStringLiteral(":/web/tables.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/records.js"),
         {QStringLiteral(":/web/records.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/emergency.js"),
         {QStringLiteral(":/web/emergency.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/style.css"), {QStringLiteral(":/web/style.css"), "text/css; charset=utf-8"}},
        {QStringLiteral("/favicon.svg"), {QStringLiteral(":/web/qcring.svg"), "image/svg+xml"}},
    };
    // The match is exact and case-sensitive: "/App.js" gives none.
    const auto it = files.constFind(path);
    if (it == files.constEnd())
        return std::nullopt;
    QFile file(it->first);
    if (!file.open(QIODevice::ReadOnly))
        return HttpResponse::error(404, QStringLiteral("没有这个地址。"));
    // The policy below also bars inline scripts and styles, because 'self' covers files alone:
    // page code has to live in a file of its own.
    HttpResponse response;
    response.contentType = it->second;
    response.body = file.readAll();
    // The page runs only its own files, talks only to this server and is never framed.
    response.headers
        << qMakePair(QByteArray("Content-Security-Policy"),
                     QByteArray("default-src 'self'; connect-src 'self' ws: wss:; frame-ancestors 'none'"))
        << qMakePair(QByteArray("X-Frame-Options"), QByteArray("DENY"));
    return response;
}

} // namespace pagefiles
