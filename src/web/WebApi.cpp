#include "WebApi.h"

#include "engine/AmplifierSwitch.h"
#include "engine/BellRecorder.h"
#include "engine/Emergency.h"
#include "engine/Operations.h"
#include "model/BellFolder.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "model/StationsStore.h"
#include "model/Timetable.h"
#include "model/TimetableStore.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/LogFile.h"
#include "web/Metrics.h"
#include "web/WebTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QTimer>

namespace {

HttpResponse badRequest(const QString& why)
{
    return HttpResponse::error(400, why);
}

// The answer to an operation: done, or refused with its message (`status`).
HttpResponse answerTo(const Operations::Refusal& refusal, int status)
{
    return refusal ? HttpResponse::error(status, *refusal) : HttpResponse::ok();
}

// `shown` (the table, perhaps with remarks) tagged with the revision of the table in force.
HttpResponse withRevision(const QJsonArray& shown, const QString& revision)
{
    HttpResponse response = HttpResponse::json(QJsonDocument(shown));
    response.headers << qMakePair(QByteArray("ETag"), '"' + revision.toLatin1() + '"');
    return response;
}

// The refusal of a save of `what` that names no revision to save over: an editor saving a
// table it never loaded would silently undo whatever the table holds.
std::optional<HttpResponse> refuseUnloaded(const WebRequest& request, const QString& what)
{
    if (!request.header("if-match").isEmpty())
        return std::nullopt;
    return HttpResponse::error(428, QStringLiteral("请先载入%1再保存（请求缺少 If-Match）。").arg(what));
}

// The revision a save names (If-Match: "<revision>"); anything else, "*" included, names
// none that a table has.
QString editedRevision(const WebRequest& request)
{
    const QByteArray asked = request.header("if-match");
    if (asked.size() < 2 || !asked.startsWith('"') || !asked.endsWith('"'))
        return {};
    return QString::fromLatin1(asked.mid(1, asked.size() - 2));
}

// A save's answer: the stored table's new revision; 409 with the revision the store holds
// when the table was changed since the editor loaded it (from another browser, the desktop,
// the command line or another program); 500 when the store could not be written (the
// reason is logged by the operation).
HttpResponse answerToSave(const TableSave& outcome, const QString& what, QJsonObject answer = {})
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
    answer.insert(QStringLiteral("revision"), outcome.revision);
    return HttpResponse::json(QJsonDocument(answer));
}

} // namespace

WebApi::WebApi(Operations& operations, RefusalLog& refusals, QObject* parent)
    : QObject(parent), m_operations(operations), m_access(operations, refusals), m_status(operations)
{}

const QList<WebApi::Route>& WebApi::routes()
{
    using S = jsonbody::Shape;
    constexpr bool reads = false;
    constexpr bool changes = true;
    static const QList<Route> table{
        {"POST", QStringLiteral("/api/logout"), changes, S::None, &WebApi::logout},
        {"GET", QStringLiteral("/api/status"), reads, S::None, &WebApi::getStatus},
        {"GET", QStringLiteral("/api/bells"), reads, S::None, &WebApi::getBells},
        {"POST", QStringLiteral("/api/bell"), changes, S::Object, &WebApi::ringBell},
        {"POST", QStringLiteral("/api/timetable/running"), changes, S::Object, &WebApi::setRunning},
        {"POST", QStringLiteral("/api/override"), changes, S::Object, &WebApi::setOverride},
        {"POST", QStringLiteral("/api/amplifier"), changes, S::Object, &WebApi::setAmplifier},
        {"POST", QStringLiteral("/api/volume"), changes, S::Object, &WebApi::setVolume},
        {"POST", QStringLiteral("/api/stop"), changes, S::None, &WebApi::stop},
        {"POST", QStringLiteral("/api/music"), changes, S::None, &WebApi::playMusic},
        {"POST", QStringLiteral("/api/radio"), changes, S::None, &WebApi::playRadio},
        {"POST", QStringLiteral("/api/speak"), changes, S::Object, &WebApi::speak},
        {"POST", QStringLiteral("/api/recording"), changes, S::None, &WebApi::uploadRecording},
        {"POST", QStringLiteral("/api/recording/play"), changes, S::Object, &WebApi::playRecording},
        {"GET", QStringLiteral("/api/timetable"), reads, S::None, &WebApi::getTimetable},
        {"PUT", QStringLiteral("/api/timetable"), changes, S::Array, &WebApi::putTimetable},
        {"GET", QStringLiteral("/api/calendar"), reads, S::None, &WebApi::getCalendar},
        {"PUT", QStringLiteral("/api/calendar"), changes, S::Array, &WebApi::putCalendar},
        {"GET", QStringLiteral("/api/stations"), reads, S::None, &WebApi::getStations},
        {"PUT", QStringLiteral("/api/stations"), changes, S::Array, &WebApi::putStations},
        {"GET", QStringLiteral("/api/log"), reads, S::None, &WebApi::getLog},
        {"GET", QStringLiteral("/api/records"), reads, S::None, &WebApi::getRecords},
        {"GET", QStringLiteral("/api/emergency/sounds"), reads, S::None, &WebApi::getEmergencySounds},
        {"POST", QStringLiteral("/api/emergency"), changes, S::Object, &WebApi::startEmergency},
        {"POST", QStringLiteral("/api/emergency/end"), changes, S::None, &WebApi::endEmergency},
        {"GET", QStringLiteral("/api/records.csv"), reads, S::None, &WebApi::getRecordsCsv},
    };
    return table;
}

bool WebApi::isUpload(const QByteArray& method, const QString& path)
{
    return method == "POST" && path == QStringLiteral("/api/recording");
}

HttpServer::UploadTarget WebApi::uploadTarget(const WebRequest& head)
{
    HttpServer::UploadTarget target;
    target.refusal = m_access.refuseLiveOrUpload(head);
    if (target.refusal)
        return target;
    // A new file beside the recording, renamed over it only once whole.
    const QFileInfo recording(m_operations.folder().recordingFile());
    QTemporaryFile file(
        recording.dir().filePath(recording.completeBaseName() + QStringLiteral("-XXXXXX.part")));
    file.setAutoRemove(false);
    if (!file.open()) {
        target.refusal = HttpResponse::error(500, QStringLiteral("无法写入录音：%1").arg(file.errorString()));
        return target;
    }
    target.file = file.fileName();
    target.limit = qint64(m_operations.settings().recordingLimitMb()) * 1024 * 1024;
    return target;
}

void WebApi::handle(const WebRequest& request, const Respond& respond)
{
    // The monitoring server's own gate: its token and 远程允许, no session.
    if (request.path == QStringLiteral("/metrics"))
        return respond(
            request.method == "GET"
                ? metrics::answer(m_operations, request, m_access.metricsTries(), m_access.refusals())
                : HttpResponse::error(405, QStringLiteral("不支持这种请求方法。")));
    if (const std::optional<HttpResponse> unset = m_access.refuseWithoutPassword(request.path))
        return respond(*unset);
    if (request.method == "GET")
        if (std::optional<HttpResponse> file = pageFile(request.path))
            return respond(*file);
    if (request.method == "POST" && request.path == QStringLiteral("/api/login"))
        return m_access.login(request, respond);

    bool pathKnown = false;
    for (const Route& route : routes()) {
        if (route.path != request.path)
            continue;
        pathKnown = true;
        if (route.method != request.method)
            continue;
        if (const std::optional<HttpResponse> refusal = m_access.refuse(request, route.changesState))
            return respond(*refusal);
        HttpResponse bodyRefusal;
        const std::optional<QJsonValue> body = jsonbody::shaped(request.json, route.body, &bodyRefusal);
        if (!body)
            return respond(bodyRefusal);
        const Caller caller = Caller::web(request.peer);
        return (this->*route.action)(Call{request, *body, caller, respond});
    }
    if (pathKnown)
        return respond(HttpResponse::error(405, QStringLiteral("不支持这种请求方法。")));
    // A stranger learns nothing about which API addresses exist.
    if (request.path.startsWith(QStringLiteral("/api/")))
        if (const std::optional<HttpResponse> refusal = m_access.refuse(request, false))
            return respond(*refusal);
    respond(HttpResponse::error(404, QStringLiteral("没有这个地址。")));
}

std::optional<HttpResponse> WebApi::pageFile(const QString& path)
{
    static const QHash<QString, std::pair<QString, QByteArray>> files{
        {QStringLiteral("/"), {QStringLiteral(":/web/index.html"), "text/html; charset=utf-8"}},
        {QStringLiteral("/index.html"), {QStringLiteral(":/web/index.html"), "text/html; charset=utf-8"}},
        {QStringLiteral("/app.js"), {QStringLiteral(":/web/app.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/style.css"), {QStringLiteral(":/web/style.css"), "text/css; charset=utf-8"}},
        {QStringLiteral("/favicon.svg"), {QStringLiteral(":/web/qcring.svg"), "image/svg+xml"}},
    };
    const auto it = files.constFind(path);
    if (it == files.constEnd())
        return std::nullopt;
    QFile file(it->first);
    if (!file.open(QIODevice::ReadOnly))
        return HttpResponse::error(404, QStringLiteral("没有这个地址。"));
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

void WebApi::logout(const Call& call)
{
    call.respond(m_access.logout(call.request));
}

void WebApi::getStatus(const Call& call)
{
    call.respond(HttpResponse::json(QJsonDocument(m_status.status())));
}

void WebApi::getBells(const Call& call)
{
    call.respond(HttpResponse::json(QJsonDocument(QJsonArray::fromStringList(m_operations.bellNames()))));
}

void WebApi::afterAmplifierAnswer(char command, const std::function<void(bool answered)>& done)
{
    auto* wait = new QObject(this);
    auto finish = [wait, done](bool answered) {
        if (wait->property("finished").toBool())
            return;
        wait->setProperty("finished", true);
        wait->deleteLater();
        done(answered);
    };
    connect(&m_operations.amplifier(), &AmplifierSwitch::switched, wait, [finish, command](bool on) {
        if (on == (command == 'B'))
            finish(true);
    });
    connect(&m_operations.amplifier(), &AmplifierSwitch::unanswered, wait,
            [finish, command](char unanswered) {
                if (unanswered == command)
                    finish(false);
            });
    QTimer::singleShot(kAmplifierWaitMs, wait, [finish] { finish(false); });
}

void WebApi::ringBell(const Call& call)
{
    const QString name = call.object().value(QStringLiteral("name")).toString();
    if (!bells::isPlainName(name))
        return call.respond(badRequest(QStringLiteral("铃声名称无效。")));
    // The bell plays at once; the answer waits for the amplifier, so the page can say when the
    // bell plays into an amplifier that is off.
    auto answered = std::make_shared<std::optional<bool>>();
    afterAmplifierAnswer('B', [respond = call.respond, answered](bool on) {
        if (*answered == std::optional<bool>(false))
            return; // refused: already answered
        respond(on ? HttpResponse::ok()
                   : HttpResponse::json(QJsonDocument(QJsonObject{
                         {QStringLiteral("warning"),
                          QStringLiteral("铃声已播放，但功放控制器没有应答：功放可能没有打开。")}})));
    });
    if (const Operations::Refusal refusal = m_operations.ringBell(name, call.caller)) {
        *answered = false;
        return call.respond(HttpResponse::error(404, *refusal));
    }
}

void WebApi::setRunning(const Call& call)
{
    const QJsonValue running = call.object().value(QStringLiteral("running"));
    if (!running.isBool())
        return call.respond(badRequest(QStringLiteral("running 应为 true 或 false。")));
    m_operations.setTimetableRunning(running.toBool(), call.caller);
    // Answered once Set.ini holds it (written off this thread); the timetable runs or stops
    // either way, so a write that fails is a warning, not a refusal.
    const QString iniFile = m_operations.settings().iniFile();
    m_operations.settings().whenWritten(this, [respond = call.respond, iniFile](const QString& failure) {
        if (failure.isEmpty())
            return respond(HttpResponse::ok());
        respond(HttpResponse::json(QJsonDocument(QJsonObject{
            {QStringLiteral("warning"),
             QStringLiteral(
                 "无法写入 "
                 "%1（%2）：已在本次运行中生效，磁盘有空间后会自动写入；写入之前重启会恢复原来的打铃状态。")
                 .arg(iniFile, failure)}})));
    });
}

void WebApi::setOverride(const Call& call)
{
    if (call.object().value(QStringLiteral("weekday")).isNull()) {
        m_operations.cancelWeekdayOverride(call.caller);
        return call.respond(HttpResponse::ok());
    }
    const std::optional<int> day =
        jsonbody::intField(call.object(), QStringLiteral("weekday"), 0, weekdays::kCount - 1);
    if (!day)
        return call.respond(badRequest(QStringLiteral("weekday 应为 0（周日）到 6（周六）或 null。")));
    m_operations.overrideWeekday(static_cast<Weekday>(*day), call.caller);
    call.respond(HttpResponse::ok());
}

void WebApi::setAmplifier(const Call& call)
{
    const QJsonValue on = call.object().value(QStringLiteral("on"));
    if (!on.isBool())
        return call.respond(badRequest(QStringLiteral("on 应为 true 或 false。")));
    const bool switchOn = on.toBool();
    if (!switchOn)
        if (const Operations::Refusal held = m_operations.refusedWhileEmergency())
            return call.respond(HttpResponse::error(409, *held));
    afterAmplifierAnswer(switchOn ? 'B' : 'A', [respond = call.respond, switchOn](bool answered) {
        if (answered)
            return respond(HttpResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("on"), switchOn}})));
        respond(HttpResponse::error(
            502, QStringLiteral("功放控制器没有应答：请检查功放控制器的电源、串口线和“系统设置”中的串口。")));
    });
    m_operations.switchAmplifier(switchOn, call.caller);
}

void WebApi::setVolume(const Call& call)
{
    const QJsonObject body = call.object();
    if (body.contains(QStringLiteral("muted"))) {
        const QJsonValue muted = body.value(QStringLiteral("muted"));
        if (!muted.isBool())
            return call.respond(badRequest(QStringLiteral("muted 应为 true 或 false。")));
        return call.respond(answerTo(m_operations.setMuted(muted.toBool(), call.caller), 409));
    }
    const std::optional<int> volume = jsonbody::intField(body, QStringLiteral("volume"), 0, 100);
    if (!volume)
        return call.respond(badRequest(QStringLiteral("volume 应为 0 到 100 的整数。")));
    m_operations.setVolume(*volume, call.caller);
    call.respond(HttpResponse::ok());
}

void WebApi::stop(const Call& call)
{
    call.respond(answerTo(m_operations.stop(call.caller), 409));
}

void WebApi::playMusic(const Call& call)
{
    call.respond(answerTo(m_operations.playMusic(call.caller), 409));
}

void WebApi::playRadio(const Call& call)
{
    call.respond(answerTo(m_operations.playRadio(call.caller), 409));
}

void WebApi::speak(const Call& call)
{
    const QString text = call.object().value(QStringLiteral("text")).toString().trimmed();
    const std::optional<int> count =
        jsonbody::intField(call.object(), QStringLiteral("count"), 1, Operations::kMaxRepeat);
    if (text.isEmpty() || !count)
        return call.respond(badRequest(
            QStringLiteral("请填写要播报的文字，次数为 1 到 %1 次。").arg(Operations::kMaxRepeat)));
    call.respond(answerTo(m_operations.speak(text, *count, call.caller), 400));
}

void WebApi::uploadRecording(const Call& call)
{
    const QString upload = call.request.bodyFile;
    if (!call.request.bodyFailure.isEmpty()) {
        QFile::remove(upload);
        return call.respond(HttpResponse::error(
            500, m_operations.recordingNotWritten(call.request.bodyFailure, call.caller)));
    }
    if (upload.isEmpty() || QFileInfo(upload).size() == 0) {
        if (!upload.isEmpty())
            QFile::remove(upload);
        return call.respond(badRequest(QStringLiteral("请求内容应为录音文件。")));
    }
    m_operations.storeRecording(
        upload, call.caller, this,
        [respond = call.respond](const Operations::Refusal& refusal) { respond(answerTo(refusal, 500)); });
}

void WebApi::playRecording(const Call& call)
{
    const std::optional<int> count =
        jsonbody::intField(call.object(), QStringLiteral("count"), 1, Operations::kMaxRepeat);
    if (!count)
        return call.respond(
            badRequest(QStringLiteral("播放次数应为 1 到 %1 次。").arg(Operations::kMaxRepeat)));
    call.respond(answerTo(m_operations.playRecording(*count, call.caller), 404));
}

void WebApi::getTimetable(const Call& call)
{
    const Timetable& timetable = m_operations.timetable();
    const QJsonArray table = webtables::encode(timetable);
    QJsonArray shown;
    for (const QJsonValue& value : table) {
        QJsonObject row = value.toObject();
        const QString action = row.value(QStringLiteral("action")).toString();
        if (const std::optional<QString> why =
                rowActions::whySilent(action, m_operations.folder().bellFolder()))
            row.insert(QStringLiteral("warning"), *why);
        shown.append(row);
    }
    // A row whose time the load could not read says so where it stands.
    for (const Timetable::UnreadRow& unread : timetable.unreadRows()) {
        QJsonObject row = shown.at(unread.number - 1).toObject();
        row.insert(QStringLiteral("unread"),
                   QStringLiteral("sys.mdb 里这一行的时间 %1 无法读取，这一行不会响：请改正时间或删除这一行")
                       .arg(unread.storedTime));
        shown.replace(unread.number - 1, row);
    }
    call.respond(withRevision(shown, webtables::revisionOf(timetable)));
}

void WebApi::putTimetable(const Call& call)
{
    const QString what = QStringLiteral("作息表");
    if (std::optional<HttpResponse> unloaded = refuseUnloaded(call.request, what))
        return call.respond(*unloaded);
    QString refusal;
    const std::optional<QList<EditedRow>> rows = webtables::timetableRows(call.body.toArray(), &refusal);
    if (!rows)
        return call.respond(badRequest(refusal));
    if (const std::optional<QString> invalid = TimetableStore::checkRows(*rows))
        return call.respond(badRequest(*invalid));
    QJsonArray warnings;
    for (int i = 0; i < rows->size(); ++i)
        if (const std::optional<QString> why =
                rowActions::whySilent(rows->at(i).action, m_operations.folder().bellFolder()))
            warnings.append(QJsonObject{{QStringLiteral("row"), i}, {QStringLiteral("text"), *why}});
    QString backupFailure;
    const TableSave outcome =
        m_operations.saveTimetableOver(editedRevision(call.request), *rows, call.caller, &backupFailure);
    QJsonObject answer{{QStringLiteral("warnings"), warnings}};
    if (!backupFailure.isEmpty())
        answer.insert(QStringLiteral("backupFailure"), backupFailure);
    call.respond(answerToSave(outcome, what, answer));
}

void WebApi::getCalendar(const Call& call)
{
    call.respond(withRevision(webtables::encode(m_operations.calendar()),
                              webtables::revisionOf(m_operations.calendar())));
}

void WebApi::putCalendar(const Call& call)
{
    const QString what = QStringLiteral("校历");
    if (std::optional<HttpResponse> unloaded = refuseUnloaded(call.request, what))
        return call.respond(*unloaded);
    QString refusal;
    const std::optional<QVector<CalendarDay>> days = webtables::calendarDays(call.body.toArray(), &refusal);
    if (!days)
        return call.respond(badRequest(refusal));
    if (const std::optional<QString> invalid = CalendarStore::check(*days))
        return call.respond(badRequest(*invalid));
    call.respond(
        answerToSave(m_operations.saveCalendarOver(editedRevision(call.request), *days, call.caller), what));
}

void WebApi::getStations(const Call& call)
{
    call.respond(withRevision(webtables::encode(m_operations.stations()),
                              webtables::revisionOf(m_operations.stations())));
}

void WebApi::putStations(const Call& call)
{
    const QString what = QStringLiteral("电台表");
    if (std::optional<HttpResponse> unloaded = refuseUnloaded(call.request, what))
        return call.respond(*unloaded);
    QString refusal;
    const std::optional<QVector<Stations::Station>> stations =
        webtables::stationList(call.body.toArray(), &refusal);
    if (!stations)
        return call.respond(badRequest(refusal));
    if (const std::optional<QString> invalid = StationsStore::check(*stations))
        return call.respond(badRequest(*invalid));
    call.respond(answerToSave(
        m_operations.saveStationsOver(editedRevision(call.request), *stations, call.caller), what));
}

namespace {

// The last `wanted` of qcring's own lines in the log `path`, oldest first: the media library's
// messages and Qt's own are for the journal. Read back from the end a block at a time, so a
// request costs about what it shows, not the file's size; at most kMaxRead bytes.
QJsonArray lastOwnLogLines(const QString& path, int wanted)
{
    constexpr qint64 kBlock = 16 * 1024;
    constexpr qint64 kMaxRead = 256 * 1024;
    QFile file(path);
    QList<QJsonObject> newestFirst;
    if (file.open(QIODevice::ReadOnly)) {
        const qint64 end = file.size();
        qint64 at = end;
        QByteArray carried; // a line whose start lies in the block before
        while (at > 0 && end - at < kMaxRead && newestFirst.size() < wanted) {
            const qint64 from = std::max<qint64>(0, at - kBlock);
            file.seek(from);
            QList<QByteArray> lines = (file.read(at - from) + carried).split('\n');
            at = from;
            carried = at > 0 ? lines.takeFirst() : QByteArray(); // cut in the middle
            for (qsizetype i = lines.size() - 1; i >= 0 && newestFirst.size() < wanted; --i) {
                const std::optional<LogLine> line = parseLogLine(QString::fromUtf8(lines.at(i)));
                if (!line || !line->category.startsWith(QStringLiteral("qcring.")) ||
                    line->text.startsWith(QStringLiteral("mpv:")))
                    continue;
                newestFirst << QJsonObject{{QStringLiteral("time"), line->time},
                                           {QStringLiteral("level"), line->level},
                                           {QStringLiteral("text"), line->text}};
            }
        }
    }
    QJsonArray shown;
    for (qsizetype i = newestFirst.size() - 1; i >= 0; --i)
        shown << newestFirst.at(i);
    return shown;
}

} // namespace

void WebApi::getLog(const Call& call)
{
    bool ok = false;
    int lines = call.request.query.queryItemValue(QStringLiteral("lines")).toInt(&ok);
    if (!ok || lines <= 0)
        lines = 100;
    lines = std::min(lines, kMaxLogLines);
    call.respond(HttpResponse::json(QJsonDocument(lastOwnLogLines(m_operations.folder().logFile(), lines))));
}

namespace {

QJsonObject recordJson(const BellRecord& r)
{
    const auto time = [](const QDateTime& t) {
        return t.isValid() ? QJsonValue(t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))) : QJsonValue();
    };
    return QJsonObject{
        {QStringLiteral("due"), time(r.due)},
        {QStringLiteral("caller"), r.caller},
        {QStringLiteral("what"), r.what},
        {QStringLiteral("amplifier"), BellRecord::amplifierText(r.amplifier)},
        {QStringLiteral("switchOnSent"), time(r.switchOnSentAt)},
        {QStringLiteral("answered"), time(r.answeredAt)},
        {QStringLiteral("sound"), time(r.soundAt)},
        {QStringLiteral("latenessMs"), r.latenessMs ? QJsonValue(double(*r.latenessMs)) : QJsonValue()},
        {QStringLiteral("noSound"), r.noSound},
        {QStringLiteral("stopped"), time(r.stoppedAt)},
        {QStringLiteral("outcome"), BellRecord::outcomeText(r.outcome)},
        {QStringLiteral("output"), r.output}};
}

HttpResponse recordsJson(const QVector<BellRecord>& records)
{
    QJsonArray list;
    for (const BellRecord& r : records)
        list.append(recordJson(r));
    return HttpResponse::json(QJsonDocument(list));
}

std::optional<QDate> dateParameter(const QUrlQuery& query, const QString& name, const QDate& otherwise)
{
    const QString text = query.queryItemValue(name);
    if (text.isEmpty())
        return otherwise;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

const QString kRecordsUnreadable = QStringLiteral("无法读取打铃记录。");

} // namespace

void WebApi::getRecords(const Call& call)
{
    const QDate today = m_operations.clock().now().date();
    const std::optional<QDate> date = dateParameter(call.request.query, QStringLiteral("date"), today);
    if (!date)
        return call.respond(HttpResponse::error(400, QStringLiteral("日期应写成 2026-09-01 这样。")));
    if (*date == today)
        return call.respond(recordsJson(m_operations.recorder().today()));
    m_operations.recorder().find(
        *date, *date, this, [respond = call.respond](const QVector<BellRecord>& records, bool ok) {
            respond(ok ? recordsJson(records) : HttpResponse::error(500, kRecordsUnreadable));
        });
}

void WebApi::getRecordsCsv(const Call& call)
{
    const QDate today = m_operations.clock().now().date();
    const std::optional<QDate> from = dateParameter(call.request.query, QStringLiteral("from"), today);
    const std::optional<QDate> to =
        from ? dateParameter(call.request.query, QStringLiteral("to"), *from) : std::nullopt;
    if (!from || !to || *to < *from || from->daysTo(*to) >= kMaxRecordDays)
        return call.respond(HttpResponse::error(
            400, QStringLiteral("请给出起止日期（如 from=2026-09-01&to=2026-09-30），最多 %1 天。")
                     .arg(kMaxRecordDays)));
    const QByteArray name = QStringLiteral("records-%1-%2.csv")
                                .arg(from->toString(Qt::ISODate), to->toString(Qt::ISODate))
                                .toLatin1();
    m_operations.recorder().find(
        *from, *to, this, [respond = call.respond, name](const QVector<BellRecord>& records, bool ok) {
            if (!ok)
                return respond(HttpResponse::error(500, kRecordsUnreadable));
            HttpResponse response;
            response.contentType = "text/csv; charset=utf-8";
            // The byte order mark lets a spreadsheet read the Chinese names as UTF-8.
            QString text = QChar(0xFEFF) + BellRecord::csvHeader() + QStringLiteral("\r\n");
            for (const BellRecord& r : records)
                text += r.csvLine() + QStringLiteral("\r\n");
            response.body = text.toUtf8();
            response.headers << qMakePair(QByteArray("Content-Disposition"),
                                          "attachment; filename=\"" + name + '"');
            respond(response);
        });
}

void WebApi::getEmergencySounds(const Call& call)
{
    call.respond(
        HttpResponse::json(QJsonDocument(QJsonArray::fromStringList(m_operations.emergency().sounds()))));
}

void WebApi::startEmergency(const Call& call)
{
    const QJsonObject body = call.object();
    const std::optional<EmergencyState::Mode> mode =
        EmergencyState::modeFrom(body.value(QStringLiteral("mode")).toString());
    const QJsonValue sound = body.value(QStringLiteral("sound"));
    const QJsonValue message = body.value(QStringLiteral("message")); // optional
    if (!mode || !sound.isString() || !(message.isUndefined() || message.isNull() || message.isString()))
        return call.respond(badRequest(QStringLiteral("需要 mode（emergency 或 drill）和 sound。")));
    call.respond(
        answerTo(m_operations.startEmergency(*mode, sound.toString(), call.caller, message.toString()), 409));
}

void WebApi::endEmergency(const Call& call)
{
    call.respond(answerTo(m_operations.endEmergency(call.caller), 409));
}
