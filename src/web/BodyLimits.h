#pragma once
// How much each route of the web console may be sent, and which bodies are JSON: a request
// over its route's limit is refused (413) from its head, before a byte of its body is read,
// and a JSON body is parsed on the I/O thread, never on the UI thread. A login is a password:
// a few KB; an action a few fields; speech a long announcement; a table thousands of rows.
// Uploads have their own limit (录音上限MB). Any thread.
#include "web/HttpServer.h"

namespace bodylimits {

inline constexpr qint64 kLoginBytes = 4 * 1024;
inline constexpr qint64 kActionBytes = 4 * 1024;                 // a command's few fields
inline constexpr qint64 kSpeechBytes = 64 * 1024;                // text read aloud
inline constexpr qint64 kTableBytes = HttpServer::kMaxBodyBytes; // a timetable, calendar or station table
inline constexpr qint64 kUnreadBytes = 4 * 1024; // a route that reads no body (read past and dropped)

// The rule of `method` `path` (not an upload).
HttpServer::BodyRule forRoute(const QByteArray& method, const QString& path);

} // namespace bodylimits
