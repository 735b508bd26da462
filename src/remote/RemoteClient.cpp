#include "RemoteClient.h"

#include "platform/Gbk.h"

#include <QElapsedTimer>
#include <QTcpSocket>

namespace remote {

namespace {

bool connectTo(QTcpSocket& socket, const Endpoint& to)
{
    socket.connectToHost(to.host, to.port);
    return socket.waitForConnected(to.timeoutMs);
}

// The answers of the upload receiver as they arrive: "1" per read, "end" at the end.
class Answers
{
public:
    explicit Answers(QTcpSocket& socket) : m_socket(socket) {}

    // Waits until `done` holds for what has arrived, the peer closes, or `timeoutMs` passes.
    template <typename Done> bool waitUntil(Done done, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done(m_received) && t.elapsed() < timeoutMs) {
            if (m_socket.bytesAvailable() == 0 &&
                !m_socket.waitForReadyRead(static_cast<int>(timeoutMs - t.elapsed())))
                break;
            m_received += m_socket.readAll();
        }
        return done(m_received);
    }
    // Waits until nothing more arrives for `quietMs`.
    void settle(int quietMs)
    {
        while (m_socket.waitForReadyRead(quietMs))
            m_received += m_socket.readAll();
    }
    qsizetype acknowledgements() const { return m_received.count('1'); }

private:
    QTcpSocket& m_socket;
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

std::optional<QByteArray> send(const Endpoint& to, const QString& message, int replyWaitMs)
{
    QTcpSocket socket;
    if (!connectTo(socket, to))
        return std::nullopt;
    socket.write(gbk::encode(message));
    if (!socket.waitForBytesWritten(to.timeoutMs))
        return std::nullopt;
    QByteArray reply;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < replyWaitMs && socket.state() == QAbstractSocket::ConnectedState) {
        if (socket.waitForReadyRead(static_cast<int>(replyWaitMs - t.elapsed())))
            reply += socket.readAll();
    }
    reply += socket.readAll();
    socket.disconnectFromHost();
    return reply;
}

QString upload(const Endpoint& to, const QByteArray& data, int chunkSize)
{
    QTcpSocket socket;
    if (!connectTo(socket, to))
        return QStringLiteral("cannot connect to %1:%2").arg(to.host).arg(to.port);
    Answers answers(socket);
    // One new "1" for what was just sent; more may follow for a chunk that was split.
    auto acknowledged = [&](const QByteArray& chunk) {
        const qsizetype before = answers.acknowledgements();
        socket.write(chunk);
        return answers.waitUntil([&](const QByteArray& r) { return r.count('1') > before; }, to.timeoutMs);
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
    socket.write("end");
    if (!answers.waitUntil([](const QByteArray& r) { return r.endsWith("end"); }, to.timeoutMs))
        return QStringLiteral("the receiver did not confirm the end");
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(to.timeoutMs);
    return {};
}

} // namespace remote
