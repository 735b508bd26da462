#pragma once
// The client side of the two protocols, used by qcring-remote, the end-to-end tests and the
// benchmarks: send one message and collect any reply; upload a file with the stop-and-wait
// exchange. Blocking calls with time-outs (LineSocket); for a client process or a test thread.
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

struct Reply
{
    QByteArray bytes; // what came within the wait, possibly nothing
    // The server closed the connection before the wait ended, having answered nothing: it did
    // not serve the message (a peer outside its allowed ranges, every slot taken, a message too
    // long). A server that serves keeps the connection open for the client to close.
    bool closedUnanswered = false;
};

// Sends `message` (encoded in code page 936) and waits `replyWaitMs` for a reply (or for the
// server to close). Returns what came, or nullopt when the connection or the write failed.
std::optional<Reply> send(const Endpoint& to, const QString& message, int replyWaitMs);

// The largest data chunk of an upload: one TCP segment on an Ethernet LAN, so the receiver
// reads each chunk whole and answers it once.
constexpr int kUploadChunk = 1400;
// How long the receiver must stay quiet before "end" is sent, so "end" never shares a read
// with the last data.
constexpr int kSettleMs = 200;

// Uploads `data` in chunks of at most `chunkSize` bytes. The receiver answers each read, so
// a chunk that a network splits is acknowledged more than once: each chunk waits for at
// least one new "1", and "end" goes out alone once the answers have stopped. Returns an
// error text, or empty on success.
QString upload(const Endpoint& to, const QByteArray& data, int chunkSize = kUploadChunk);

} // namespace remote
