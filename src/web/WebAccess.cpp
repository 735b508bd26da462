/*
 * Decides which requests get in, and runs the login, the logout and the session cookie. The refuse
 * methods ask currentPassword first, which notices a changed hash and ends the sessions before any
 * session is judged. A login passes refuseLogin, takes a try from the sessions and queues a check
 * for the worker thread; the verdict is posted back to the UI thread, where the try is settled and
 * the cookie sent. The sessions, the waiting checks and the cached hash are thus used on the UI
 * thread only and need no lock.
 */
#include "WebAccess.h"

#include "engine/Operations.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "platform/Log.h"
#include "web/JsonBody.h"
#include "web/RefusalLog.h"

#include <QFile>
#include <sys/stat.h>

namespace {

const QByteArray kCookie = "qcring_session";

const QString kCrossOrigin = QStringLiteral("请求来自其他网站，已拒绝。");
const QString kCannotCheck = QStringLiteral("无法核对密码，请查看 qcring.log。");
const QString kLogInFirst = QStringLiteral("请先登录。");
const QString kNoPassword = QStringLiteral(
    "网页控制台尚未设置密码：请在“系统设置”中设置网页控制台密码，或在命令行运行 qcring --set-web-password。");

// What changes whenever Set.ini is written: every write replaces the file (a new inode), and
// its time and size are there for an editor that writes in place.
QByteArray fileStamp(const QString& path)
{
    struct stat info
    {};
    // A failed stat has a stamp of its own, so a file that vanishes or comes back counts as a
    // change like any write.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QByteArrayLiteral("missing");
    return QByteArray::number(qulonglong(info.st_ino)) + ':' + QByteArray::number(qlonglong(info.st_size)) +
           ':' + QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(info.st_mtim.tv_nsec));
}

} // namespace

WebAccess::WebAccess(Operations& operations, RefusalLog& refusals, QObject* parent)
    : QObject(parent), m_operations(operations), m_refusals(refusals), m_sessions(operations.clock())
{
    // With one thread the checks run one after another, and the priority given to start() decides
    // which waiting one is next.
    m_checks.setMaxThreadCount(1);
}

QByteArray WebAccess::sessionToken(const WebRequest& request)
{
    for (const QByteArray& cookie : request.header("cookie").split(';')) {
        const QByteArray pair = cookie.trimmed();
        // Comparing with the '=' keeps out a cookie whose name only begins the same: "a=1;
        // qcring_session=xyz" gives xyz.
        if (pair.startsWith(kCookie + '='))
            return pair.mid(kCookie.size() + 1);
    }
    return {};
}

bool WebAccess::hasSession(const WebRequest& request)
{
    const QByteArray token = sessionToken(request);
    const bool valid = !token.isEmpty() && m_sessions.touch(token);
    // The request is const, but the flag lies behind a pointer, so whoever shares it sees that the
    // request has a session.
    if (valid && request.session)
        request.session->store(true);
    return valid;
}

bool WebAccess::isSameOrigin(const WebRequest& request)
{
    const QByteArray origin = request.header("origin");
    if (origin.isEmpty())
        return true; // scripts and curl send none; the session still has to be valid
    return origin == (request.secure ? "https://" : "http://") + request.header("host");
}

QString WebAccess::currentPassword()
{
    const QByteArray stamp = fileStamp(m_operations.folder().iniFile());
    if (m_password && stamp == m_settingsStamp)
        return *m_password;
    // The stamp is taken before the hash is read: a write between the two leaves the older stamp
    // here, and the next call reads again. The other way round, that write would go unnoticed.
    m_settingsStamp = stamp;
    const QString password = m_operations.settings().webPasswordHash();
    // A new stamp alone ends no session, only a different hash does, so saving other settings
    // keeps everyone logged in. The first read has no earlier hash to compare with.
    if (m_password && *m_password != password) {
        qCInfo(lcNet) << "web: the password changed; every session ends";
        m_sessions.closeAll();
        emit sessionsEnded({});
    }
    m_password = password;
    return password;
}

bool WebAccess::isSessionLive(const QByteArray& token)
{
    // Called for its effect: if the password changed, the sessions are closed before the token is
    // looked up.
    currentPassword();
    return m_sessions.isLive(token);
}

std::optional<HttpResponse> WebAccess::refuseWithoutPassword(const QString& path)
{
    if (!currentPassword().isEmpty())
        return std::nullopt;
    if (path.startsWith(QStringLiteral("/api/")))
        return HttpResponse::error(403, kNoPassword);
    HttpResponse page;
    page.status = 403;
    page.contentType = "text/html; charset=utf-8";
    page.body = QStringLiteral("<!doctype html><meta charset=utf-8><title>青澄铃声系统</title><p>%1</p>")
                    .arg(kNoPassword)
                    .toUtf8();
    return page;
}

std::optional<HttpResponse> WebAccess::refuse(const WebRequest& request, bool changesState)
{
    if (currentPassword().isEmpty())
        return HttpResponse::error(403, kNoPassword);
    // Judged before the session, so a request from another site is refused even with a valid
    // cookie and does not touch the session on its way.
    if (changesState && !isSameOrigin(request))
        return HttpResponse::error(403, kCrossOrigin);
    if (!hasSession(request))
        return HttpResponse::error(401, kLogInFirst);
    return std::nullopt;
}

std::optional<HttpResponse> WebAccess::refuseLiveOrUpload(const WebRequest& request)
{
    return refuse(request, true);
}

bool WebAccess::checkQueueHasRoom(const QHostAddress& peer)
{
    // A check whose client left gives up its place at once, although its job may still be queued;
    // the job sees the same flag and skips the verification.
    m_waitingChecks.removeIf([](const WaitingCheck& check) { return check.gone->load(); });
    const bool trusted = m_sessions.isTrusted(peer);
    // The two lanes are counted apart: with 8 unknown addresses waiting a ninth is refused, while
    // an address that isTrusted accepts still has its 4 places.
    const auto inLane =
        std::count_if(m_waitingChecks.cbegin(), m_waitingChecks.cend(),
                      [trusted](const WaitingCheck& check) { return check.trusted == trusted; });
    return inLane < (trusted ? kMaxTrustedChecks : kMaxPendingChecks);
}

std::optional<HttpResponse> WebAccess::refuseLogin(const WebRequest& request)
{
    if (currentPassword().isEmpty())
        return HttpResponse::error(403, kNoPassword);
    if (!isSameOrigin(request))
        return HttpResponse::error(403, kCrossOrigin);
    // This only asks. The try itself is taken by beginTry in login, once the body has proved well
    // formed, so a malformed body costs no try.
    if (!m_sessions.mayTry(request.peer)) {
        m_refusals.refused(request.peer, "login: too many wrong passwords");
        return HttpResponse::error(429, QStringLiteral("密码错误次数太多，请一分钟后再试。"));
    }
    if (!checkQueueHasRoom(request.peer)) {
        m_refusals.refused(request.peer, "login: too many password checks waiting");
        return HttpResponse::error(429, QStringLiteral("正在核对的登录太多，请稍后再试。"));
    }
    return std::nullopt;
}

void WebAccess::login(const WebRequest& request, const Respond& respond)
{
    // Asked again: the checks of the head were before the body was read.
    if (const std::optional<HttpResponse> refusal = refuseLogin(request))
        return respond(*refusal);
    HttpResponse refusal;
    const std::optional<QJsonValue> body = jsonbody::shaped(request.json, jsonbody::Shape::Object, &refusal);
    if (!body)
        return respond(refusal);
    if (!body->toObject().value(QStringLiteral("password")).isString())
        return respond(HttpResponse::error(400, QStringLiteral("缺少 password。")));
    const QHostAddress peer = request.peer;
    // A try begun here has to be ended: the callback below calls abandonTry when there is no
    // verdict on the password and settleTry when there is one. A new way out of it must do one of
    // the two.
    if (!m_sessions.beginTry(peer)) {
        m_refusals.refused(peer, "login: too many wrong passwords");
        return respond(HttpResponse::error(429, QStringLiteral("密码错误次数太多，请一分钟后再试。")));
    }
    const QString stored = currentPassword();
    const QByteArray password = body->toObject().value(QStringLiteral("password")).toString().toUtf8();
    const bool secure = request.secure;
    // The pointer also identifies this check in m_waitingChecks, so a request that has no flag
    // gets one of its own, which stays false.
    const auto gone = request.gone ? request.gone : std::make_shared<const std::atomic<bool>>(false);
    const bool trusted = m_sessions.isTrusted(peer);
    m_waitingChecks << WaitingCheck{gone, trusted};
    // A trusted address's check goes before the strangers' waiting.
    const auto check = [this, stored, password, peer, secure, gone, respond] {
        // A client that left is not worth 64 MB and a core's time.
        const bool asked = !gone->load();
        const passwordprocess::Verdict verdict =
            asked ? m_passwordProcess.verify(stored, password) : passwordprocess::Verdict::Failed;
        QMetaObject::invokeMethod(
            this,
            [this, asked, verdict, stored, peer, secure, gone, respond] {
                // Done before any return, so the place is freed whatever the verdict. If
                // checkQueueHasRoom has dropped the entry already, nothing matches.
                m_waitingChecks.removeIf(
                    [&gone](const WaitingCheck& waiting) { return waiting.gone == gone; });
                if (!asked)
                    return m_sessions.abandonTry(peer);
                if (verdict == passwordprocess::Verdict::Failed) {
                    m_sessions.abandonTry(peer);
                    return respond(HttpResponse::error(500, kCannotCheck));
                }
                const bool right = verdict == passwordprocess::Verdict::Right;
                // A password changed while this one was checked: the old one opens nothing.
                const bool current = stored == currentPassword();
                // The try counts as right only if the password matched and is still the current
                // one; an empty token means that no session was opened.
                const QByteArray token = m_sessions.settleTry(peer, right && current);
                if (token.isEmpty()) {
                    m_refusals.refused(peer, "login failed");
                    return respond(HttpResponse::error(401, QStringLiteral("密码错误。")));
                }
                qCInfo(lcNet).noquote() << "web:" << peer.toString() << "logged in";
                HttpResponse ok = HttpResponse::ok();
                // HttpOnly keeps the token from the page's scripts and SameSite=Strict keeps it
                // out of requests started by other sites. Secure is added only for HTTPS, since a
                // browser would not send such a cookie back over plain HTTP.
                ok.headers << qMakePair(QByteArray("Set-Cookie"), kCookie + '=' + token +
                                                                      "; Path=/; HttpOnly; SameSite=Strict" +
                                                                      (secure ? "; Secure" : ""));
                respond(ok);
            },
            Qt::QueuedConnection);
    };
    // The higher priority moves a check ahead of those waiting but does not interrupt the one
    // running.
    m_checks.start(check, trusted ? 1 : 0);
}

HttpResponse WebAccess::logout(const WebRequest& request)
{
    // Closed before the signal goes out, so a receiver that asks isSessionLive gets the new state.
    m_sessions.close(sessionToken(request));
    emit sessionsEnded(sessionToken(request));
    HttpResponse ok = HttpResponse::ok();
    // Max-Age=0 makes the browser drop the cookie; name and path must equal those set at login, or
    // it would be taken for another cookie and the old one kept.
    ok.headers << qMakePair(QByteArray("Set-Cookie"),
                            kCookie + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    return ok;
}
