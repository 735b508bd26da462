#pragma once
// The web console's HTTP server on port 网页端口 (default 19780): HTTPS when 网页证书 and
// 网页私钥 name PEM files, else plain HTTP. Admits only peers in 远程允许 and at most
// kMaxConnections at once; reads each request with HttpRequestParser (a body larger than
// allowed is refused before it is read, and the connection closed), answers it through
// WebApi, one request at a time per connection, and keeps the connection for the next. A
// connection that sends nothing for kIdleMs, or takes longer than that over one request,
// is closed, so slow and half-open clients hold nothing for long. GET /api/live upgrades to
// a WebSocket that gets the status once a second and right after each change. UI thread.
#include "platform/PeerFilter.h"
#include "web/LiveSocket.h"
#include "web/WebApi.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

class Engine;
class QTcpServer;
class QTcpSocket;

class WebServer : public QObject
{
    Q_OBJECT
public:
    explicit WebServer(Engine& engine, QObject* parent = nullptr);

    // Starts listening on 网页端口; false (logged) when the port or the certificate cannot
    // be used.
    [[nodiscard]] bool listen();
    // The same on `port` (0: any free port).
    [[nodiscard]] bool listenOn(quint16 port);
    quint16 serverPort() const;
    bool isSecure() const { return m_secure; }
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    // Takes over a connection whose upgrade to the live status was accepted.
    void addLive(QTcpSocket* socket);
    WebApi& api() { return m_api; }

    static constexpr int kMaxConnections = 32;
    static constexpr int kIdleMs = 30 * 1000;
    static constexpr qint64 kPushGapMs = 100; // the least time between two live pushes

private:
    void accept();
    void serve(QTcpSocket* socket);
    void pushStatus();
    void pushSoon();

    Engine& m_engine;
    WebApi m_api;
    PeerFilter m_filter;
    QTcpServer* m_server = nullptr;
    bool m_secure = false;
    QSet<QTcpSocket*> m_connections;
    QList<QPointer<LiveSocket>> m_live;
    QTimer m_pushTimer; // one pending push at most, whatever asked for it
    QElapsedTimer m_lastPush;
};
