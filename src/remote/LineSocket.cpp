/*
 * Drives one non-blocking descriptor with poll(), so connecting, sending and receiving wait for a
 * bounded time. connectTo() sets m_fd, without which the other calls fail or return at once.
 * readSome() alone sets m_peerClosed, which ends the read loop of closeGracefully().
 */
#include "LineSocket.h"

#include <QElapsedTimer>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace remote {

namespace {

// Waits for `events` on `fd` up to `timeoutMs`; false on time-out or error.
bool pollFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int result = 0;
    do {
        // A negative time-out would make poll() wait for ever, so a used-up budget becomes an
        // immediate check.
        result = ::poll(&p, 1, std::max(0, timeoutMs));
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

} // namespace

LineSocket::~LineSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LineSocket::connectTo(const QString& host, quint16 port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    QElapsedTimer t;
    t.start();
    for (addrinfo* a = found; a && m_fd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int error = 0;
        socklen_t length = sizeof error;
        // EINPROGRESS means the attempt goes on; writability shows it has ended and SO_ERROR how.
        // The addresses share one budget: of 5000 ms, 3000 spent on the first leave 2000.
        const bool connected =
            ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
            (errno == EINPROGRESS && pollFor(fd, POLLOUT, timeoutMs - static_cast<int>(t.elapsed())) &&
             ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0);
        if (connected)
            m_fd = fd;
        else
            ::close(fd);
    }
    ::freeaddrinfo(found);
    return m_fd >= 0;
}

bool LineSocket::writeAll(const QByteArray& bytes)
{
    qsizetype at = 0;
    while (m_fd >= 0 && at < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which
        // would end the process.
        const ssize_t n =
            ::send(m_fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at), MSG_NOSIGNAL);
        if (n > 0)
            at += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else if (!pollFor(m_fd, POLLOUT, 5000))
            return false;
    }
    return m_fd >= 0;
}

bool LineSocket::readSome(QByteArray& into, int timeoutMs)
{
    if (m_fd < 0 || m_peerClosed || !pollFor(m_fd, POLLIN, timeoutMs))
        return false;
    char buffer[4096];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
        // Zero is an orderly end; a reset counts as closed too, so that loops on m_peerClosed
        // stop.
        m_peerClosed = n == 0 || (errno != EAGAIN && errno != EINTR);
        return false;
    }
    into.append(buffer, n);
    return true;
}

void LineSocket::closeGracefully(int timeoutMs)
{
    if (m_fd < 0)
        return;
    ::shutdown(m_fd, SHUT_WR);
    QByteArray rest;
    QElapsedTimer t;
    t.start();
    // Reading on lets the peer finish; closing with unread data could reset the connection.
    while (!m_peerClosed && t.elapsed() < timeoutMs)
        readSome(rest, timeoutMs - static_cast<int>(t.elapsed()));
}

} // namespace remote
