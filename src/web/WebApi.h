#pragma once
// The web console's JSON API over the running system: login and logout, the live status,
// and each action, calling the same operations as the windows and the remote commands.
// Every request but the login needs a session; a state-changing request that names an
// Origin must name this server's own; until a password is set every request is refused
// (403) with how to set one. Each action is logged with the peer's address. UI thread;
// the password check runs on a worker thread, so a login never holds up a bell.
#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/WebSessions.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>
#include <functional>

class Engine;

class WebApi : public QObject
{
    Q_OBJECT
public:
    explicit WebApi(Engine& engine, QObject* parent = nullptr);

    using Respond = std::function<void(const HttpResponse&)>;
    // Answers `request` from `peer`, now or (a login) once the password is checked.
    // `secure`: whether it came over HTTPS (the cookie is then Secure).
    void handle(const HttpRequest& request, const QHostAddress& peer, bool secure, const Respond& respond);

    // Why the WebSocket upgrade `request` may not have the live status (no password, no
    // session, another origin, not an upgrade), or none when it may.
    std::optional<HttpResponse> refuseLive(const HttpRequest& request, bool secure);

    // Where a request's body goes instead of memory: an uploaded recording to a file beside
    // the current one (which it replaces only once complete), after the same checks as any
    // action, so a stranger's upload is refused before a byte of it is written.
    std::optional<HttpRequestParser::BodyTarget> streamTarget(const HttpRequest& head, bool secure);

    // The largest body a request may announce: a recording up to 录音上限MB, else 1 MB.
    qint64 bodyLimit(const QByteArray& method, const QString& path) const;

    // What /api/status and the live socket send.
    QJsonObject status() const;

    static constexpr qint64 kJsonLimit = 1024 * 1024;
    static constexpr int kMaxSpeechCount = 20;
    static constexpr int kMaxRecordingCount = 20;
    static constexpr int kMaxLogLines = 1000;

private:
    using Handler = HttpResponse (WebApi::*)(const HttpRequest&, const QHostAddress&);
    struct Route
    {
        QByteArray method;
        QString path;
        Handler handler;
    };
    static const QList<Route>& routes();

    // The page's files, or none for another path.
    static std::optional<HttpResponse> pageFile(const QString& path);
    void login(const HttpRequest& request, const QHostAddress& peer, bool secure, const Respond& respond);
    bool hasSession(const HttpRequest& request);
    static QByteArray sessionToken(const HttpRequest& request);
    static bool isSameOrigin(const HttpRequest& request, bool secure);

    HttpResponse logout(const HttpRequest&, const QHostAddress&);
    HttpResponse getStatus(const HttpRequest&, const QHostAddress&);
    HttpResponse getBells(const HttpRequest&, const QHostAddress&);
    HttpResponse ringBell(const HttpRequest&, const QHostAddress&);
    HttpResponse setRunning(const HttpRequest&, const QHostAddress&);
    HttpResponse setOverride(const HttpRequest&, const QHostAddress&);
    HttpResponse setAmplifier(const HttpRequest&, const QHostAddress&);
    HttpResponse setVolume(const HttpRequest&, const QHostAddress&);
    HttpResponse stop(const HttpRequest&, const QHostAddress&);
    HttpResponse playMusic(const HttpRequest&, const QHostAddress&);
    HttpResponse playRadio(const HttpRequest&, const QHostAddress&);
    HttpResponse speak(const HttpRequest&, const QHostAddress&);
    HttpResponse uploadRecording(const HttpRequest&, const QHostAddress&);
    HttpResponse playRecording(const HttpRequest&, const QHostAddress&);
    HttpResponse getTimetable(const HttpRequest&, const QHostAddress&);
    HttpResponse putTimetable(const HttpRequest&, const QHostAddress&);
    HttpResponse getCalendar(const HttpRequest&, const QHostAddress&);
    HttpResponse putCalendar(const HttpRequest&, const QHostAddress&);
    HttpResponse getStations(const HttpRequest&, const QHostAddress&);
    HttpResponse putStations(const HttpRequest&, const QHostAddress&);
    HttpResponse getLog(const HttpRequest&, const QHostAddress&);

    Engine& m_engine;
    WebSessions m_sessions;
    QThreadPool m_checks; // one password check at a time: each takes 64 MB
};
