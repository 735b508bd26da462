#include "WebApi.h"

#include "engine/Engine.h"
#include "model/BellFolder.h"
#include "model/CalendarStore.h"
#include "model/StationsStore.h"
#include "model/Timetable.h"
#include "model/TimetableStore.h"
#include "platform/Log.h"
#include "platform/LogFile.h"
#include "platform/PasswordHash.h"
#include "platform/ThreadPriority.h"
#include "platform/TimeText.h"
#include "web/RefusalLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const QByteArray kCookie = "qcring_session";

const QString kCrossOrigin = QStringLiteral("请求来自其他网站，已拒绝。");
const QString kLogInFirst = QStringLiteral("请先登录。");

const QString kNoPassword = QStringLiteral(
    "网页控制台尚未设置密码：请在“系统设置”中设置网页控制台密码，或在命令行运行 qcring --set-web-password。");

HttpResponse badRequest(const QString& why)
{
    return HttpResponse::error(400, why);
}

// The JSON value of a request's body; none (with a 400 in *refusal) when it is no JSON.
std::optional<QJsonValue> jsonBody(const WebRequest& request, HttpResponse* refusal)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (document.isNull()) {
        *refusal = badRequest(QStringLiteral("请求内容不是有效的 JSON：%1").arg(error.errorString()));
        return std::nullopt;
    }
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

std::optional<QJsonObject> objectBody(const WebRequest& request, HttpResponse* refusal)
{
    const std::optional<QJsonValue> value = jsonBody(request, refusal);
    if (!value)
        return std::nullopt;
    if (!value->isObject()) {
        *refusal = badRequest(QStringLiteral("请求内容应为 JSON 对象。"));
        return std::nullopt;
    }
    return value->toObject();
}

std::optional<QJsonArray> arrayBody(const WebRequest& request, HttpResponse* refusal)
{
    const std::optional<QJsonValue> value = jsonBody(request, refusal);
    if (!value)
        return std::nullopt;
    if (!value->isArray()) {
        *refusal = badRequest(QStringLiteral("请求内容应为 JSON 数组。"));
        return std::nullopt;
    }
    return value->toArray();
}

// An integer field in [low, high]; none when missing, of another type or out of range.
std::optional<int> intField(const QJsonObject& object, const QString& key, int low, int high)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (d != static_cast<int>(d) || d < low || d > high)
        return std::nullopt;
    return static_cast<int>(d);
}

// A table's revision: the start of the SHA-1 of the JSON that GET answers, so a change made
// anywhere (the desktop editor, another browser, a calendar re-read from the store) changes it.
QString revisionOf(const QJsonArray& table)
{
    return QString::fromLatin1(QCryptographicHash::hash(QJsonDocument(table).toJson(QJsonDocument::Compact),
                                                        QCryptographicHash::Sha1)
                                   .toHex()
                                   .left(16));
}

// `shown` (the table, perhaps with remarks) tagged with the revision of `table`.
HttpResponse withRevision(const QJsonArray& shown, const QJsonArray& table)
{
    HttpResponse response = HttpResponse::json(QJsonDocument(shown));
    response.headers << qMakePair(QByteArray("ETag"), '"' + revisionOf(table).toLatin1() + '"');
    return response;
}

// Why a save of `what` edited from another revision than `table`'s is refused, or none when
// the request names the current one (If-Match: "<revision>"): an editor saving a table it
// loaded before someone else's save would silently undo that save.
std::optional<HttpResponse> refuseStale(const WebRequest& request, const QJsonArray& table,
                                        const QString& what)
{
    const QByteArray asked = request.header("if-match");
    if (asked.isEmpty())
        return HttpResponse::error(428, QStringLiteral("请先载入%1再保存（请求缺少 If-Match）。").arg(what));
    const QString current = revisionOf(table);
    if (asked == '"' + current.toLatin1() + '"')
        return std::nullopt;
    return HttpResponse::json(
        QJsonDocument(
            QJsonObject{{QStringLiteral("error"),
                         QStringLiteral("%1已被其他人修改：请重新载入，或确认后仍然保存。").arg(what)},
                        {QStringLiteral("revision"), current}}),
        409);
}

HttpResponse saved(const QJsonArray& table, QJsonObject answer = {})
{
    answer.insert(QStringLiteral("revision"), revisionOf(table));
    return HttpResponse::json(QJsonDocument(answer));
}

HttpResponse okWith(const QString& warning)
{
    if (warning.isEmpty())
        return HttpResponse::ok();
    return HttpResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("warning"), warning}}));
}

// What sounds now, and only that: a recording or speech takes over from the player, whose
// title otherwise stays on its last item after it stopped.
QJsonObject nowPlayingJson(const Engine& e)
{
    auto playing = [](const char* kind, const QString& title, double position, double duration, bool paused) {
        return QJsonObject{{QStringLiteral("kind"), QString::fromLatin1(kind)},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("position"), std::floor(position)},
                           {QStringLiteral("duration"), std::floor(duration)},
                           {QStringLiteral("paused"), paused}};
    };
    if (e.recordingPlayer.playState() == MediaPlayer::Playing)
        return playing("recording", QStringLiteral("录音"), e.recordingPlayer.currentPosition(),
                       e.recordingPlayer.duration(), false);
    if (e.speechOutput.playState() == MediaPlayer::Playing)
        return playing("speech", e.voice.spokenText(), 0, 0, false);
    const bool paused = e.player.transport() == Player::Transport::Paused;
    const char* kind = nullptr;
    switch (e.player.kind()) {
    case PlaybackKind::Bell:
        kind = "bell";
        break;
    case PlaybackKind::Music:
        kind = "music";
        break;
    case PlaybackKind::Radio:
        kind = "radio";
        break;
    case PlaybackKind::None:
        break;
    }
    if (!kind || !(paused || e.player.transport() == Player::Transport::Playing))
        return playing("none", QString(), 0, 0, false);
    return playing(kind, e.player.nowPlaying(), e.player.positionSeconds(), e.player.lengthSeconds(), paused);
}

QJsonValue calendarJson(const std::optional<CalendarDay>& day)
{
    if (!day)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("arrangement"), day->arrangement.text()},
                       {QStringLiteral("note"), day->note}};
}

} // namespace

WebApi::WebApi(Engine& engine, RefusalLog& refusals, QObject* parent)
    : QObject(parent), m_engine(engine), m_refusals(refusals), m_sessions(engine.clock)
{
    m_checks.setMaxThreadCount(1);
}

const QList<WebApi::Route>& WebApi::routes()
{
    static const QList<Route> table{
        {"POST", QStringLiteral("/api/logout"), &WebApi::logout},
        {"GET", QStringLiteral("/api/status"), &WebApi::getStatus},
        {"GET", QStringLiteral("/api/bells"), &WebApi::getBells},
        {"POST", QStringLiteral("/api/bell"), nullptr, &WebApi::ringBell},
        {"POST", QStringLiteral("/api/timetable/running"), &WebApi::setRunning},
        {"POST", QStringLiteral("/api/override"), &WebApi::setOverride},
        {"POST", QStringLiteral("/api/amplifier"), nullptr, &WebApi::setAmplifier},
        {"POST", QStringLiteral("/api/volume"), &WebApi::setVolume},
        {"POST", QStringLiteral("/api/stop"), &WebApi::stop},
        {"POST", QStringLiteral("/api/music"), &WebApi::playMusic},
        {"POST", QStringLiteral("/api/radio"), &WebApi::playRadio},
        {"POST", QStringLiteral("/api/speak"), &WebApi::speak},
        {"POST", QStringLiteral("/api/recording"), &WebApi::uploadRecording},
        {"POST", QStringLiteral("/api/recording/play"), &WebApi::playRecording},
        {"GET", QStringLiteral("/api/timetable"), &WebApi::getTimetable},
        {"PUT", QStringLiteral("/api/timetable"), &WebApi::putTimetable},
        {"GET", QStringLiteral("/api/calendar"), &WebApi::getCalendar},
        {"PUT", QStringLiteral("/api/calendar"), &WebApi::putCalendar},
        {"GET", QStringLiteral("/api/stations"), &WebApi::getStations},
        {"PUT", QStringLiteral("/api/stations"), &WebApi::putStations},
        {"GET", QStringLiteral("/api/log"), &WebApi::getLog},
    };
    return table;
}

bool WebApi::isUpload(const QByteArray& method, const QString& path)
{
    return method == "POST" && path == QStringLiteral("/api/recording");
}

QByteArray WebApi::sessionToken(const WebRequest& request)
{
    for (const QByteArray& cookie : request.header("cookie").split(';')) {
        const QByteArray pair = cookie.trimmed();
        if (pair.startsWith(kCookie + '='))
            return pair.mid(kCookie.size() + 1);
    }
    return {};
}

bool WebApi::hasSession(const WebRequest& request)
{
    const QByteArray token = sessionToken(request);
    return !token.isEmpty() && m_sessions.touch(token);
}

bool WebApi::isSameOrigin(const WebRequest& request)
{
    const QByteArray origin = request.header("origin");
    if (origin.isEmpty())
        return true; // scripts and curl send none; the session still has to be valid
    return origin == (request.secure ? "https://" : "http://") + request.header("host");
}

QString WebApi::currentPassword()
{
    const QString password = m_engine.settings.webPasswordHash();
    if (m_sessionsPassword == password)
        return password;
    if (m_sessionsPassword) {
        qCInfo(lcNet) << "web: the password changed; every session ends";
        m_sessions.closeAll();
        emit sessionsEnded({});
    }
    m_sessionsPassword = password;
    return password;
}

bool WebApi::isSessionLive(const QByteArray& token)
{
    currentPassword();
    return m_sessions.isLive(token);
}

std::optional<HttpResponse> WebApi::refuseLive(const WebRequest& request)
{
    if (currentPassword().isEmpty())
        return HttpResponse::error(403, kNoPassword);
    // The handshake is a GET, but a page of another site must not read the status either.
    if (!isSameOrigin(request))
        return HttpResponse::error(403, kCrossOrigin);
    if (!hasSession(request))
        return HttpResponse::error(401, kLogInFirst);
    return std::nullopt;
}

HttpServer::UploadTarget WebApi::uploadTarget(const WebRequest& head)
{
    HttpServer::UploadTarget target;
    if (currentPassword().isEmpty())
        target.refusal = HttpResponse::error(403, kNoPassword);
    else if (!isSameOrigin(head))
        target.refusal = HttpResponse::error(403, kCrossOrigin);
    else if (!hasSession(head))
        target.refusal = HttpResponse::error(401, kLogInFirst);
    if (target.refusal)
        return target;
    // A new file beside the recording, renamed over it only once whole.
    const QFileInfo recording(m_engine.folder.recordingFile());
    QTemporaryFile file(
        recording.dir().filePath(recording.completeBaseName() + QStringLiteral("-XXXXXX.part")));
    file.setAutoRemove(false);
    if (!file.open()) {
        target.refusal = HttpResponse::error(500, QStringLiteral("无法写入录音：%1").arg(file.errorString()));
        return target;
    }
    target.file = file.fileName();
    target.limit = qint64(m_engine.settings.recordingLimitMb()) * 1024 * 1024;
    return target;
}

void WebApi::handle(const WebRequest& request, const Respond& respond)
{
    if (currentPassword().isEmpty()) {
        if (request.path.startsWith(QStringLiteral("/api/")))
            return respond(HttpResponse::error(403, kNoPassword));
        HttpResponse page;
        page.status = 403;
        page.contentType = "text/html; charset=utf-8";
        page.body = QStringLiteral("<!doctype html><meta charset=utf-8><title>青澄铃声系统</title><p>%1</p>")
                        .arg(kNoPassword)
                        .toUtf8();
        return respond(page);
    }
    if (request.method == "GET")
        if (std::optional<HttpResponse> file = pageFile(request.path))
            return respond(*file);
    const bool changesState = request.method == "POST" || request.method == "PUT";
    if (changesState && !isSameOrigin(request))
        return respond(HttpResponse::error(403, kCrossOrigin));
    if (request.method == "POST" && request.path == QStringLiteral("/api/login"))
        return login(request, respond);

    bool pathKnown = false;
    for (const Route& route : routes()) {
        if (route.path != request.path)
            continue;
        pathKnown = true;
        if (route.method != request.method)
            continue;
        if (!hasSession(request))
            return respond(HttpResponse::error(401, kLogInFirst));
        if (changesState)
            qCInfo(lcNet).noquote() << "web:" << request.peer.toString() << request.method << request.path;
        if (route.later)
            return (this->*route.later)(request, respond);
        return respond((this->*route.handler)(request));
    }
    if (pathKnown)
        return respond(HttpResponse::error(405, QStringLiteral("不支持这种请求方法。")));
    if (request.path.startsWith(QStringLiteral("/api/")) && !hasSession(request))
        return respond(HttpResponse::error(401, kLogInFirst));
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

void WebApi::login(const WebRequest& request, const Respond& respond)
{
    HttpResponse refusal;
    const std::optional<QJsonObject> body = objectBody(request, &refusal);
    if (!body)
        return respond(refusal);
    if (!body->value(QStringLiteral("password")).isString())
        return respond(badRequest(QStringLiteral("缺少 password。")));
    const QHostAddress peer = request.peer;
    m_waitingChecks.removeIf([](const auto& gone) { return gone->load(); });
    if (m_waitingChecks.size() >= kMaxPendingChecks) {
        m_refusals.refused(peer, "login: too many password checks waiting");
        return respond(HttpResponse::error(429, QStringLiteral("正在核对的登录太多，请稍后再试。")));
    }
    if (!m_sessions.beginTry(peer)) {
        m_refusals.refused(peer, "login: too many wrong passwords");
        return respond(HttpResponse::error(429, QStringLiteral("密码错误次数太多，请一分钟后再试。")));
    }
    const QString stored = m_engine.settings.webPasswordHash();
    const QByteArray password = body->value(QStringLiteral("password")).toString().toUtf8();
    const bool secure = request.secure;
    const auto gone = request.gone ? request.gone : std::make_shared<const std::atomic<bool>>(false);
    m_waitingChecks << gone;
    m_checks.start([this, stored, password, peer, secure, gone, respond] {
        // A client that left is not worth 64 MB and a core's time.
        const bool asked = !gone->load();
        // A check keeps a core busy for tens of milliseconds on purpose: it gives way to the
        // thread that rings the bells.
        threadpriority::lowerCurrentThread();
        const bool right = asked && passwords::verify(stored, password);
        QMetaObject::invokeMethod(
            this,
            [this, asked, right, stored, peer, secure, gone, respond] {
                m_waitingChecks.removeOne(gone);
                if (!asked)
                    return m_sessions.abandonTry(peer);
                // A password changed while this one was checked: the old one opens nothing.
                const bool current = stored == m_engine.settings.webPasswordHash();
                const QByteArray token = m_sessions.settleTry(peer, right && current);
                if (token.isEmpty()) {
                    m_refusals.refused(peer, "login failed");
                    return respond(HttpResponse::error(401, QStringLiteral("密码错误。")));
                }
                qCInfo(lcNet).noquote() << "web:" << peer.toString() << "logged in";
                HttpResponse ok = HttpResponse::ok();
                ok.headers << qMakePair(QByteArray("Set-Cookie"), kCookie + '=' + token +
                                                                      "; Path=/; HttpOnly; SameSite=Strict" +
                                                                      (secure ? "; Secure" : ""));
                respond(ok);
            },
            Qt::QueuedConnection);
    });
}

HttpResponse WebApi::logout(const WebRequest& request)
{
    m_sessions.close(sessionToken(request));
    emit sessionsEnded(sessionToken(request));
    HttpResponse ok = HttpResponse::ok();
    ok.headers << qMakePair(QByteArray("Set-Cookie"),
                            kCookie + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    return ok;
}

QJsonObject WebApi::status() const
{
    const Engine& e = m_engine;
    const QDateTime now = e.clock.now();
    const Timetable& timetable = e.timetable;
    QJsonArray next;
    if (const std::optional<Weekday> day = timetable.weekday())
        for (const Timetable::Row& row : timetable.rows())
            if (row.time > now.time() && row.appliesOn(*day) && next.size() < kNextRows)
                next.append(
                    QJsonObject{{QStringLiteral("time"), row.time.toString(QStringLiteral("HH:mm:ss"))},
                                {QStringLiteral("action"), row.action}});
    return QJsonObject{
        {QStringLiteral("time"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {QStringLiteral("timetableRunning"), e.schedule.isRunning()},
        {QStringLiteral("amplifierOn"), e.amplifier.isOn()},
        {QStringLiteral("weekday"), weekdays::index(weekdays::of(now.date()))},
        {QStringLiteral("override"), timetable.isWeekdayOverridden() && timetable.weekday()
                                         ? QJsonValue(weekdays::index(*timetable.weekday()))
                                         : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("calendar"), calendarJson(timetable.calendarDay())},
        {QStringLiteral("nowPlaying"), nowPlayingJson(e)},
        {QStringLiteral("volume"), e.player.volume()},
        {QStringLiteral("muted"), e.player.isMuted()},
        {QStringLiteral("next"), next},
        {QStringLiteral("revisions"), QJsonObject{{QStringLiteral("timetable"), revisionOf(timetableTable())},
                                                  {QStringLiteral("calendar"), revisionOf(calendarTable())},
                                                  {QStringLiteral("stations"), revisionOf(stationsTable())}}},
    };
}

HttpResponse WebApi::getStatus(const WebRequest&)
{
    return HttpResponse::json(QJsonDocument(status()));
}

HttpResponse WebApi::getBells(const WebRequest&)
{
    return HttpResponse::json(
        QJsonDocument(QJsonArray::fromStringList(bells::names(m_engine.folder.bellFolder()))));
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
    connect(&m_engine.amplifier, &AmplifierSwitch::switched, wait, [finish, command](bool on) {
        if (on == (command == 'B'))
            finish(true);
    });
    connect(&m_engine.amplifier, &AmplifierSwitch::unanswered, wait, [finish, command](char unanswered) {
        if (unanswered == command)
            finish(false);
    });
    QTimer::singleShot(kAmplifierWaitMs, wait, [finish] { finish(false); });
}

void WebApi::ringBell(const WebRequest& request, const Respond& respond)
{
    HttpResponse refusal;
    const std::optional<QJsonObject> body = objectBody(request, &refusal);
    if (!body)
        return respond(refusal);
    const QString name = body->value(QStringLiteral("name")).toString();
    if (!bells::isPlainName(name))
        return respond(badRequest(QStringLiteral("铃声名称无效。")));
    const QString path = m_engine.folder.bellFile(name);
    if (!QFileInfo(path).isFile())
        return respond(HttpResponse::error(404, QStringLiteral("没有铃声“%1”。").arg(name)));
    // The bell plays at once; the answer waits for the amplifier, so the page can say when the
    // bell plays into an amplifier that is off.
    afterAmplifierAnswer('B', [respond](bool answered) {
        respond(okWith(answered ? QString()
                                : QStringLiteral("铃声已播放，但功放控制器没有应答：功放可能没有打开。")));
    });
    m_engine.schedule.ringNow(path);
}

HttpResponse WebApi::setRunning(const WebRequest& request)
{
    HttpResponse refusal;
    const std::optional<QJsonObject> body = objectBody(request, &refusal);
    if (!body)
        return refusal;
    const QJsonValue running = body->value(QStringLiteral("running"));
    if (!running.isBool())
        return badRequest(QStringLiteral("running 应为 true 或 false。"));
    if (running.toBool())
        m_engine.schedule.startTimetable();
    else
        m_engine.schedule.stopTimetable();
    return HttpResponse::ok();
}

HttpResponse WebApi::setOverride(const WebRequest& request)
{
    HttpResponse refusal;
    const std::optional<QJsonObject> body = objectBody(request, &refusal);
    if (!body)
        return refusal;
    if (body->value(QStringLiteral("weekday")).isNull()) {
        m_engine.timetable.cancelWeekdayOverride();
        return HttpResponse::ok();
    }
    const std::optional<int> day = intField(*body, QStringLiteral("weekday"), 0, weekdays::kCount - 1);
    if (!day)
        return badRequest(QStringLiteral("weekday 应为 0（周日）到 6（周六）或 null。"));
    m_engine.timetable.overrideWeekday(static_cast<Weekday>(*day));
    return HttpResponse::ok();
}

void WebApi::setAmplifier(const WebRequest& request, const Respond& respond)
{
    HttpResponse refusal;
    const std::optional<QJsonObject> body = objectBody(request, &refusal);
    if (!body)
        return respond(refusal);
    const QJsonValue on = body->value(QStringLiteral("on"));
    if (!on.isBool())
        return respond(badRequest(QStringLiteral("on 应为 true 或 false。")));
    const bool switchOn = on.toBool();
    afterAmplifierAnswer(switchOn ? 'B' : 'A', [respond, switchOn](bool answered) {
        if (answered)
            return respond(HttpResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("on"), switchOn}})));
        respond(HttpResponse::error(
            502, QStringLiteral("功放控制器没有应答：请检查功放控制器的电源、串口线和“系统设置”中的串口。")));
    });
    if (switchOn)
        m_engine.amplifier.switchOn();
    else
        m_engine.amplifier.switchOff();
}

HttpResponse WebApi::setVolume(const WebRequest& request)
{
    HttpResponse refusal;
    const std::optional<QJsonObject> body = objectBody(request, &refusal);
    if (!body)
        return refusal;
    if (body->contains(QStringLiteral("muted"))) {
        const QJsonValue muted = body->value(QStringLiteral("muted"));
        if (!muted.isBool())
            return badRequest(QStringLiteral("muted 应为 true 或 false。"));
        if (muted.toBool())
            m_engine.player.mute();
        else
            m_engine.player.unmute();
        return HttpResponse::ok();
    }
    const std::optional<int> volume = intField(*body, QStringLiteral("volume"), 0, 100);
    if (!volume)
        return badRequest(QStringLiteral("volume 应为 0 到 100 的整数。"));
    m_engine.player.setVolume(*volume);
    return HttpResponse::ok();
}

HttpResponse WebApi::stop(const WebRequest&)
{
    m_engine.player.stopAll();
    return HttpResponse::ok();
}

HttpResponse WebApi::playMusic(const WebRequest&)
{
    if (m_engine.playlist.files().isEmpty())
        return HttpResponse::error(409,
                                   QStringLiteral("音乐列表是空的：请先在桌面程序的“音乐列表”中添加音乐。"));
    m_engine.player.playMusicList();
    return HttpResponse::ok();
}

HttpResponse WebApi::playRadio(const WebRequest&)
{
    if (m_engine.stations.isEmpty())
        return HttpResponse::error(409, QStringLiteral("还没有电台：请先在“电台”中添加电台。"));
    m_engine.radio.start();
    return HttpResponse::ok();
}

HttpResponse WebApi::speak(const WebRequest& request)
{
    HttpResponse refusal;
    const std::optional<QJsonObject> body = objectBody(request, &refusal);
    if (!body)
        return refusal;
    const QString text = body->value(QStringLiteral("text")).toString().trimmed();
    const std::optional<int> count = intField(*body, QStringLiteral("count"), 1, kMaxSpeechCount);
    if (text.isEmpty() || !count)
        return badRequest(QStringLiteral("请填写要播报的文字，次数为 1 到 %1 次。").arg(kMaxSpeechCount));
    for (int i = 0; i < *count; ++i)
        m_engine.voice.speak(text);
    return HttpResponse::ok();
}

HttpResponse WebApi::uploadRecording(const WebRequest& request)
{
    const QString upload = request.bodyFile;
    const qint64 size = QFileInfo(upload).size();
    if (upload.isEmpty() || size == 0) {
        if (!upload.isEmpty())
            QFile::remove(upload);
        return badRequest(QStringLiteral("请求内容应为录音文件。"));
    }
    // The recording player may hold the old file open; it lets go before the new one takes
    // its name. The rename replaces the old recording in one step.
    m_engine.recordingPlayer.close();
    const QString recording = m_engine.folder.recordingFile();
    if (std::rename(QFile::encodeName(upload).constData(), QFile::encodeName(recording).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(upload);
        return HttpResponse::error(500, QStringLiteral("无法保存录音，原来的录音保持不变：%1").arg(why));
    }
    qCInfo(lcNet) << "web: recording stored," << size << "bytes";
    return HttpResponse::ok();
}

HttpResponse WebApi::playRecording(const WebRequest& request)
{
    HttpResponse refusal;
    const std::optional<QJsonObject> body = objectBody(request, &refusal);
    if (!body)
        return refusal;
    const std::optional<int> count = intField(*body, QStringLiteral("count"), 1, kMaxRecordingCount);
    if (!count)
        return badRequest(QStringLiteral("播放次数应为 1 到 %1 次。").arg(kMaxRecordingCount));
    if (!QFileInfo(m_engine.folder.recordingFile()).isFile())
        return HttpResponse::error(404, QStringLiteral("还没有录音。"));
    m_engine.player.playRecording(m_engine.folder.recordingFile(), *count);
    return HttpResponse::ok();
}

QJsonArray WebApi::timetableTable() const
{
    QJsonArray rows;
    for (const Timetable::Row& row : m_engine.timetable.rows()) {
        QJsonArray days;
        for (int d = 0; d < weekdays::kCount; ++d)
            days.append(row.appliesOn(static_cast<Weekday>(d)));
        rows.append(QJsonObject{{QStringLiteral("time"), row.time.toString(QStringLiteral("HH:mm:ss"))},
                                {QStringLiteral("action"), row.action},
                                {QStringLiteral("days"), days}});
    }
    return rows;
}

HttpResponse WebApi::getTimetable(const WebRequest&)
{
    const QJsonArray table = timetableTable();
    QJsonArray shown;
    for (const QJsonValue& value : table) {
        QJsonObject row = value.toObject();
        const QString action = row.value(QStringLiteral("action")).toString();
        if (const std::optional<QString> why = rowActions::whySilent(action, m_engine.folder.bellFolder()))
            row.insert(QStringLiteral("warning"), *why);
        shown.append(row);
    }
    return withRevision(shown, table);
}

HttpResponse WebApi::putTimetable(const WebRequest& request)
{
    if (std::optional<HttpResponse> stale = refuseStale(request, timetableTable(), QStringLiteral("作息表")))
        return *stale;
    HttpResponse refusal;
    const std::optional<QJsonArray> body = arrayBody(request, &refusal);
    if (!body)
        return refusal;
    QList<EditedRow> rows;
    QJsonArray warnings;
    for (const QJsonValue& value : *body) {
        const QJsonObject row = value.toObject();
        const QJsonArray days = row.value(QStringLiteral("days")).toArray();
        if (!value.isObject() || !row.value(QStringLiteral("time")).isString() ||
            !row.value(QStringLiteral("action")).isString() || days.size() != weekdays::kCount)
            return badRequest(
                QStringLiteral("第 %1 行不完整：需要时间、铃声和七天的选择。").arg(rows.size() + 1));
        const QString action = row.value(QStringLiteral("action")).toString();
        EditedRow cells{row.value(QStringLiteral("time")).toString(), action, {}};
        for (int d = 0; d < weekdays::kCount; ++d) {
            if (!days.at(d).isBool())
                return badRequest(QStringLiteral("第 %1 行的星期选择无效。").arg(rows.size() + 1));
            cells.days[d] = dayCells::of(days.at(d).toBool());
        }
        if (const std::optional<QString> why = rowActions::whySilent(action, m_engine.folder.bellFolder()))
            warnings.append(
                QJsonObject{{QStringLiteral("row"), rows.size()}, {QStringLiteral("text"), *why}});
        rows << cells;
    }
    if (const std::optional<QString> failure = TimetableStore::save(m_engine.folder.databaseFile(), rows))
        return badRequest(*failure);
    m_engine.load();
    return saved(timetableTable(), QJsonObject{{QStringLiteral("warnings"), warnings}});
}

QJsonArray WebApi::calendarTable() const
{
    QJsonArray days;
    for (const CalendarDay& day : m_engine.calendar.days())
        days.append(QJsonObject{{QStringLiteral("date"), CalendarDay::dateText(day.date)},
                                {QStringLiteral("arrangement"), day.arrangement.text()},
                                {QStringLiteral("note"), day.note}});
    return days;
}

HttpResponse WebApi::getCalendar(const WebRequest&)
{
    const QJsonArray table = calendarTable();
    return withRevision(table, table);
}

HttpResponse WebApi::putCalendar(const WebRequest& request)
{
    if (std::optional<HttpResponse> stale = refuseStale(request, calendarTable(), QStringLiteral("校历")))
        return *stale;
    HttpResponse refusal;
    const std::optional<QJsonArray> body = arrayBody(request, &refusal);
    if (!body)
        return refusal;
    QVector<CalendarDay> days;
    for (const QJsonValue& value : *body) {
        const QJsonObject entry = value.toObject();
        const QDate date = CalendarDay::parseDate(entry.value(QStringLiteral("date")).toString());
        const std::optional<Arrangement> arrangement =
            Arrangement::parse(entry.value(QStringLiteral("arrangement")).toString());
        const QJsonValue note = entry.value(QStringLiteral("note"));
        if (!date.isValid())
            return badRequest(QStringLiteral("第 %1 项的日期无效：请选择一个日期。").arg(days.size() + 1));
        if (!arrangement)
            return badRequest(
                QStringLiteral("第 %1 项的安排无效：应为“放假”或“按周一”到“按周日”。").arg(days.size() + 1));
        if (!(note.isString() || note.isUndefined()))
            return badRequest(QStringLiteral("第 %1 项的说明无效。").arg(days.size() + 1));
        days << CalendarDay{date, *arrangement, note.toString()};
    }
    if (const std::optional<QString> failure = CalendarStore::save(m_engine.folder.databaseFile(), days))
        return badRequest(*failure);
    m_engine.calendarRefresh.refresh();
    return saved(calendarTable());
}

QJsonArray WebApi::stationsTable() const
{
    QJsonArray stations;
    for (int i = 0; i < m_engine.stations.size(); ++i)
        stations.append(QJsonObject{{QStringLiteral("name"), m_engine.stations.at(i).name},
                                    {QStringLiteral("url"), m_engine.stations.at(i).url}});
    return stations;
}

HttpResponse WebApi::getStations(const WebRequest&)
{
    const QJsonArray table = stationsTable();
    return withRevision(table, table);
}

HttpResponse WebApi::putStations(const WebRequest& request)
{
    if (std::optional<HttpResponse> stale = refuseStale(request, stationsTable(), QStringLiteral("电台表")))
        return *stale;
    HttpResponse refusal;
    const std::optional<QJsonArray> body = arrayBody(request, &refusal);
    if (!body)
        return refusal;
    QVector<Stations::Station> stations;
    for (const QJsonValue& value : *body) {
        const QJsonObject station = value.toObject();
        if (!station.value(QStringLiteral("name")).isString() ||
            !station.value(QStringLiteral("url")).isString())
            return badRequest(QStringLiteral("第 %1 项不完整：需要名称和地址。").arg(stations.size() + 1));
        stations << Stations::Station{station.value(QStringLiteral("name")).toString(),
                                      station.value(QStringLiteral("url")).toString()};
    }
    if (const std::optional<QString> failure = StationsStore::save(m_engine.folder.databaseFile(), stations))
        return badRequest(*failure);
    m_engine.load();
    return saved(stationsTable());
}

HttpResponse WebApi::getLog(const WebRequest& request)
{
    bool ok = false;
    int lines = request.query.queryItemValue(QStringLiteral("lines")).toInt(&ok);
    if (!ok || lines <= 0)
        lines = 100;
    lines = std::min(lines, kMaxLogLines);
    QFile file(m_engine.folder.logFile());
    QStringList tail;
    if (file.open(QIODevice::ReadOnly)) {
        // The last lines are within the last 256 KB (a line is far shorter).
        file.seek(std::max<qint64>(0, file.size() - 256 * 1024));
        tail = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        if (file.size() > 256 * 1024 && !tail.isEmpty())
            tail.removeFirst(); // cut in the middle
    }
    // qcring's own lines: the media library's messages and Qt's own are for the journal.
    QJsonArray shown;
    for (qsizetype i = tail.size() - 1; i >= 0 && shown.size() < lines; --i) {
        const std::optional<LogLine> line = parseLogLine(tail.at(i));
        if (!line || !line->category.startsWith(QStringLiteral("qcring.")) ||
            line->text.startsWith(QStringLiteral("mpv:")))
            continue;
        shown.prepend(QJsonObject{{QStringLiteral("time"), line->time},
                                  {QStringLiteral("level"), line->level},
                                  {QStringLiteral("text"), line->text}});
    }
    return HttpResponse::json(QJsonDocument(shown));
}
