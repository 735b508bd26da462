/*
 * Both operations open a connection of their own and block the calling thread. A message is
 * written once and whatever comes back within a time window is the reply, while an upload goes in
 * lockstep, each write waiting for the exact answer that permits the next.
 */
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

// Reads until `expected` bytes have arrived, the peer closes, or the time-out passes.
QByteArray readAnswer(QTcpSocket& socket, qsizetype expected, int timeoutMs)
{
    // The result may be shorter than expected after a time-out or longer when more had arrived, so
    // the caller must compare it.
    QByteArray answer;
    QElapsedTimer t;
    t.start();
    while (answer.size() < expected && t.elapsed() < timeoutMs) {
        // Bytes already buffered are taken first, since waiting would then block for data beyond
        // them.
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(timeoutMs - t.elapsed())))
            break;
        answer += socket.readAll();
    }
    return answer;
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
    // The reply has no end mark, so this collects for the whole of replyWaitMs unless the peer
    // closes earlier.
    while (t.elapsed() < replyWaitMs && socket.state() == QAbstractSocket::ConnectedState) {
        if (socket.waitForReadyRead(static_cast<int>(replyWaitMs - t.elapsed())))
            reply += socket.readAll();
    }
    // Picks up bytes still buffered when the peer closed and ended the loop.
    reply += socket.readAll();
    socket.disconnectFromHost();
    return reply;
}

QString upload(const Endpoint& to, const QByteArray& data, int chunkSize)
{
    QTcpSocket socket;
    if (!connectTo(socket, to))
        return QStringLiteral("cannot connect to %1:%2").arg(to.host).arg(to.port);
    auto exchange = [&](const QByteArray& chunk, const QByteArray& expected) {
        socket.write(chunk);
        return readAnswer(socket, expected.size(), to.timeoutMs) == expected;
    };
    if (!exchange("star", "1"))
        return QStringLiteral("the receiver did not accept the start");
    // With 20000 bytes and chunks of 8192 the steps start at 0, 8192 and 16384, the last carrying
    // 3616 bytes. Empty data sends only the two markers; chunkSize must be positive or the
    // position never advances.
    for (qsizetype at = 0; at < data.size(); at += chunkSize) {
        if (!exchange(data.mid(at, chunkSize), "1"))
            return QStringLiteral("the receiver did not acknowledge the chunk at byte %1").arg(at);
    }
    if (!exchange("end", "end"))
        return QStringLiteral("the receiver did not confirm the end");
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(to.timeoutMs);
    return {};
}

} // namespace remote
