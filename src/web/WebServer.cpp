#include "WebServer.h"

#include "engine/Engine.h"
#include "platform/Log.h"
#include "platform/TcpKeepAlive.h"

#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// One connection's reading and answering: requests in turn, the idle timer restarted by
// every byte that arrives and every answer sent.
class Connection : public QObject
{
public:
    Connection(QTcpSocket* socket, WebServer& server, bool secure)
        : QObject(socket), m_socket(socket), m_server(server), m_api(server.api()), m_secure(secure),
          m_parser(
              [this](const QByteArray& method, const QString& path) { return m_api.bodyLimit(method, path); })
    {
        m_parser.setStreamTarget(
            [this](const HttpRequest& head) { return m_api.streamTarget(head, m_secure); });
        m_idle.setSingleShot(true);
        m_idle.setInterval(WebServer::kIdleMs);
        connect(&m_idle, &QTimer::timeout, m_socket, [this] { m_socket->abort(); });
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::read);
        m_idle.start();
    }

private:
    void read()
    {
        m_parser.feed(m_socket->readAll());
        if (!m_busy)
            m_idle.start();
        next();
    }

    void next()
    {
        if (m_busy || m_closing)
            return;
        std::optional<HttpRequest> request = m_parser.next();
        if (const auto refusal = m_parser.refusal()) {
            m_closing = true;
            m_socket->write(HttpResponse::error(refusal->status, refusal->reason).serialize(true));
            m_socket->disconnectFromHost();
            return;
        }
        if (!request)
            return;
        if (request->path == QStringLiteral("/api/live") && request->method == "GET")
            return upgrade(*request);
        m_busy = true;
        const bool close = request->header("connection").toLower() == "close";
        QPointer<Connection> self(this);
        m_api.handle(*request, m_socket->peerAddress(), m_secure,
                     [self, close](const HttpResponse& response) {
                         if (!self)
                             return; // the client went away while its login was checked
                         self->answer(response, close);
                     });
    }

    void upgrade(const HttpRequest& request)
    {
        if (const std::optional<HttpResponse> refusal = m_api.refuseLive(request, m_secure)) {
            m_closing = true;
            m_socket->write(refusal->serialize(true));
            m_socket->disconnectFromHost();
            return;
        }
        m_socket->write(LiveSocket::handshakeResponse(request.header("sec-websocket-key")));
        m_server.addLive(m_socket);
        deleteLater(); // the live socket reads from here on
    }

    void answer(const HttpResponse& response, bool close)
    {
        m_busy = false;
        m_socket->write(response.serialize(close));
        m_idle.start();
        if (close) {
            m_closing = true;
            m_socket->disconnectFromHost();
            return;
        }
        // A pipelined request may be waiting already.
        QTimer::singleShot(0, this, &Connection::next);
    }

    QTcpSocket* m_socket;
    WebServer& m_server;
    WebApi& m_api;
    bool m_secure;
    HttpRequestParser m_parser;
    QTimer m_idle;
    bool m_busy = false;
    bool m_closing = false;
};

} // namespace

WebServer::WebServer(Engine& engine, QObject* parent) : QObject(parent), m_engine(engine), m_api(engine)
{
    // Once a second (the clock, the progress) and right after each change.
    connect(&engine.seconds, &SecondClock::second, this, &WebServer::pushStatus);
    connect(&engine.schedule, &Schedule::runningChanged, this, &WebServer::pushSoon);
    connect(&engine.timetable, &Timetable::weekdayChanged, this, &WebServer::pushSoon);
    connect(&engine.timetable, &Timetable::changed, this, &WebServer::pushSoon);
    connect(&engine.amplifier, &AmplifierSwitch::switched, this, &WebServer::pushSoon);
    connect(&engine.player, &Player::nowPlayingChanged, this, &WebServer::pushSoon);
    connect(&engine.player, &Player::controlsChanged, this, &WebServer::pushSoon);
    connect(&engine.player, &Player::volumeChanged, this, &WebServer::pushSoon);
    connect(&engine.player, &Player::mutedChanged, this, &WebServer::pushSoon);
    m_pushTimer.setSingleShot(true);
    connect(&m_pushTimer, &QTimer::timeout, this, &WebServer::pushStatus);
}

void WebServer::addLive(QTcpSocket* socket)
{
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    enableKeepAlive(*socket); // a phone that left the Wi-Fi is dropped within two minutes
    auto* live = new LiveSocket(socket, {});
    m_live << live;
    live->send(QJsonDocument(m_api.status()).toJson(QJsonDocument::Compact));
}

void WebServer::pushSoon()
{
    if (m_pushTimer.isActive() || m_live.isEmpty())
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
    m_live.removeAll(nullptr);
    if (m_live.isEmpty())
        return;
    const QByteArray status = QJsonDocument(m_api.status()).toJson(QJsonDocument::Compact);
    for (const QPointer<LiveSocket>& live : std::as_const(m_live))
        live->send(status);
}

bool WebServer::listen()
{
    return listenOn(m_engine.settings.webPort());
}

bool WebServer::listenOn(quint16 port)
{
    const Settings& settings = m_engine.settings;
    m_filter = PeerFilter(settings.remoteAllow());
    if (!settings.webCertificate().isEmpty() || !settings.webPrivateKey().isEmpty()) {
        QFile certificateFile(settings.webCertificate());
        QFile keyFile(settings.webPrivateKey());
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            qCWarning(lcNet) << "web console not started: cannot read 网页证书 or 网页私钥";
            return false;
        }
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateFile.readAll(), QSsl::Pem);
        const QByteArray keyText = keyFile.readAll();
        QSslKey key(keyText, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyText, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || key.isNull()) {
            qCWarning(lcNet) << "web console not started: 网页证书 or 网页私钥 is no PEM certificate or key";
            return false;
        }
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(chain);
        configuration.setPrivateKey(key);
        auto* server = new QSslServer(this);
        server->setSslConfiguration(configuration);
        m_server = server;
        m_secure = true;
    } else {
        m_server = new QTcpServer(this);
    }
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &WebServer::accept);
    if (!m_server->listen(QHostAddress::Any, port)) {
        qCWarning(lcNet) << "web console not started:" << m_server->errorString();
        return false;
    }
    qCInfo(lcNet) << "web console on port" << m_server->serverPort() << (m_secure ? "(HTTPS)" : "(HTTP)");
    return true;
}

quint16 WebServer::serverPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

void WebServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (!m_filter.allows(socket->peerAddress()) || m_connections.size() >= kMaxConnections) {
            qCInfo(lcNet) << "web: refused" << socket->peerAddress().toString();
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void WebServer::serve(QTcpSocket* socket)
{
    m_connections.insert(socket);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_connections.remove(socket);
        socket->deleteLater();
    });
    new Connection(socket, *this, m_secure);
}
