/*
 * Finds the body limit and the JSON flag of a request by looking its path up in one of two fixed
 * tables, chosen by the method.
 */
#include "BodyLimits.h"

#include <QHash>

namespace bodylimits {

HttpServer::BodyRule forRoute(const QByteArray& method, const QString& path)
{
    // Built on the first call, which C++ guards against concurrent callers, and only read
    // afterwards.
    static const QHash<QString, HttpServer::BodyRule> posted{
        {QStringLiteral("/api/login"), {kLoginBytes, true}},
        {QStringLiteral("/api/bell"), {kActionBytes, true}},
        {QStringLiteral("/api/timetable/running"), {kActionBytes, true}},
        {QStringLiteral("/api/override"), {kActionBytes, true}},
        {QStringLiteral("/api/amplifier"), {kActionBytes, true}},
        {QStringLiteral("/api/volume"), {kActionBytes, true}},
        {QStringLiteral("/api/recording/play"), {kActionBytes, true}},
        {QStringLiteral("/api/emergency"), {kActionBytes, true}},
        {QStringLiteral("/api/speak"), {kSpeechBytes, true}},
    };
    static const QHash<QString, HttpServer::BodyRule> put{
        {QStringLiteral("/api/timetable"), {kTableBytes, true}},
        {QStringLiteral("/api/calendar"), {kTableBytes, true}},
        {QStringLiteral("/api/stations"), {kTableBytes, true}},
    };
    // A GET, or a POST to a path not in its table, gets this rule: at most 4096 bytes, not parsed
    // as JSON.
    const HttpServer::BodyRule unread{kUnreadBytes, false};
    if (method == "POST")
        return posted.value(path, unread);
    if (method == "PUT")
        return put.value(path, unread);
    return unread;
}

} // namespace bodylimits
