/*
 * Takes each web request through its checks to the one action that answers it. handle() deals
 * first with the metrics path, a missing password, the page files and the login, then walks the
 * route table, where a matching row must pass the access check and the body's shape check before
 * its action runs. An upload is recognised by isUpload() and given a file and a size limit by
 * uploadTarget(), which applies an access check of its own.
 */
#include "WebApi.h"

#include "engine/Operations.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "web/Metrics.h"
#include "web/PageFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// A route's action: `method` of the domain's `api`, which outlives the route table.
template <typename Api> std::function<void(const WebCall&)> on(Api& api, void (Api::*method)(const WebCall&))
{
    // The domain object is captured by reference and the member pointer by value, so copying a
    // route's action never copies the API object behind it.
    return [&api, method](const WebCall& call) { (api.*method)(call); };
}

} // namespace

// Members are built in the order the header declares them, not the order written here. m_session
// is given m_access and m_status, and routeTable() binds all five domain objects, so those have to
// stay declared before what uses them.
WebApi::WebApi(Operations& operations, RefusalLog& refusals, QObject* parent)
    : QObject(parent), m_operations(operations), m_access(operations, refusals), m_status(operations),
      m_session(m_access, m_status), m_playback(operations), m_tables(operations), m_records(operations),
      m_emergency(operations), m_routes(routeTable())
{}

// handle() compares paths for equality and takes the first row whose method matches too. Two rows
// may therefore share a path, as GET and PUT /api/timetable do, but a second row with the same
// method and path would never run.
QList<WebApi::Route> WebApi::routeTable()
{
    using S = jsonbody::Shape;
    // Names for the bare false and true in the rows; handle() passes the value on to the access
    // check, so a new route that alters anything has to say `changes`.
    constexpr bool reads = false;
    constexpr bool changes = true;
    return {
        {"POST", QStringLiteral("/api/logout"), changes, S::None, on(m_session, &SessionApi::logout)},
        {"GET", QStringLiteral("/api/status"), reads, S::None, on(m_session, &SessionApi::getStatus)},
        {"GET", QStringLiteral("/api/vocabulary"), reads, S::None, on(m_session, &SessionApi::getVocabulary)},
        {"GET", QStringLiteral("/api/bells"), reads, S::None, on(m_playback, &PlaybackApi::getBells)},
        {"POST", QStringLiteral("/api/bell"), changes, S::Object, on(m_playback, &PlaybackApi::ringBell)},
        {"POST", QStringLiteral("/api/timetable/running"), changes, S::Object,
         on(m_tables, &TablesApi::setRunning)},
        {"POST", QStringLiteral("/api/override"), changes, S::Object, on(m_tables, &TablesApi::setOverride)},
        {"POST", QStringLiteral("/api/amplifier"), changes, S::Object,
         on(m_playback, &PlaybackApi::setAmplifier)},
        {"POST", QStringLiteral("/api/volume"), changes, S::Object, on(m_playback, &PlaybackApi::setVolume)},
        {"POST", QStringLiteral("/api/stop"), changes, S::None, on(m_playback, &PlaybackApi::stop)},
        {"POST", QStringLiteral("/api/music"), changes, S::None, on(m_playback, &PlaybackApi::playMusic)},
        {"POST", QStringLiteral("/api/radio"), changes, S::None, on(m_playback, &PlaybackApi::playRadio)},
        {"POST", QStringLiteral("/api/speak"), changes, S::Object, on(m_playback, &PlaybackApi::speak)},
        {"POST", QStringLiteral("/api/recording"), changes, S::None,
         on(m_playback, &PlaybackApi::uploadRecording)},
        {"POST", QStringLiteral("/api/recording/play"), changes, S::Object,
         on(m_playback, &PlaybackApi::playRecording)},
        {"GET", QStringLiteral("/api/timetable"), reads, S::None, on(m_tables, &TablesApi::getTimetable)},
        {"PUT", QStringLiteral("/api/timetable"), changes, S::Array, on(m_tables, &TablesApi::putTimetable)},
        {"GET", QStringLiteral("/api/calendar"), reads, S::None, on(m_tables, &TablesApi::getCalendar)},
        {"PUT", QStringLiteral("/api/calendar"), changes, S::Array, on(m_tables, &TablesApi::putCalendar)},
        {"GET", QStringLiteral("/api/stations"), reads, S::None, on(m_tables, &TablesApi::getStations)},
        {"PUT", QStringLiteral("/api/stations"), changes, S::Array, on(m_tables, &TablesApi::putStations)},
        {"GET", QStringLiteral("/api/log"), reads, S::None, on(m_records, &RecordsApi::getLog)},
        {"GET", QStringLiteral("/api/records"), reads, S::None, on(m_records, &RecordsApi::getRecords)},
        {"GET", QStringLiteral("/api/emergency/sounds"), reads, S::None,
         on(m_emergency, &EmergencyApi::getEmergencySounds)},
        {"POST", QStringLiteral("/api/emergency"), changes, S::Object,
         on(m_emergency, &EmergencyApi::startEmergency)},
        {"POST", QStringLiteral("/api/emergency/end"), changes, S::None,
         on(m_emergency, &EmergencyApi::endEmergency)},
        {"GET", QStringLiteral("/api/records.csv"), reads, S::None,
         on(m_records, &RecordsApi::getRecordsCsv)},
    };
}

// Names the same method and path as the uploadRecording row in routeTable(), so the two have to be
// changed together.
bool WebApi::isUpload(const QByteArray& method, const QString& path)
{
    return method == "POST" && path == QStringLiteral("/api/recording");
}

HttpServer::UploadTarget WebApi::uploadTarget(const WebRequest& head)
{
    HttpServer::UploadTarget target;
    // Checked before the file is created, so a refused upload leaves nothing on the disk.
    target.refusal = m_access.refuseLiveOrUpload(head);
    if (target.refusal)
        return target;
    // A new file beside the recording, renamed over it only once whole.
    const QFileInfo recording(m_operations.folder().recordingFile());
    // The XXXXXX is replaced with random characters, so two uploads at once get separate files: a
    // recording talk.wav gives a name like talk-a1B2c3.part. Staying in the recording's folder
    // keeps the later rename within one directory, with no copying between drives.
    QTemporaryFile file(
        recording.dir().filePath(recording.completeBaseName() + QStringLiteral("-XXXXXX.part")));
    // `file` goes out of scope when this method returns and would take the file on disk with it;
    // the target hands the file on by name, so it has to stay.
    file.setAutoRemove(false);
    if (!file.open()) {
        target.refusal = HttpResponse::error(500, QStringLiteral("无法写入录音：%1").arg(file.errorString()));
        return target;
    }
    target.file = file.fileName();
    // Widened before multiplying, because 2048 MB is 2147483648 bytes, one more than a 32-bit int
    // can hold.
    target.limit = qint64(m_operations.settings().recordingLimitMb()) * 1024 * 1024;
    return target;
}

// Each way through ends in one call of `respond`, or hands `respond` to login() or to the route's
// action, which then owes the answer.
void WebApi::handle(const WebRequest& request, const Respond& respond)
{
    // The monitoring server's own gate: its token and 指标允许, no session.
    if (request.path == QStringLiteral("/metrics"))
        return respond(
            request.method == "GET"
                ? metrics::answer(m_operations, request, m_access.metricsTries(), m_access.refusals())
                : HttpResponse::error(405, QStringLiteral("不支持这种请求方法。")));
    if (const std::optional<HttpResponse> unset = m_access.refuseWithoutPassword(request.path))
        return respond(*unset);
    // Page files are served without a session check; a GET that names none of them falls through
    // to the routes.
    if (request.method == "GET")
        if (std::optional<HttpResponse> file = pagefiles::answer(request.path))
            return respond(*file);
    // Login stands ahead of the table because every row there goes through m_access.refuse()
    // first.
    if (request.method == "POST" && request.path == QStringLiteral("/api/login"))
        return m_access.login(request, respond);

    // Parts a known path asked with the wrong method (405) from an unknown one (404): DELETE on
    // /api/stop finds the path but no row for its method.
    bool pathKnown = false;
    for (const Route& route : m_routes) {
        if (route.path != request.path)
            continue;
        pathKnown = true;
        if (route.method != request.method)
            continue;
        // Access comes before the body's shape, so a caller who is not admitted hears that and
        // nothing about its JSON.
        if (const std::optional<HttpResponse> refusal = m_access.refuse(request, route.changesState))
            return respond(*refusal);
        HttpResponse bodyRefusal;
        const std::optional<QJsonValue> body = jsonbody::shaped(request.json, route.body, &bodyRefusal);
        if (!body)
            return respond(bodyRefusal);
        // The WebCall holds references to this local, to the request and to `respond`. An action
        // that answers after it has returned must copy what it still needs, since `caller` ends
        // with this call.
        const Caller caller = Caller::web(request.peer);
        return route.action(WebCall{request, *body, caller, respond});
    }
    if (pathKnown)
        return respond(HttpResponse::error(405, QStringLiteral("不支持这种请求方法。")));
    // A stranger learns nothing about which API addresses exist.
    if (request.path.startsWith(QStringLiteral("/api/")))
        if (const std::optional<HttpResponse> refusal = m_access.refuse(request, false))
            return respond(*refusal);
    respond(HttpResponse::error(404, QStringLiteral("没有这个地址。")));
}
