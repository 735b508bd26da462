#pragma once
// The web console's transport: HTTP/1.1 (HTTPS when a certificate is given) and the live
// status WebSocket, over Boost.Beast on one I/O thread of its own. No slow or hostile client
// can take time or memory from the bell engine: every wait has a deadline, every buffer and
// count a limit (the constants below), and one request at a time per connection is read, the
// next only after its response is written. Requests are checked here (Host, Origin, sizes),
// JSON bodies parsed here once the delegate has seen their heads, and handed to the
// delegate, whose answers may come from any thread. Who holds the connections, and who
// makes room when they are all taken: ConnectionSlots. No engine type here.
#include "web/ConnectionSlots.h"
#include "web/HttpResponse.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class RefusalLog;

// A request as the handlers see it.
struct WebRequest
{
    QByteArray method;
    QString path; // decoded, without the query
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QJsonDocument json;  // the body, for a route that reads JSON: parsed where it arrived
    QString bodyFile;    // where an uploaded body was written instead of `body`
    QString bodyFailure; // why the body could not all be written to `bodyFile` (a full disk)
    QHostAddress peer;
    bool secure = false;
    // Set once the client has gone: work for it may be dropped.
    std::shared_ptr<const std::atomic<bool>> gone;
    // Set by the gate once the request's session proved valid: its connection is then never
    // closed to make room.
    std::shared_ptr<std::atomic<bool>> session;

    QByteArray header(const QByteArray& name) const { return headers.value(name); }
    bool clientGone() const { return gone && gone->load(); }
};

class HttpServer
{
public:
    // Answers from the handlers; each is called at most once, from any thread.
    using Answer = std::function<void(const HttpResponse&)>;
    // Where an upload's body goes: a file and the largest size, or a refusal.
    struct UploadTarget
    {
        std::optional<HttpResponse> refusal;
        QString file;
        qint64 limit = 0;
    };
    using UploadAnswer = std::function<void(const UploadTarget&)>;
    // How much of a request's body may be read, and whether it is JSON (parsed here, on the
    // I/O thread, and refused with 400 here when it is not).
    struct BodyRule
    {
        qint64 limit = 0;
        bool json = false;
    };
    // Whether a JSON body may be read: none, or the refusal answered in its place.
    using Admission = std::function<void(const std::optional<HttpResponse>& refusal)>;
    // Whether a live socket may open: a refusal, or the session it belongs to and the first
    // message it gets.
    using LiveAnswer = std::function<void(const std::optional<HttpResponse>& refusal, const QByteArray& token,
                                          const QByteArray& greeting)>;

    // Called on the I/O thread; they hand the work on and return at once.
    struct Delegate
    {
        std::function<void(const WebRequest&, Answer)> request;
        // For a request that `isUpload`: called with its head, before any of its body is read.
        std::function<void(const WebRequest&, UploadAnswer)> upload;
        std::function<bool(const QByteArray& method, const QString& path)> isUpload;
        // For any other request: its body's rule, asked with its head.
        std::function<BodyRule(const QByteArray& method, const QString& path)> bodyRule;
        // For a request whose body is JSON: asked with its head, before any of the body is
        // read, so a stranger's body (a login from an address locked out) is never parsed.
        std::function<void(const WebRequest&, Admission)> admitBody;
        // Asked on the I/O thread for every head: a refusal answered at once, without the
        // UI thread (a monitoring client locked out for wrong tokens), or none.
        std::function<std::optional<HttpResponse>(const WebRequest&)> refuseOnArrival;
        // For GET `livePath` asking for a WebSocket.
        std::function<void(const WebRequest&, LiveAnswer)> live;
        QString livePath;
        RefusalLog* refusals = nullptr; // outlives the server
    };

    struct Options
    {
        quint16 port = 0;        // 0: any free port
        QString certificateFile; // PEM; both empty: plain HTTP
        QString privateKeyFile;
        QString allowedPeers; // PeerFilter ranges; empty: this machine's subnets
        // PeerFilter ranges that may reach `metricsPath` even when not in `allowedPeers` (a
        // monitoring server that is no console user); empty: this machine's subnets.
        QString metricsPeers;
        QString metricsPath = QStringLiteral("/metrics");
        QStringList hostNames; // names beside this machine's own addresses and localhost
    };

    static constexpr int kMaxConnections = ConnectionSlots::kPoolSlots; // without a session
    static constexpr int kMaxConnectionsPerAddress = ConnectionSlots::kPerAddress;
    static constexpr int kMaxSessionConnections = ConnectionSlots::kSessionSlots;
    static constexpr int kMaxHeaderBytes = 16 * 1024;
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;        // the most any BodyRule allows
    static constexpr int kHandshakeMs = 3 * 1000;               // a TLS handshake, from the connection
    static constexpr int kIdleMs = 30 * 1000;                   // keep-alive: waiting for a request
    static constexpr int kHeadMs = 10 * 1000;                   // a request's head, from its first byte
    static constexpr int kBodyGraceMs = 10 * 1000;              // a body: this, plus its size at...
    static constexpr qint64 kMinBodyBytesPerSecond = 32 * 1024; // ... no less than this rate
    static constexpr int kWriteMs = 30 * 1000;                  // a response taken by the client
    static constexpr qint64 kMaxLiveBacklog = 1024 * 1024;      // a live socket this far behind is closed
    static constexpr int kMaxLiveMessage = 4 * 1024;            // what a live socket's client may send
    static constexpr int kLiveIdleMs = 60 * 1000;               // unanswered pings close a live socket

    explicit HttpServer(Delegate delegate);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the port and starts the I/O thread; false (with `error`) when the port or the
    // certificate cannot be used.
    [[nodiscard]] bool start(const Options& options, QString* error);
    quint16 port() const { return m_port; }
    bool isSecure() const { return m_secure; }
    int connectionCount() const;

    // From any thread: sends `text` to every live socket; closes the live sockets of a
    // session, or (an empty token) all of them.
    void broadcast(const QByteArray& text);
    void closeLive(const QByteArray& token);

    struct State; // the I/O thread's side, shared with its connections

private:
    Delegate m_delegate;
    std::shared_ptr<State> m_state;
    quint16 m_port = 0;
    bool m_secure = false;
};
