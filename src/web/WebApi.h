#pragma once
// The web console's JSON API over the running system: login and logout, the live status,
// and each action, calling the same operations as the windows and the remote commands.
// Every request but the login needs a session; a state-changing request that names an
// Origin must name this server's own; until a password is set every request is refused
// (403) with how to set one. Each action is logged with the peer's address. UI thread;
// the password check runs on a worker thread, so a login never holds up a bell.
#include "web/HttpResponse.h"
#include "web/HttpServer.h"
#include "web/WebSessions.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>
#include <functional>

class Engine;
class RefusalLog;

class WebApi : public QObject
{
    Q_OBJECT
public:
    WebApi(Engine& engine, RefusalLog& refusals, QObject* parent = nullptr);

    using Respond = std::function<void(const HttpResponse&)>;
    // Answers `request`, now or (a login) once the password is checked. Over HTTPS the
    // cookie is Secure.
    void handle(const WebRequest& request, const Respond& respond);

    // Why the WebSocket upgrade `request` may not have the live status (no password, no
    // session, another origin), or none when it may.
    std::optional<HttpResponse> refuseLive(const WebRequest& request);

    // Whether a request's body is an upload that goes to a file instead of memory.
    static bool isUpload(const QByteArray& method, const QString& path);
    // Where an upload goes: an uploaded recording to a new file beside the current one
    // (which it replaces only once complete), up to 录音上限MB, after the same checks as
    // any action, so a stranger's upload is refused before a byte of it is written.
    HttpServer::UploadTarget uploadTarget(const WebRequest& head);

    // What /api/status and the live socket send.
    QJsonObject status() const;

    // Whether a live socket's session still holds; sessions end with a new password.
    bool isSessionLive(const QByteArray& token);
    static QByteArray sessionToken(const WebRequest& request);

    static constexpr int kMaxPendingChecks = 8; // password checks queued machine-wide
    static constexpr int kMaxSpeechCount = 20;
    static constexpr int kMaxRecordingCount = 20;
    static constexpr int kMaxLogLines = 1000;
    static constexpr int kNextRows = 2; // rows still to ring today, in the status
    // A wait for the amplifier controller's answer ends after this at the latest: a command
    // queued behind another needs two answer windows.
    static constexpr int kAmplifierWaitMs = 1000;

signals:
    // A session ended (logout), or every session (an empty token: the password changed).
    void sessionsEnded(const QByteArray& token);

private:
    using Handler = HttpResponse (WebApi::*)(const WebRequest&);
    // A handler that answers later (once the amplifier controller answered).
    using LaterHandler = void (WebApi::*)(const WebRequest&, const Respond&);
    struct Route
    {
        QByteArray method;
        QString path;
        Handler handler = nullptr;
        LaterHandler later = nullptr;
    };
    static const QList<Route>& routes();

    // The page's files, or none for another path.
    static std::optional<HttpResponse> pageFile(const QString& path);
    void login(const WebRequest& request, const Respond& respond);
    bool hasSession(const WebRequest& request);
    static bool isSameOrigin(const WebRequest& request);
    // The stored password hash (read once per request); every session ends once it is no
    // longer the one they were opened with.
    QString currentPassword();

    HttpResponse logout(const WebRequest&);
    HttpResponse getStatus(const WebRequest&);
    HttpResponse getBells(const WebRequest&);
    void ringBell(const WebRequest&, const Respond&);
    HttpResponse setRunning(const WebRequest&);
    HttpResponse setOverride(const WebRequest&);
    void setAmplifier(const WebRequest&, const Respond&);
    HttpResponse setVolume(const WebRequest&);
    HttpResponse stop(const WebRequest&);
    HttpResponse playMusic(const WebRequest&);
    HttpResponse playRadio(const WebRequest&);
    HttpResponse speak(const WebRequest&);
    HttpResponse uploadRecording(const WebRequest&);
    HttpResponse playRecording(const WebRequest&);
    HttpResponse getTimetable(const WebRequest&);
    HttpResponse putTimetable(const WebRequest&);
    HttpResponse getCalendar(const WebRequest&);
    HttpResponse putCalendar(const WebRequest&);
    HttpResponse getStations(const WebRequest&);
    HttpResponse putStations(const WebRequest&);
    HttpResponse getLog(const WebRequest&);

    // Calls `done(true)` once the controller answered `command` ('B' on, 'A' off), or
    // done(false) once it gave up on it or after kAmplifierWaitMs. Set up before the command
    // is asked for: a controller that is missing gives up at once.
    void afterAmplifierAnswer(char command, const std::function<void(bool answered)>& done);

    // The editors' tables as GET answers them; their revisions are hashes of these.
    QJsonArray timetableTable() const;
    QJsonArray calendarTable() const;
    QJsonArray stationsTable() const;

    Engine& m_engine;
    RefusalLog& m_refusals;
    WebSessions m_sessions;
    std::optional<QString> m_sessionsPassword; // the hash the open sessions logged in with
    QThreadPool m_checks;                      // one password check at a time: each takes 64 MB
    // The clients of the checks queued or running; one whose client left counts no more.
    QList<std::shared_ptr<const std::atomic<bool>>> m_waitingChecks;
};
