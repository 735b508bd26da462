#pragma once
// A blocking TCP connection for the command-line client: connect, write, and read with a
// time-out, over the POSIX socket calls with poll(). For a client process or a test thread,
// never for the system's own event loop.
#include <QByteArray>
#include <QString>

namespace remote {

class LineSocket
{
public:
    LineSocket() = default;
    LineSocket(const LineSocket&) = delete;
    LineSocket& operator=(const LineSocket&) = delete;
    ~LineSocket();

    // Connects to `host` (a name or an address) within `timeoutMs`.
    [[nodiscard]] bool connectTo(const QString& host, quint16 port, int timeoutMs);
    // Writes all of `bytes`; false when the connection has failed.
    [[nodiscard]] bool writeAll(const QByteArray& bytes);
    // Appends what arrives within `timeoutMs` (at least one byte, unless the time runs out or
    // the peer closes) to `into`; false when nothing came.
    bool readSome(QByteArray& into, int timeoutMs);
    // The peer has closed its side (seen by the last read).
    bool peerClosed() const { return m_peerClosed; }
    // Closes our side and waits up to `timeoutMs` for the peer to close.
    void closeGracefully(int timeoutMs);

private:
    int m_fd = -1;
    bool m_peerClosed = false;
};

} // namespace remote
