#include "WebServer.h"

#include "engine/Operations.h"
#include "model/Settings.h"
#include "platform/Log.h"
#include "web/BodyLimits.h"
#include "web/Metrics.h"

#include <QJsonDocument>

WebServer::WebServer(Operations& operations, QObject* parent)
    : QObject(parent), m_operations(operations), m_api(operations, m_refusals)
{
    // Once a second (the clock, the progress) and right after each change.
    connect(&m_api.statusView(), &WebStatus::ticked, this, &WebServer::pushStatus);
    connect(&m_api.statusView(), &WebStatus::changed, this, &WebServer::pushSoon);
    connect(&m_api.access(), &WebAccess::sessionsEnded, this, &WebServer::endLive);
    m_pushTimer.setSingleShot(true);
    connect(&m_pushTimer, &QTimer::timeout, this, &WebServer::pushStatus);
}

WebServer::~WebServer() = default;

HttpServer::Delegate WebServer::delegate()
{
    // Called on the I/O thread: each hands the work to this thread and returns. Work for a
    // server that is gone is dropped with it.
    HttpServer::Delegate d;
    d.request = [this](const WebRequest& request, const HttpServer::Answer& answer) {
        QMetaObject::invokeMethod(
            this, [this, request, answer] { m_api.handle(request, answer); }, Qt::QueuedConnection);
    };
    d.isUpload = &WebApi::isUpload;
    d.bodyRule = &bodylimits::forRoute;
    d.admitBody = [this](const WebRequest& head, const HttpServer::Admission& admit) {
        QMetaObject::invokeMethod(
            this,
            [this, head, admit] {
                // Every route that reads a body changes state.
                admit(head.path == QStringLiteral("/api/login") ? m_api.access().refuseLogin(head)
                                                                : m_api.access().refuse(head, true));
            },
            Qt::QueuedConnection);
    };
    d.refuseOnArrival = [tries = &m_api.access().metricsTries(),
                         refusals = &m_refusals](const WebRequest& head) -> std::optional<HttpResponse> {
        if (head.path != QStringLiteral("/metrics"))
            return std::nullopt;
        return metrics::refuseLockedOut(head, *tries, *refusals);
    };
    d.upload = [this](const WebRequest& head, const HttpServer::UploadAnswer& answer) {
        QMetaObject::invokeMethod(
            this, [this, head, answer] { answer(m_api.uploadTarget(head)); }, Qt::QueuedConnection);
    };
    d.livePath = QStringLiteral("/api/live");
    d.live = [this](const WebRequest& head, const HttpServer::LiveAnswer& answer) {
        QMetaObject::invokeMethod(
            this,
            [this, head, answer] {
                if (const std::optional<HttpResponse> refusal = m_api.refuseLive(head))
                    return answer(refusal, {}, {});
                const QByteArray token = WebAccess::sessionToken(head);
                m_liveTokens.insert(token);
                answer(std::nullopt, token,
                       QJsonDocument(m_api.statusView().status()).toJson(QJsonDocument::Compact));
            },
            Qt::QueuedConnection);
    };
    d.refusals = &m_refusals;
    return d;
}

void WebServer::endLive(const QByteArray& token)
{
    if (!m_http)
        return;
    if (token.isEmpty())
        m_liveTokens.clear();
    else
        m_liveTokens.remove(token);
    m_http->closeLive(token);
}

void WebServer::pushSoon()
{
    if (m_pushTimer.isActive() || m_liveTokens.isEmpty())
        return;
    // Changes are gathered for up to kPushGapMs: a flood of volume commands sends a status
    // ten times a second, not once per command.
    const qint64 sinceLast = m_lastPush.isValid() ? m_lastPush.elapsed() : kPushGapMs;
    m_pushTimer.start(int(std::max<qint64>(0, kPushGapMs - sinceLast)));
}

void WebServer::pushStatus()
{
    m_pushTimer.stop(); // this push carries every change so far, the second's push included
    m_lastPush.start();
    // A lapsed session's sockets close; a new password closes them all (through endLive).
    for (const QByteArray& token : QSet<QByteArray>(m_liveTokens))
        if (!m_api.access().isSessionLive(token))
            endLive(token);
    if (m_liveTokens.isEmpty() || !m_http)
        return;
    m_http->broadcast(QJsonDocument(m_api.statusView().status()).toJson(QJsonDocument::Compact));
}

bool WebServer::listen()
{
    return listenOn(m_operations.settings().webPort());
}

bool WebServer::listenOn(quint16 port)
{
    const Settings& settings = m_operations.settings();
    HttpServer::Options options;
    options.port = port;
    options.certificateFile = settings.webCertificate();
    options.privateKeyFile = settings.webPrivateKey();
    options.allowedPeers = settings.webAllow();
    options.metricsPeers = settings.metricsAllow();
    options.hostNames = settings.webHostNames();
    auto http = std::make_unique<HttpServer>(delegate());
    QString error;
    if (!http->start(options, &error)) {
        qCWarning(lcNet).noquote() << "web console not started:" << error;
        return false;
    }
    m_http = std::move(http);
    qCInfo(lcNet) << "web console on port" << m_http->port() << (m_http->isSecure() ? "(HTTPS)" : "(HTTP)");
    return true;
}
