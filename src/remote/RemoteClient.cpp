#include "RemoteClient.h"

#include "LineSocket.h"
#include "platform/Gbk.h"

#include <QElapsedTimer>
#include <QList>

namespace remote {

namespace {

// The answers of the upload receiver as they arrive: "1" per read, "end" at the end.
class Answers
{
public:
    explicit Answers(LineSocket& socket) : m_socket(socket) {}

    // Reads until `done` holds for what has arrived, the peer closes, or `timeoutMs` passes.
    template <typename Done> bool waitUntil(Done done, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done(m_received) && t.elapsed() < timeoutMs && !m_socket.peerClosed())
            m_socket.readSome(m_received, static_cast<int>(timeoutMs - t.elapsed()));
        return done(m_received);
    }
    // Reads until nothing more arrives for `quietMs`.
    void settle(int quietMs)
    {
        while (m_socket.readSome(m_received, quietMs)) {
        }
    }
    qsizetype acknowledgements() const { return m_received.count('1'); }

private:
    LineSocket& m_socket;
    QByteArray m_received;
};
// The data in chunks of at most `size` bytes, none of which reads as a marker.
QList<QByteArray> chunksOf(const QByteArray& data, int size)
{
    QList<QByteArray> chunks;
    for (qsizetype at = 0; at < data.size(); at += size)
        chunks << data.mid(at, size);
    auto isMarker = [](const QByteArray& c) { return c == "star" || c == "end"; };
    if (chunks.size() >= 2 && isMarker(chunks.last())) {
        // Move one byte from the chunk before: the last chunk is then no marker.
        chunks.last().prepend(chunks[chunks.size() - 2].back());
        chunks[chunks.size() - 2].chop(1);
    }
    return chunks;
}

} // namespace

std::optional<Reply> send(const Endpoint& to, const QString& message, int replyWaitMs)
{
    LineSocket socket;
    if (!socket.connectTo(to.host, to.port, to.timeoutMs) || !socket.writeAll(gbk::encode(message)))
        return std::nullopt;
    Reply reply;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < replyWaitMs && !socket.peerClosed())
        socket.readSome(reply.bytes, static_cast<int>(replyWaitMs - t.elapsed()));
    reply.closedUnanswered = socket.peerClosed() && reply.bytes.isEmpty();
    return reply;
}

QString upload(const Endpoint& to, const QByteArray& data, int chunkSize)
{
    LineSocket socket;
    if (!socket.connectTo(to.host, to.port, to.timeoutMs))
        return QStringLiteral("cannot connect to %1:%2").arg(to.host).arg(to.port);
    Answers answers(socket);
    // One new "1" for what was just sent; more may follow for a chunk that was split.
    auto acknowledged = [&](const QByteArray& chunk) {
        const qsizetype before = answers.acknowledgements();
        return socket.writeAll(chunk) &&
               answers.waitUntil([&](const QByteArray& r) { return r.count('1') > before; }, to.timeoutMs);
    };
    if (!acknowledged("star"))
        return QStringLiteral("the receiver did not accept the start");
    qsizetype at = 0;
    for (const QByteArray& chunk : chunksOf(data, chunkSize)) {
        if (!acknowledged(chunk))
            return QStringLiteral("the receiver did not acknowledge the chunk at byte %1").arg(at);
        at += chunk.size();
    }
    answers.settle(kSettleMs);
    if (!socket.writeAll("end") ||
        !answers.waitUntil([](const QByteArray& r) { return r.endsWith("end"); }, to.timeoutMs))
        return QStringLiteral("the receiver did not confirm the end");
    socket.closeGracefully(to.timeoutMs);
    return {};
}

} // namespace remote
