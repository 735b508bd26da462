#pragma once
// HTTP/1.1 requests as the web console reads them off a connection: the request line, the
// headers (at most kMaxHeaderBytes) and a body of exactly Content-Length bytes. The body's
// limit is asked for as soon as the headers are in, so a request that announces a larger
// body is refused (413) before any of it is read; chunked bodies are refused (411). A body
// may go to a device instead of memory (an uploaded recording), decided from the headers.
#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>

struct HttpRequest
{
    QByteArray method;
    QString path; // decoded, without the query
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    std::shared_ptr<QIODevice> bodyDevice; // the body, when it went to a device instead

    QByteArray header(const QByteArray& name) const { return headers.value(name); }
};

class HttpRequestParser
{
public:
    static constexpr int kMaxHeaderBytes = 16 * 1024;

    // The largest body accepted for a request's method and path.
    using BodyLimit = std::function<qint64(const QByteArray& method, const QString& path)>;
    explicit HttpRequestParser(BodyLimit limit) : m_limit(std::move(limit)) {}

    struct Refusal
    {
        int status; // 400, 411, 413, 431
        QString reason;
    };

    // Where the body of a request goes instead of memory, decided once its headers are in:
    // none keeps it in memory; a device takes it; a refusal answers before it is read.
    struct BodyTarget
    {
        std::unique_ptr<QIODevice> device;
        std::optional<Refusal> refusal;
    };
    using StreamTarget = std::function<std::optional<BodyTarget>(const HttpRequest& head)>;
    void setStreamTarget(StreamTarget target) { m_streamTarget = std::move(target); }

    // Takes the bytes that arrived; then `next()` gives each complete request, or a refusal
    // after which the connection is to be answered and closed.
    void feed(const QByteArray& bytes);
    std::optional<HttpRequest> next();
    std::optional<Refusal> refusal() const { return m_refusal; }
    // Whether a request has begun but is not complete.
    bool isMidRequest() const { return !m_buffer.isEmpty() || m_haveHeaders; }

private:
    bool readHeaders();

    bool streamBody();

    BodyLimit m_limit;
    StreamTarget m_streamTarget;
    std::unique_ptr<QIODevice> m_device;
    qint64 m_streamed = 0;
    QByteArray m_buffer;
    HttpRequest m_current;
    bool m_haveHeaders = false;
    qint64 m_bodyLength = 0;
    std::optional<Refusal> m_refusal;
};
