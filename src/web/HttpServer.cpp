/*
 * Serves HTTP, HTTPS and live WebSockets from one I/O thread. An accepted socket is checked
 * against the peer lists, takes a slot and becomes an HttpConnection, which loops through head,
 * body, dispatch and answer, or hands its stream to a LiveConnection. Questions to the delegate
 * are answered through callbacks that post back to the I/O thread, so a connection's state is
 * changed there alone. Pending operations own their connection; callbacks given away hold it
 * weakly, and the awaiting map keeps it alive meanwhile.
 */
#include "HttpServer.h"

#include "platform/Log.h"
#include "platform/PeerFilter.h"
#include "web/HostCheck.h"
#include "web/JsonBody.h"
#include "web/RefusalLog.h"
#include "web/RequestHead.h"

#include <QFile>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// An error of the file a body is written to (the disk, not the peer).
bool isDiskError(const beast::error_code& ec)
{
    // An error number has a meaning only within its category: another library's error may carry
    // the same number as ENOSPC.
    if (!ec || ec.category() != boost::system::system_category())
        return false;
    switch (ec.value()) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case EROFS:
        return true;
    default:
        return false;
    }
}

using Ms = std::chrono::milliseconds;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// What one connection may hold read ahead of its parser: the head and a slice of a body.
constexpr std::size_t kReadBufferBytes = HttpServer::kMaxHeaderBytes + 16 * 1024;

QHostAddress toQt(const asio::ip::address& address)
{
    // On a socket open to both protocols an IPv4 client appears as an IPv6 address starting with
    // ::ffff:. Turned back into IPv4, it has one form for the peer lists, the slots and the log.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return QHostAddress(address.to_v6().to_v4().to_uint());
    return QHostAddress(QString::fromStdString(address.to_string()));
}

} // namespace

// What the I/O thread's objects share: the rules, the counts and the live sockets. Only the
// I/O thread touches it, but for the refusal log and the count read from outside.
struct Shared
{
    Shared(HttpServer::Delegate d, const HttpServer::Options& options)
        : delegate(std::move(d)), peers(options.allowedPeers, "网页允许"),
          metricsPeers(options.metricsPeers, "指标允许"), metricsPath(options.metricsPath),
          hosts(options.hostNames), refusals(*delegate.refusals)
    {}
    // Must stay declared before refusals: members are initialized in this order, and refusals is
    // bound through the delegate's pointer, which may not be null.
    HttpServer::Delegate delegate;
    PeerFilter peers;
    PeerFilter metricsPeers; // admitted for metricsPath alone
    QString metricsPath;
    HostCheck hosts;
    RefusalLog& refusals;
    // Set by start before the I/O thread runs, and only read from then on.
    bool secure = false;
    std::shared_ptr<ConnectionSlots> connectionSlots = std::make_shared<ConnectionSlots>();
    // Weak, as a live socket is owned by its own pending operations; broadcast removes the entries
    // that have ended.
    std::vector<std::weak_ptr<class LiveBase>> lives;
    // Connections waiting for the UI thread's answer: no I/O of theirs holds them meanwhile.
    std::unordered_map<const void*, std::shared_ptr<void>> awaiting;
};

struct HttpServer::State
{
    // Declared first and so destroyed last, after the acceptor that depends on it.
    asio::io_context ioc{1};
    std::optional<ssl::context> tls;
    tcp::acceptor acceptor{ioc};
    std::shared_ptr<Shared> shared;
    std::thread thread;

    // Runs `work` on the I/O thread, unless the server is gone.
    static void post(const std::weak_ptr<State>& weak, std::function<void()> work)
    {
        // Callable from another thread. Work still queued when the server ends is destroyed
        // without being run.
        if (const std::shared_ptr<State> state = weak.lock())
            asio::post(state->ioc, std::move(work));
    }
};

// A connection's place in the counts, given back when the last of its owners ends.
using Slot = ConnectionSlots::Slot;
using Phase = ConnectionSlots::Phase;

// Hides whether the stream is plain or TLS, so that both kinds of live socket fit in one list.
class LiveBase
{
public:
    virtual ~LiveBase() = default;
    virtual void send(const std::shared_ptr<const std::string>& text) = 0;
    virtual void close() = 0;
    virtual const QByteArray& token() const = 0;
};

namespace {

// The TCP layer beneath TLS and WebSocket, where the deadline and the raw socket are.
template <class Stream> beast::tcp_stream& lowest(Stream& stream)
{
    return beast::get_lowest_layer(stream);
}

// A live status socket: sends what it is given, in order, and reads only to answer pings
// and to notice the close; a client more than kMaxLiveBacklog behind is dropped.
template <class Stream>
class LiveConnection : public LiveBase, public std::enable_shared_from_this<LiveConnection<Stream>>
{
public:
    LiveConnection(Stream&& stream, std::shared_ptr<Slot> slot, QByteArray token)
        : m_ws(std::move(stream)), m_slot(std::move(slot)), m_token(std::move(token))
    {}

    void accept(http::request<http::empty_body> request, const QByteArray& greeting)
    {
        m_request = std::move(request);
        lowest(m_ws).expires_never(); // the socket keeps its own time from here
        websocket::stream_base::timeout timeout;
        timeout.handshake_timeout = Ms(HttpServer::kHeadMs);
        timeout.idle_timeout = Ms(HttpServer::kLiveIdleMs);
        timeout.keep_alive_pings = true;
        m_ws.set_option(timeout);
        m_ws.read_message_max(HttpServer::kMaxLiveMessage);
        m_ws.text(true);
        // The greeting waits for the handshake to succeed. After a failure neither the greeting
        // nor the reading is started.
        m_ws.async_accept(m_request, [self = this->shared_from_this(), greeting](beast::error_code ec) {
            if (ec)
                return;
            self->send(std::make_shared<const std::string>(greeting.toStdString()));
            self->read();
        });
    }

    void send(const std::shared_ptr<const std::string>& text) override
    {
        if (m_closed)
            return;
        // The text being written counts until its write has ended, so the limit covers the whole
        // queue. One text above the limit closes the socket even when nothing else is queued.
        if (m_queuedBytes + qint64(text->size()) > HttpServer::kMaxLiveBacklog)
            return close();
        m_queue.push_back(text);
        m_queuedBytes += qint64(text->size());
        // A WebSocket stream allows one write at a time. A size of 1 means the queue was empty and
        // no write is running; otherwise the handler of the running write goes on to this text.
        if (m_queue.size() == 1)
            writeNext();
    }

    void close() override
    {
        // Cuts the TCP connection without a closing frame, so a client that no longer reads cannot
        // delay it. The cancelled read and write may call this again, and the errors of a repeat
        // are ignored.
        m_closed = true;
        beast::error_code ignored;
        lowest(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest(m_ws).close();
    }

    const QByteArray& token() const override { return m_token; }

private:
    void read()
    {
        // A read has to be pending at all times: Beast handles pings and the peer's close inside
        // it. What the client sends is thrown away, which keeps the buffer from growing.
        m_ws.async_read(m_in, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->m_in.consume(self->m_in.size());
            if (ec)
                return self->close();
            self->read();
        });
    }

    void writeNext()
    {
        // The front text stays in the queue until the handler runs, because the write uses its
        // memory.
        m_ws.async_write(asio::buffer(*m_queue.front()),
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             self->m_queuedBytes -= qint64(self->m_queue.front()->size());
                             self->m_queue.pop_front();
                             if (ec)
                                 return self->close();
                             if (!self->m_queue.empty())
                                 self->writeNext();
                         });
    }

    websocket::stream<Stream> m_ws;
    http::request<http::empty_body> m_request; // the upgrade, until it is accepted
    // Shared with the HTTP connection it grew from, so the place stays taken for as long as the
    // live socket exists.
    std::shared_ptr<Slot> m_slot;
    QByteArray m_token;
    beast::flat_buffer m_in;
    std::deque<std::shared_ptr<const std::string>> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_closed = false;
};

// One HTTP connection: a request is read (head, then body), handed on, answered, and only
// then is the next one read.
template <class Stream> class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>>
{
public:
    // m_metricsOnly is worked out from m_shared and m_peer, which are declared before it and so
    // already set. The buffer's argument is its largest size, not what it allocates at once.
    HttpConnection(Stream&& stream, std::shared_ptr<Shared> shared, std::weak_ptr<HttpServer::State> state,
                   QHostAddress peer, std::shared_ptr<Slot> slot)
        : m_stream(std::move(stream)), m_shared(std::move(shared)), m_state(std::move(state)),
          m_peer(std::move(peer)), m_slot(std::move(slot)), m_buffer(kReadBufferBytes),
          m_metricsOnly(!m_shared->peers.allows(m_peer))
    {}
    ~HttpConnection()
    {
        // The flag is shared with the requests handed on, so whoever still works on one can see
        // that nobody waits for the answer.
        m_gone->store(true);
        removeUpload();
    }

    void start()
    {
        // A handshake that fails or runs out of time starts nothing further: the handler's
        // reference is the last, and the connection ends with it.
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            lowest(m_stream).expires_after(Ms(HttpServer::kHandshakeMs));
            m_stream.async_handshake(ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code ec) {
                                         if (!ec)
                                             self->readNextRequest();
                                     });
        } else {
            readNextRequest();
        }
    }

    // Closed to make room for another connection.
    void evict()
    {
        // Closing makes the pending operations fail, which releases the connection. One that waits
        // for the UI thread is still owned by the awaiting map and lasts until its answer comes.
        m_shared->refusals.refused(m_peer, "closed to make room for another address");
        beast::error_code ignored;
        lowest(m_stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest(m_stream).close();
    }

private:
    using Self = HttpConnection<Stream>;

    // Idle until a request's first byte, then its head within kHeadMs of it.
    void readNextRequest()
    {
        // A parser serves one message only, so each request gets a new one.
        m_head.emplace();
        m_head->header_limit(HttpServer::kMaxHeaderBytes);
        // Decided by the route once the head is in. (Not boost::none: Beast 1.74 compares a
        // Content-Length with it as if it were 0.)
        m_head->body_limit(std::numeric_limits<std::uint64_t>::max());
        m_upload.clear();
        m_keepAlive = false;
        m_slot->phase = Phase::Idle;
        // Bytes read along with the previous request may already hold this one. Waiting on the
        // socket first could then last until the idle time ran out.
        if (m_buffer.size() > 0)
            return readHead();
        lowest(m_stream).expires_after(Ms(HttpServer::kIdleMs));
        // A plain read instead of the parser's, so that the idle time ends and the head's own time
        // starts with the first byte. The buffer is empty here, so half its limit fits.
        m_stream.async_read_some(m_buffer.prepare(kReadBufferBytes / 2),
                                 [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                     self->m_buffer.commit(n);
                                     if (ec)
                                         return self->end();
                                     self->readHead();
                                 });
    }

    void readHead()
    {
        m_slot->phase = Phase::Head;
        lowest(m_stream).expires_after(Ms(HttpServer::kHeadMs));
        http::async_read_header(
            m_stream, m_buffer, *m_head,
            [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
    }

    void onHead(beast::error_code ec)
    {
        // Slowness is logged as a refusal; a client that simply left, or a connection closed by
        // evict, ends below without a word, as there is nobody to answer.
        if (ec == beast::error::timeout)
            return m_shared->refusals.refused(m_peer, "head too slow"), end();
        if (ec == http::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::operation_aborted || ec == asio::error::connection_reset)
            return end();
        if (ec) {
            const requesthead::Refusal refusal = requesthead::forParseError(ec);
            return refuse(refusal.status, refusal.message, refusal.why);
        }
        if (const auto refusal = requesthead::check(*m_head, m_shared->hosts, m_shared->secure))
            return refuse(refusal->status, refusal->message, refusal->why);
        m_slot->phase = Phase::Busy;
        const auto& head = m_head->get();
        m_request = requesthead::toWebRequest(*m_head);
        // Admission at accept knows only the address; the path that such a peer is limited to can
        // be checked no earlier than here.
        if (m_metricsOnly && m_request.path != m_shared->metricsPath)
            return refuse(403, QStringLiteral("这个地址只可读取 %1。").arg(m_shared->metricsPath),
                          "peer in 指标允许 only");
        m_request.peer = m_peer;
        m_request.secure = m_shared->secure;
        m_request.gone = m_gone;
        // A new flag for each request, so that one request's session does not speak for the next.
        // Answered reads it once the delegate has replied.
        m_request.session = std::make_shared<std::atomic<bool>>(false);
        // HTTP/1.0 is answered and closed, whatever it asks for.
        m_keepAlive = head.version() == 11 && head.keep_alive();

        const HttpServer::Delegate& delegate = m_shared->delegate;
        const std::uint64_t length = m_head->content_length().value_or(0);
        // Asked directly on the I/O thread, without the detour through awaitAnswer. If a body was
        // announced, the connection must close after the refusal: the unread bytes would otherwise
        // be taken for the next request.
        if (const std::optional<HttpResponse> refusal = delegate.refuseOnArrival(m_request))
            return answer(*refusal, length > 0);
        // A GET of the live path that asks for no upgrade goes on as an ordinary request.
        if (websocket::is_upgrade(head) && m_request.path == delegate.livePath &&
            head.method() == http::verb::get)
            return askLive();
        if (delegate.isUpload(m_request.method, m_request.path))
            return askUpload();
        m_rule = delegate.bodyRule(m_request.method, m_request.path);
        // The delegate's limit can lower the server's own, never raise it.
        m_rule.limit = std::min(m_rule.limit, HttpServer::kMaxBodyBytes);
        if (length > std::uint64_t(m_rule.limit))
            return refuse(413, QStringLiteral("请求内容太大。"), "body too large");
        // With no body there is nothing to admit: the request goes straight on, with its JSON left
        // unset.
        if (m_rule.json && length > 0)
            return askBody();
        readBody(std::nullopt);
    }

    // The time a body of `length` bytes may take.
    static Ms bodyTime(std::uint64_t length)
    {
        // A body of ten times kMinBodyBytesPerSecond gets 10 seconds and the grace. Multiplying
        // before dividing keeps the milliseconds: half of that rate's bytes get 500.
        return Ms(HttpServer::kBodyGraceMs + qint64(length * 1000 / HttpServer::kMinBodyBytesPerSecond));
    }

    // The gate decides on the head alone whether a JSON body is worth reading.
    void askBody()
    {
        // The pattern of every question to the UI thread: awaitAnswer keeps the connection, the
        // callback holds it weakly and posts back, and answered comes first on return. The
        // delegate has to call back, or the connection stays in the awaiting map until the server
        // ends.
        awaitAnswer();
        std::weak_ptr<Self> weak = this->shared_from_this();
        std::weak_ptr<HttpServer::State> state = m_state;
        m_shared->delegate.admitBody(m_request, [weak, state](const std::optional<HttpResponse>& refusal) {
            HttpServer::State::post(state, [weak, refusal] {
                if (const std::shared_ptr<Self> self = weak.lock()) {
                    self->answered();
                    self->readBody(refusal);
                }
            });
        });
    }

    // Reads the body (at most the route's limit); a refused one is read past, unparsed, and
    // the refusal answered; a JSON one is parsed here.
    void readBody(const std::optional<HttpResponse>& refusal)
    {
        // The new parser takes over the head already parsed and reads on from the same buffer.
        // m_head is spent from here until readNextRequest makes another.
        m_body.emplace(std::move(*m_head));
        // Set again, as the head's parser was given no real limit.
        m_body->body_limit(std::uint64_t(m_rule.limit));
        lowest(m_stream).expires_after(bodyTime(m_body->content_length().value_or(0)));
        http::async_read(m_stream, m_buffer, *m_body,
                         [self = this->shared_from_this(), refusal](beast::error_code ec, std::size_t) {
                             if (self->bodyFailed(ec))
                                 return;
                             std::string body = std::move(self->m_body->get().body());
                             self->m_body.reset();
                             // The body has been read to its end, so the connection may serve
                             // another request after the refusal.
                             if (refusal)
                                 return self->answer(*refusal, false);
                             self->m_request.body = QByteArray(body.data(), qsizetype(body.size()));
                             if (self->m_rule.json && !body.empty()) {
                                 HttpResponse malformed;
                                 const std::optional<QJsonDocument> json =
                                     jsonbody::parse(self->m_request.body, &malformed);
                                 if (!json)
                                     return self->answer(malformed, false);
                                 self->m_request.json = *json;
                             }
                             self->dispatch();
                         });
    }

    // True means the error has been dealt with and the caller must only return. A body over the
    // limit is answered with 413, a slow one is logged and closed, and any other error just
    // closes.
    bool bodyFailed(beast::error_code ec)
    {
        if (!ec)
            return false;
        if (ec == http::error::body_limit)
            refuse(413, QStringLiteral("请求内容太大。"), "body too large");
        else if (ec == beast::error::timeout)
            m_shared->refusals.refused(m_peer, "body too slow"), end();
        else
            end();
        return true;
    }

    void askUpload()
    {
        awaitAnswer();
        std::weak_ptr<Self> weak = this->shared_from_this();
        std::weak_ptr<HttpServer::State> state = m_state;
        m_shared->delegate.upload(m_request, [weak, state](const HttpServer::UploadTarget& target) {
            HttpServer::State::post(state, [weak, target] {
                if (const std::shared_ptr<Self> self = weak.lock()) {
                    self->answered();
                    self->readUpload(target);
                } else if (!target.file.isEmpty()) {
                    // The connection ended while the file was being chosen, so no other object
                    // here would remove it.
                    QFile::remove(target.file);
                }
            });
        });
    }

    void readUpload(const HttpServer::UploadTarget& target)
    {
        // Recorded before anything can fail: whichever way the upload ends short of the handler,
        // end or the destructor then removes the file.
        m_upload = target.file;
        // This and the failures below close the connection, since the body has not been read.
        if (target.refusal)
            return answer(*target.refusal, true);
        if (m_head->content_length().value_or(0) > std::uint64_t(target.limit))
            return refuse(413, QStringLiteral("录音文件太大。"), "upload too large");
        m_file.emplace(std::move(*m_head));
        m_file->body_limit(std::uint64_t(target.limit));
        beast::error_code ec;
        m_file->get().body().open(QFile::encodeName(target.file).constData(), beast::file_mode::write, ec);
        if (ec)
            return answer(HttpResponse::error(500, QStringLiteral("无法写入录音。")), true);
        lowest(m_stream).expires_after(bodyTime(m_file->content_length().value_or(0)));
        http::async_read(m_stream, m_buffer, *m_file,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             // Closed before its path is handed on, so the handler does not meet a
                             // file still open for writing.
                             self->m_file->get().body().close();
                             self->m_file.reset();
                             if (isDiskError(ec)) {
                                 // Answered by the handler, which keeps the last recording;
                                 // the rest of the body is never read: the connection ends.
                                 self->m_request.bodyFailure =
                                     QStringLiteral("write: ") + QString::fromStdString(ec.message());
                                 self->m_keepAlive = false;
                             } else if (self->bodyFailed(ec)) {
                                 return;
                             }
                             // After a disk error the incomplete file goes to the handler as well,
                             // with bodyFailure telling it so.
                             self->m_request.bodyFile = self->m_upload;
                             self->m_upload.clear(); // the handler owns it now
                             self->dispatch();
                         });
    }

    void removeUpload()
    {
        // Still set only when the body was not read to its end; the file is closed before it is
        // removed.
        if (m_file)
            m_file->get().body().close();
        if (!m_upload.isEmpty())
            QFile::remove(m_upload);
        m_upload.clear();
    }

    void askLive()
    {
        awaitAnswer();
        std::weak_ptr<Self> weak = this->shared_from_this();
        std::weak_ptr<HttpServer::State> state = m_state;
        m_shared->delegate.live(m_request,
                                [weak, state](const std::optional<HttpResponse>& refusal,
                                              const QByteArray& token, const QByteArray& greeting) {
                                    HttpServer::State::post(state, [weak, refusal, token, greeting] {
                                        if (const std::shared_ptr<Self> self = weak.lock()) {
                                            self->answered();
                                            self->upgrade(refusal, token, greeting);
                                        }
                                    });
                                });
    }

    void upgrade(const std::optional<HttpResponse>& refusal, const QByteArray& token,
                 const QByteArray& greeting)
    {
        if (refusal)
            return answer(*refusal, true);
        // The stream now belongs to the live socket and must not be used through this connection
        // again. The slot is shared, so the client keeps its place in the counts.
        auto live = std::make_shared<LiveConnection<Stream>>(std::move(m_stream), m_slot, token);
        // Replaces the closer that admit set: making room must now close the live socket, not the
        // stream that was moved away.
        m_slot->close = [weak = std::weak_ptr<LiveBase>(live)] {
            if (const std::shared_ptr<LiveBase> live = weak.lock())
                live->close();
        };
        m_shared->lives.push_back(live);
        live->accept(m_head->release(), greeting);
    }

    void dispatch()
    {
        awaitAnswer();
        std::weak_ptr<Self> weak = this->shared_from_this();
        std::weak_ptr<HttpServer::State> state = m_state;
        // The body has been read in full or, after a disk error, m_keepAlive is already false, so
        // the answer itself need not force a close.
        m_shared->delegate.request(m_request, [weak, state](const HttpResponse& response) {
            HttpServer::State::post(state, [weak, response] {
                if (const std::shared_ptr<Self> self = weak.lock()) {
                    self->answered();
                    self->answer(response, false);
                }
            });
        });
    }

    // Held by the server until the answer comes; meanwhile a client that closes its end is
    // marked gone (a peek, so a pipelined request stays unread).
    void awaitAnswer()
    {
        // One entry per connection is enough: the next question is asked only after answered has
        // removed this one.
        m_shared->awaiting[this] = this->shared_from_this();
        lowest(m_stream).socket().async_wait(
            tcp::socket::wait_read, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec)
                    return;
                char byte;
                const auto fd = lowest(self->m_stream).socket().native_handle();
                // 0 means the client has closed its sending side. Waiting data gives 1 and, being
                // only peeked at, stays for the next read; MSG_DONTWAIT keeps the I/O thread from
                // blocking.
                if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                    self->m_gone->store(true);
            });
    }
    // An answer of the UI thread came; a request whose session it found valid takes its
    // connection out of the pool that makes room for others.
    void answered()
    {
        // Drops the map's ownership, so the caller must hold a reference of its own, as the
        // callbacks do with their locked self.
        m_shared->awaiting.erase(this);
        if (m_request.session && m_request.session->load())
            m_shared->connectionSlots->holdsSession(*m_slot);
    }

    // The reason goes to the log and the message to the client. It closes in every case, because
    // the request's body may still be unread.
    void refuse(int status, const QString& message, const char* why)
    {
        m_shared->refusals.refused(m_peer, why);
        answer(HttpResponse::error(status, message), true);
    }

    void answer(const HttpResponse& response, bool close)
    {
        // Both sides must agree: a request that asked to keep the connection still loses it when
        // close is set, and one that asked to close is not kept.
        const bool keepAlive = !close && m_keepAlive;
        // A member and not a local, because the write goes on using it after this method has
        // returned.
        m_response = {};
        m_response.version(11);
        m_response.result(static_cast<unsigned>(response.status));
        m_response.set(http::field::content_type, response.contentType.toStdString());
        m_response.set(http::field::cache_control, "no-store");
        m_response.set("X-Content-Type-Options", "nosniff");
        // Inserted, not set, so that several headers of one name, such as two cookies, all go out.
        for (const auto& [name, value] : response.headers)
            m_response.insert(beast::string_view(name.constData(), std::size_t(name.size())),
                              beast::string_view(value.constData(), std::size_t(value.size())));
        m_response.body().assign(response.body.constData(), std::size_t(response.body.size()));
        m_response.keep_alive(keepAlive);
        // Works out Content-Length from the body, so it has to come after the body is assigned.
        m_response.prepare_payload();
        lowest(m_stream).expires_after(Ms(HttpServer::kWriteMs));
        http::async_write(m_stream, m_response,
                          [self = this->shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                              if (ec || !keepAlive)
                                  return self->end();
                              self->readNextRequest();
                          });
    }

    // Closes after what was written has left.
    void end()
    {
        // An upload not yet handed to the handler goes with the connection; one that was handed on
        // has left m_upload empty and is not touched.
        removeUpload();
        beast::error_code ignored;
        lowest(m_stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
        lowest(m_stream).close();
    }

    Stream m_stream;
    std::shared_ptr<Shared> m_shared;
    std::weak_ptr<HttpServer::State> m_state;
    QHostAddress m_peer;
    std::shared_ptr<Slot> m_slot;
    std::shared_ptr<std::atomic<bool>> m_gone = std::make_shared<std::atomic<bool>>(false);
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_head;
    std::optional<http::request_parser<http::string_body>> m_body;
    std::optional<http::request_parser<http::file_body>> m_file;
    HttpServer::BodyRule m_rule; // the body's, once the head is in
    QString m_upload;            // the file an upload is being written to, removed unless handed on
    WebRequest m_request;
    http::response<http::string_body> m_response;
    bool m_keepAlive = false; // what the request asked for: HTTP/1.1 unless "close"
    bool m_metricsOnly;       // admitted by 指标允许, not 网页允许
};

} // namespace

namespace {

void acceptNext(const std::shared_ptr<HttpServer::State>& state);

// Decides on the address alone, before any byte is read or a TLS handshake begun. A refused peer
// is logged and closed without an HTTP answer.
void admit(const std::shared_ptr<HttpServer::State>& state, tcp::socket socket)
{
    Shared& shared = *state->shared;
    beast::error_code ec;
    // Fails when the client has already gone; the socket is then closed by its destructor.
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec)
        return;
    const QHostAddress peer = toQt(remote.address());
    const char* refusal = nullptr;
    std::shared_ptr<Slot> slot;
    // Peers of either list come in here; those admitted for the metrics alone are held to their
    // path in onHead.
    if (!shared.peers.allows(peer) && !shared.metricsPeers.allows(peer))
        refusal = "peer not in 网页允许";
    else
        slot = shared.connectionSlots->take(peer.toString().toStdString(), &refusal);
    if (!slot) {
        shared.refusals.refused(peer, refusal);
        socket.close(ec);
        return;
    }
    std::weak_ptr<HttpServer::State> weak = state;
    const auto open = [&](auto connection) {
        // Weak, since the connection owns the slot: a strong pointer here would keep both alive
        // for ever. Set before start, so the connection can be closed to make room from its first
        // step.
        slot->close = [weakConnection = std::weak_ptr(connection)] {
            if (const auto connection = weakConnection.lock())
                connection->evict();
        };
        connection->start();
    };
    if (state->tls)
        open(std::make_shared<HttpConnection<TlsStream>>(TlsStream(std::move(socket), *state->tls),
                                                         state->shared, weak, peer, slot));
    else
        open(std::make_shared<HttpConnection<PlainStream>>(PlainStream(std::move(socket)), state->shared,
                                                           weak, peer, slot));
}

void acceptNext(const std::shared_ptr<HttpServer::State>& state)
{
    // The pending accept is stored in the io_context that State owns, so a strong pointer would
    // keep State alive through itself.
    std::weak_ptr<HttpServer::State> weak = state;
    state->acceptor.async_accept(state->ioc, [weak](beast::error_code ec, tcp::socket socket) {
        const std::shared_ptr<HttpServer::State> state = weak.lock();
        // An aborted accept means the acceptor was closed, and the loop ends. Any other error
        // costs only that one socket, and accepting goes on.
        if (!state || ec == asio::error::operation_aborted)
            return;
        if (!ec)
            admit(state, std::move(socket));
        acceptNext(state);
    });
}

} // namespace

HttpServer::HttpServer(Delegate delegate) : m_delegate(std::move(delegate)) {}

// The order matters: stop lets run return, join makes sure nothing touches the shared state any
// more, and only then is the map cleared. Clearing also breaks a ring of owners, as a waiting
// connection holds Shared, whose map holds the connection.
HttpServer::~HttpServer()
{
    if (!m_state)
        return;
    // Every connection ends with the I/O thread: the handlers still queued are destroyed
    // with the io_context, and each marks its client gone.
    m_state->ioc.stop();
    if (m_state->thread.joinable())
        m_state->thread.join();
    m_state->shared->awaiting.clear(); // while their io_context is still there
}

// On failure it fills *error, which must not be null, and leaves m_state as it was. Until a start
// succeeds there are no connections to count, and broadcast and closeLive do nothing.
bool HttpServer::start(const Options& options, QString* error)
{
    auto state = std::make_shared<State>();
    auto shared = std::make_shared<Shared>(m_delegate, options);
    // Either file asks for TLS. With only one given, loading the other fails and so does the
    // start, instead of falling back to plain HTTP.
    if (!options.certificateFile.isEmpty() || !options.privateKeyFile.isEmpty()) {
        state->tls.emplace(ssl::context::tls_server);
        state->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        beast::error_code ec;
        state->tls->use_certificate_chain_file(QFile::encodeName(options.certificateFile).toStdString(), ec);
        // The key is tried only after the certificate loaded, so ec keeps the first error.
        if (!ec)
            state->tls->use_private_key_file(QFile::encodeName(options.privateKeyFile).toStdString(),
                                             ssl::context::pem, ec);
        if (ec) {
            *error = QStringLiteral("cannot use 网页证书 or 网页私钥: %1")
                         .arg(QString::fromStdString(ec.message()));
            return false;
        }
        shared->secure = true;
    }
    state->shared = shared;

    // Both IPv6 and IPv4 where the machine has IPv6, else IPv4 alone.
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::address_v6::any(), options.port);
    state->acceptor.open(endpoint.protocol(), ec);
    // Lets the IPv6 socket take IPv4 clients too; toQt undoes the form their addresses then have.
    if (!ec)
        state->acceptor.set_option(asio::ip::v6_only(false), ec);
    // Reached when the socket could not be opened or would not take both protocols. The open below
    // sets ec anew, so the first failure is forgotten if IPv4 works.
    if (ec) {
        state->acceptor.close(ec);
        endpoint = tcp::endpoint(asio::ip::address_v4::any(), options.port);
        state->acceptor.open(endpoint.protocol(), ec);
    }
    // Has to come before bind: it lets a restarted server take its port again while old
    // connections still linger in the system.
    if (!ec)
        state->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        state->acceptor.bind(endpoint, ec);
    if (!ec)
        state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = QString::fromStdString(ec.message());
        return false;
    }
    // Read back from the socket, because with port 0 the system picks the number.
    m_port = state->acceptor.local_endpoint().port();
    m_secure = shared->secure;
    m_state = state;
    // Queued before the thread starts: run returns at once when the io_context has no work.
    acceptNext(state);
    // A raw pointer is enough, as the destructor joins the thread before m_state is let go.
    m_state->thread = std::thread([raw = m_state.get()] { raw->ioc.run(); });
    return true;
}

int HttpServer::connectionCount() const
{
    // Reads an atomic, so it need not go through the I/O thread.
    return m_state ? m_state->shared->connectionSlots->count() : 0;
}

void HttpServer::broadcast(const QByteArray& text)
{
    // One copy of the text, shared by the queues of all live sockets.
    auto message = std::make_shared<const std::string>(text.toStdString());
    State::post(m_state, [weak = std::weak_ptr<State>(m_state), message] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        auto& lives = state->shared->lives;
        lives.erase(
            std::remove_if(lives.begin(), lives.end(), [](const auto& live) { return live.expired(); }),
            lives.end());
        // A send may close a socket that is too far behind, but that does not change the list
        // being walked.
        for (const std::weak_ptr<LiveBase>& weakLive : lives)
            if (const std::shared_ptr<LiveBase> live = weakLive.lock())
                live->send(message);
    });
}

// An empty token closes every live socket; any other closes just those opened with it. The closing
// happens later, on the I/O thread, so sockets may still be open when this returns.
void HttpServer::closeLive(const QByteArray& token)
{
    State::post(m_state, [weak = std::weak_ptr<State>(m_state), token] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        for (const std::weak_ptr<LiveBase>& weakLive : state->shared->lives)
            if (const std::shared_ptr<LiveBase> live = weakLive.lock())
                if (token.isEmpty() || live->token() == token)
                    live->close();
    });
}
