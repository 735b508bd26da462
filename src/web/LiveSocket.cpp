/*
 * Frames and unframes WebSocket traffic on an accepted socket: text goes out through send(), and
 * of what comes in, ping and close are acted on. Received bytes gather in m_in, because TCP
 * delivers chunks that need not end where a frame ends, and read() takes off whole frames from its
 * front. The object is a child of its socket and is deleted with it.
 */
#include "LiveSocket.h"

#include <QCryptographicHash>
#include <QTcpSocket>

QByteArray LiveSocket::acceptKey(const QByteArray& key)
{
    return QCryptographicHash::hash(key.trimmed() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

QByteArray LiveSocket::handshakeResponse(const QByteArray& key)
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           acceptKey(key) + "\r\n\r\n";
}

namespace {

QByteArray frame(quint8 opcode, const QByteArray& payload)
{
    QByteArray out;
    out += char(0x80 | opcode);
    const qsizetype n = payload.size();
    // The length takes the shortest of three forms, most significant byte first: 300 bytes are
    // written as 126, 1, 44 (1 * 256 + 44).
    if (n < 126) {
        out += char(n);
    } else if (n < 65536) {
        out += char(126);
        out += char(n >> 8);
        out += char(n & 0xff);
    } else {
        out += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += char((quint64(n) >> shift) & 0xff);
    }
    return out + payload;
}

} // namespace

QByteArray LiveSocket::textFrame(const QByteArray& utf8)
{
    return frame(0x1, utf8);
}

LiveSocket::LiveSocket(QTcpSocket* socket, const QByteArray& pending) : QObject(socket), m_socket(socket)
{
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { read(m_socket->readAll()); });
    // These bytes have already left the socket, so no readyRead would bring them again.
    if (!pending.isEmpty())
        read(pending);
}

void LiveSocket::send(const QByteArray& utf8)
{
    // Checked before writing, so one message may still take the backlog past the limit.
    if (m_socket->bytesToWrite() > kMaxBacklog) {
        m_socket->abort();
        return;
    }
    m_socket->write(textFrame(utf8));
}

void LiveSocket::read(const QByteArray& bytes)
{
    m_in += bytes;
    // Client frames are masked: 2 header bytes, the extended length, 4 mask bytes, payload.
    while (m_in.size() >= 2) {
        const quint8 opcode = quint8(m_in.at(0)) & 0x0f;
        const bool masked = quint8(m_in.at(1)) & 0x80;
        qint64 length = quint8(m_in.at(1)) & 0x7f;
        qsizetype header = 2;
        if (length == 126 || length == 127) {
            const int extra = length == 126 ? 2 : 8;
            if (m_in.size() < 2 + extra)
                return;
            length = 0;
            for (int i = 0; i < extra; ++i)
                length = (length << 8) | quint8(m_in.at(2 + i));
            header += extra;
        }
        // A 64-bit length with its top bit set turns negative in qint64, hence the test below
        // zero.
        if (!masked || length < 0 || length > kMaxFrame) {
            m_socket->abort(); // not a browser's frame: nothing more is read
            return;
        }
        // The frame is still incomplete: m_in is kept and parsed again from its start when more
        // bytes arrive.
        if (m_in.size() < header + 4 + length)
            return;
        QByteArray payload = m_in.mid(header + 4, length);
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(payload.at(i) ^ m_in.at(header + (i % 4)));
        m_in.remove(0, header + 4 + length);
        if (opcode == 0x8) { // close: answered, then the connection ends
            m_socket->write(frame(0x8, payload.left(2)));
            m_socket->disconnectFromHost();
            return;
        }
        // Frames of other kinds have been removed from m_in by now and are dropped.
        if (opcode == 0x9)
            m_socket->write(frame(0xA, payload)); // ping: pong
    }
}
