#pragma once
// The client side of the two protocols, used by qcring-remote, the end-to-end tests and the
// benchmarks: send one message and collect any reply; upload a file with the stop-and-wait
// exchange. Blocking calls with time-outs; for a client process or a test thread.
#include <QByteArray>
#include <QString>
#include <optional>

namespace remote {

struct Endpoint
{
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    int timeoutMs = 5000;
};

// Sends `message` (encoded in code page 936) and waits `replyWaitMs` for a reply.
// Returns the reply (possibly empty), or nullopt when the connection failed.
std::optional<QByteArray> send(const Endpoint& to, const QString& message, int replyWaitMs);

// Uploads `data` in chunks of `chunkSize` bytes; returns an error text, or empty on success.
QString upload(const Endpoint& to, const QByteArray& data, int chunkSize = 8192);

} // namespace remote
