#pragma once
// The server side of a WebSocket (RFC 6455) that only pushes: the handshake's accept key,
// text frames out, and of the client's frames only ping (answered) and close (ends it).
// Written here rather than taken from Qt WebSockets because the upgrade request arrives
// through the console's own HTTP reading, which checks the session and the origin first,
// and Qt's server insists on reading the handshake from the socket itself.
#include <QByteArray>
#include <QObject>

class QTcpSocket;

class LiveSocket : public QObject
{
    Q_OBJECT
public:
    // The Sec-WebSocket-Accept value for a request's Sec-WebSocket-Key.
    static QByteArray acceptKey(const QByteArray& key);
    // The 101 response that completes the handshake.
    static QByteArray handshakeResponse(const QByteArray& key);
    // One unmasked text frame.
    static QByteArray textFrame(const QByteArray& utf8);

    // Takes over `socket` after the handshake was sent; `pending`: bytes already read past it.
    LiveSocket(QTcpSocket* socket, const QByteArray& pending);

    // Sends `utf8` unless the client has fallen behind by more than kMaxBacklog bytes, in
    // which case the connection is dropped (a stalled phone holds no memory).
    void send(const QByteArray& utf8);

    static constexpr qint64 kMaxBacklog = 1024 * 1024;
    static constexpr qint64 kMaxFrame = 64 * 1024;

private:
    void read(const QByteArray& bytes);

    QTcpSocket* m_socket;
    QByteArray m_in;
};
