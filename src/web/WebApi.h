#pragma once
// The web console's API over the operations: a route table whose rows say which method and
// path, whether the route changes state (so the gate checks the origin) and what body it
// reads; the actions, each calling one operation with the peer as its caller; the page's
// files. The gate (WebAccess) decides who may ask, the status view (WebStatus) what is
// shown, the codecs (WebTables) how the tables read. A store that cannot be written answers
// 500; a refusal of the operation answers with its message. UI thread; nothing here waits.
#include "web/HttpResponse.h"
#include "web/HttpServer.h"
#include "web/JsonBody.h"
#include "web/WebAccess.h"
#include "web/WebStatus.h"

#include <QJsonObject>
#include <QObject>
#include <functional>

class Operations;
class RefusalLog;
struct Caller;

class WebApi : public QObject
{
    Q_OBJECT
public:
    WebApi(Operations& operations, RefusalLog& refusals, QObject* parent = nullptr);

    using Respond = std::function<void(const HttpResponse&)>;
    // Answers `request`, now or (a login, an amplifier command) once it is done.
    void handle(const WebRequest& request, const Respond& respond);

    // Why the WebSocket upgrade `request` may not have the live status, or none when it may.
    std::optional<HttpResponse> refuseLive(const WebRequest& request)
    {
        return m_access.refuseLiveOrUpload(request);
    }

    // Whether a request's body is an upload that goes to a file instead of memory.
    static bool isUpload(const QByteArray& method, const QString& path);
    // Where an upload goes: an uploaded recording to a new file beside the current one
    // (which it replaces only once complete), up to 录音上限MB, after the same checks as
    // any action, so a stranger's upload is refused before a byte of it is written.
    HttpServer::UploadTarget uploadTarget(const WebRequest& head);

    WebAccess& access() { return m_access; }
    WebStatus& statusView() { return m_status; }

    static constexpr int kMaxPendingChecks = WebAccess::kMaxPendingChecks;
    static constexpr int kMaxLogLines = 1000;
    static constexpr int kMaxRecordDays = 400;
    static constexpr int kNextRows = WebStatus::kNextRows;
    // A wait for the amplifier controller's answer ends after this at the latest: a command
    // queued behind another needs two answer windows.
    static constexpr int kAmplifierWaitMs = 1000;

private:
    // One request on its way through a route: its body as the route reads it, who asks, and
    // where the answer goes.
    struct Call
    {
        const WebRequest& request;
        QJsonValue body;
        const Caller& caller;
        const Respond& respond;
        QJsonObject object() const { return body.toObject(); }
    };
    using Action = void (WebApi::*)(const Call&);
    struct Route
    {
        QByteArray method;
        QString path;
        bool changesState;
        jsonbody::Shape body;
        Action action;
    };
    static const QList<Route>& routes();

    // The page's files, or none for another path.
    static std::optional<HttpResponse> pageFile(const QString& path);

    void logout(const Call& call);
    void getStatus(const Call& call);
    void getVocabulary(const Call& call);
    void getBells(const Call& call);
    void ringBell(const Call& call);
    void setRunning(const Call& call);
    void setOverride(const Call& call);
    void setAmplifier(const Call& call);
    void setVolume(const Call& call);
    void stop(const Call& call);
    void playMusic(const Call& call);
    void playRadio(const Call& call);
    void speak(const Call& call);
    void uploadRecording(const Call& call);
    void playRecording(const Call& call);
    void getTimetable(const Call& call);
    void putTimetable(const Call& call);
    void getCalendar(const Call& call);
    void putCalendar(const Call& call);
    void getStations(const Call& call);
    void putStations(const Call& call);
    void getLog(const Call& call);
    // A day's records as JSON (?date=yyyy-MM-dd, today without), and any range as CSV
    // (?from=&to=, at most kMaxRecordDays days).
    void getRecords(const Call& call);
    void getRecordsCsv(const Call& call);
    // The emergency broadcast or drill: the sounds to choose from, its start, its end.
    void getEmergencySounds(const Call& call);
    void startEmergency(const Call& call);
    void endEmergency(const Call& call);

    // Calls `done(true)` once the controller answered `command` ('B' on, 'A' off), or
    // done(false) once it gave up on it or after kAmplifierWaitMs. Set up before the command
    // is asked for: a controller that is missing gives up at once.
    void afterAmplifierAnswer(char command, const std::function<void(bool answered)>& done);

    Operations& m_operations;
    WebAccess m_access;
    WebStatus m_status;
};
