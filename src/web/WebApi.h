#pragma once
// The web console's API over the operations: the route table, whose rows say which method and
// path, whether the route changes state (so the gate checks the origin), what body it reads
// and which action answers it; the actions live per domain (PlaybackApi, TablesApi,
// RecordsApi, EmergencyApi, SessionApi), each calling one operation with the peer as its
// caller. The gate (WebAccess) decides who may ask, the status view (WebStatus) what is
// shown, the codecs (WebTables, WebRecords) how the tables and records read, WebAnswers how
// an operation's outcome answers. A store that cannot be written answers 500; a refusal of
// the operation answers with its message. UI thread; nothing here waits.
#include "web/EmergencyApi.h"
#include "web/HttpResponse.h"
#include "web/HttpServer.h"
#include "web/JsonBody.h"
#include "web/PlaybackApi.h"
#include "web/RecordsApi.h"
#include "web/SessionApi.h"
#include "web/TablesApi.h"
#include "web/WebAccess.h"
#include "web/WebCall.h"
#include "web/WebStatus.h"

#include <QObject>
#include <functional>

class Operations;
class RefusalLog;

class WebApi : public QObject
{
    Q_OBJECT
public:
    WebApi(Operations& operations, RefusalLog& refusals, QObject* parent = nullptr);

    using Respond = WebRespond;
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
    static constexpr int kMaxLogLines = RecordsApi::kMaxLogLines;
    static constexpr int kMaxRecordDays = RecordsApi::kMaxRecordDays;
    static constexpr int kNextRows = WebStatus::kNextRows;
    static constexpr int kAmplifierWaitMs = PlaybackApi::kAmplifierWaitMs;

private:
    using Action = std::function<void(const WebCall&)>;
    struct Route
    {
        QByteArray method;
        QString path;
        bool changesState;
        jsonbody::Shape body;
        Action action;
    };
    // The web's list of what it offers, each row answered by a domain's action.
    QList<Route> routeTable();

    Operations& m_operations;
    WebAccess m_access;
    WebStatus m_status;
    SessionApi m_session;
    PlaybackApi m_playback;
    TablesApi m_tables;
    RecordsApi m_records;
    EmergencyApi m_emergency;
    const QList<Route> m_routes; // after the actions it points at
};
