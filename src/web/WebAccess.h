#pragma once
// The web console's gate, one place for every path in: until a password is set everything
// is refused (403) with how to set one; a request that changes state, a WebSocket handshake
// and an upload must come from this server's own origin when they name one; everything but
// the login and the page needs a session. Also the login (the password checked by a process
// of its own, waited for on a worker thread, at most kMaxPendingChecks waiting, wrong tries
// locked out per address; an address that gave the right password before and no wrong one
// in the last minute has kMaxTrustedChecks more, checked first, so guesses from many
// addresses cannot keep the administrator out), the logout and the session cookie; and the
// wrong monitoring tokens. The stored password hash is read again only
// when Set.ini changed (a new password, from the settings window or the command line, ends every session). UI
// thread.
#include "platform/PasswordProcess.h"
#include "web/HttpResponse.h"
#include "web/HttpServer.h"
#include "web/TokenLockout.h"
#include "web/WebSessions.h"

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <optional>

class Operations;
class RefusalLog;

class WebAccess : public QObject
{
    Q_OBJECT
public:
    WebAccess(Operations& operations, RefusalLog& refusals, QObject* parent = nullptr);

    using Respond = std::function<void(const HttpResponse&)>;

    // Until a password is set, every request to `path` is refused with how to set one: an
    // API path in JSON, any other as a page. None once a password is set.
    std::optional<HttpResponse> refuseWithoutPassword(const QString& path);
    // Why `request` may not reach the API (or, `changesState`, change anything), or none.
    std::optional<HttpResponse> refuse(const WebRequest& request, bool changesState);
    // The same for a WebSocket handshake and an upload: both are refused unless from this
    // server's own origin, since a page of another site must neither read nor write.
    std::optional<HttpResponse> refuseLiveOrUpload(const WebRequest& request);

    // Why a login may not be tried, from its head alone (before its body is read): no
    // password set, a foreign origin, its address locked out, the check queue full.
    std::optional<HttpResponse> refuseLogin(const WebRequest& request);
    void login(const WebRequest& request, const Respond& respond);
    HttpResponse logout(const WebRequest& request);

    // Whether a live socket's session still holds.
    bool isSessionLive(const QByteArray& token);
    static QByteArray sessionToken(const WebRequest& request);

    TokenLockout& metricsTries() { return m_metricsTries; }
    RefusalLog& refusals() { return m_refusals; }

    static constexpr int kMaxPendingChecks = 8; // password checks queued machine-wide
    static constexpr int kMaxTrustedChecks = 4; // beyond them, for trusted addresses

signals:
    // A session ended (logout), or every session (an empty token: the password changed).
    void sessionsEnded(const QByteArray& token);

private:
    // Whether the request's session is valid; if so the request is marked as having one.
    bool hasSession(const WebRequest& request);
    // Whether a check for `peer` finds room in its lane of the queue.
    bool checkQueueHasRoom(const QHostAddress& peer);
    static bool isSameOrigin(const WebRequest& request);
    // The stored password hash, read again when Set.ini changed; every session ends once it
    // is no longer the one they were opened with.
    QString currentPassword();

    Operations& m_operations;
    RefusalLog& m_refusals;
    WebSessions m_sessions;
    std::optional<QString> m_password; // the hash the open sessions logged in with
    QByteArray m_settingsStamp;        // Set.ini as it was when m_password was read
    const passwordprocess::PasswordProcess m_passwordProcess;
    QThreadPool m_checks; // one password check at a time: each takes 64 MB
    // The checks queued or running; one whose client left counts no more.
    struct WaitingCheck
    {
        std::shared_ptr<const std::atomic<bool>> gone;
        bool trusted;
    };
    QList<WaitingCheck> m_waitingChecks;
    TokenLockout m_metricsTries;
};
