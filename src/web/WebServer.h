#pragma once
// The web console on port 网页端口 (default 19780): HTTPS when 网页证书 and 网页私钥 name PEM
// files, else plain HTTP. The transport (HttpServer) runs on its own I/O thread and admits
// only peers in 网页允许 and requests addressed to this machine; each request it reads is
// answered here, on the UI thread, by WebApi, and the answer handed back. The live status
// goes to every open /api/live socket once a second and right after each change, and a
// socket closes when its session ends (logout, lapse, a new password). UI thread.
#include "web/HttpServer.h"
#include "web/RefusalLog.h"
#include "web/WebApi.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <memory>

class Operations;

class WebServer : public QObject
{
    Q_OBJECT
public:
    explicit WebServer(Operations& operations, QObject* parent = nullptr);
    ~WebServer() override;

    // Starts listening on 网页端口; false (logged) when the port or the certificate cannot
    // be used.
    [[nodiscard]] bool listen();
    // The same on `port` (0: any free port).
    [[nodiscard]] bool listenOn(quint16 port);
    quint16 serverPort() const { return m_http ? m_http->port() : 0; }
    bool isSecure() const { return m_http && m_http->isSecure(); }
    int connectionCount() const { return m_http ? m_http->connectionCount() : 0; }
    WebApi& api() { return m_api; }

    static constexpr qint64 kPushGapMs = 100; // the least time between two live pushes

private:
    HttpServer::Delegate delegate();
    void pushStatus();
    void pushSoon();
    void endLive(const QByteArray& token);

    Operations& m_operations;
    RefusalLog m_refusals;
    WebApi m_api;
    QSet<QByteArray> m_liveTokens; // the sessions that have live sockets
    QTimer m_pushTimer;            // one pending push at most, whatever asked for it
    QElapsedTimer m_lastPush;
    // Last, so the I/O thread ends before anything it hands work to.
    std::unique_ptr<HttpServer> m_http;
};
