#include "HostilePeers.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSslSocket>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint16 kRemotePort = 19762;

// A non-blocking connection from loopback address `from` to `port`; -1 on failure.
int dial(const QByteArray& from, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.constData(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One attacking connection: where it comes from, what it still has to send, the answers it
// had. A connection the box closed is dialled again.
struct Peer
{
    QByteArray from;
    quint16 port = 0;
    int fd = -1;
    QByteArray out;
    qsizetype sent = 0;
    int answers = 0;
};

QByteArray loginRequest(const QByteArray& body)
{
    return "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
           "application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray login(const QByteArray& password)
{
    return loginRequest("{\"password\":\"" + password + "\"}");
}

// A login of `size` bytes of valid JSON without a password: read whole and refused as bad
// input, it never counts as a wrong password, so no lockout ever stops it.
QByteArray bigLogin(qsizetype size)
{
    // Numbers, not one long string: a parser builds a value for each.
    QByteArray numbers = QByteArray("0,").repeated((size - 12) / 2);
    numbers.chop(1);
    return loginRequest("{\"pad\":[" + numbers + "]}");
}

// Drives `peers` until `stop`: sends what each has, reads and counts its answers, calls
// `answered(peer)` after each read and `opened(peer)` after each dial; the bytes sent.
template <typename Opened, typename Answered>
qint64 drive(QList<Peer>& peers, const std::atomic<bool>& stop, Opened opened, Answered answered)
{
    qint64 taken = 0;
    char buffer[64 * 1024];
    while (!stop) {
        for (Peer& p : peers) {
            if (p.fd < 0) {
                p.fd = dial(p.from, p.port);
                p.out.clear();
                p.sent = 0;
                p.answers = 0;
                if (p.fd >= 0)
                    opened(p);
                continue;
            }
            if (p.sent < p.out.size()) {
                const ssize_t n = ::send(p.fd, p.out.constData() + p.sent, size_t(p.out.size() - p.sent),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    p.sent += n;
                    taken += n;
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) {
                    ::close(p.fd);
                    p.fd = -1;
                    continue;
                }
            }
            const ssize_t got = ::recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) {
                ::close(p.fd);
                p.fd = -1;
                continue;
            }
            if (got > 0) {
                p.answers += int(QByteArray::fromRawData(buffer, got).count("HTTP/1.1 "));
                answered(p);
            }
        }
        QThread::msleep(2);
    }
    for (const Peer& p : peers)
        if (p.fd >= 0)
            ::close(p.fd);
    return taken;
}

QList<Peer> peersFrom(int addresses, int perAddress, quint16 port, int firstHost = 2)
{
    QList<Peer> peers;
    for (int a = 0; a < addresses; ++a)
        for (int i = 0; i < perAddress; ++i) {
            Peer peer;
            peer.from = "127.0.0." + QByteArray::number(firstHost + a);
            peer.port = port;
            peers << peer;
        }
    return peers;
}

auto nothing = [](Peer&) {};

} // namespace

const QList<HostileMode>& hostileModes()
{
    static const QList<HostileMode> modes{
        {Hostile::None, "plain", "no attack"},
        {Hostile::BigLogins, "logins1mb",
         "1 MB logins x48 from 3 addresses, two in flight each, no password in them"},
        {Hostile::Firehose, "firehose", "11 remote-port clients sending text without a command"},
        {Hostile::Slots4, "slots4", "16 idle connections from each of 4 addresses"},
        {Hostile::Slots40, "slots40", "16 idle connections from each of 40 addresses"},
        {Hostile::RotatingGuesses, "guesses", "wrong passwords from 300 rotating addresses"},
        {Hostile::TlsHalfOpen, "tlshalf", "208 half-open TLS handshakes from 13 addresses"},
    };
    return modes;
}

qint64 runHostile(Hostile kind, const std::atomic<bool>& stop, quint16 webPort)
{
    switch (kind) {
    case Hostile::None:
        while (!stop)
            QThread::msleep(50);
        return 0;
    case Hostile::BigLogins: {
        const QByteArray two = bigLogin(1024 * 1024).repeated(2);
        QList<Peer> peers = peersFrom(3, 16, webPort);
        return drive(
            peers, stop, [&](Peer& p) { p.out = two; },
            [&](Peer& p) {
                if (p.sent == p.out.size() && p.answers >= 2) {
                    p.out = two;
                    p.sent = 0;
                    p.answers = 0;
                }
            });
    }
    case Hostile::Firehose: {
        QByteArray text;
        while (text.size() < 64 * 1024)
            text += "no command here, just words ";
        QList<Peer> peers = peersFrom(11, 1, kRemotePort);
        return drive(
            peers, stop, [&](Peer& p) { p.out = text; }, [&](Peer&) {});
    }
    case Hostile::Slots4:
    case Hostile::Slots40:
    case Hostile::TlsHalfOpen: {
        const int addresses = kind == Hostile::Slots4 ? 4 : kind == Hostile::Slots40 ? 40 : 13;
        QList<Peer> peers = peersFrom(addresses, 16, webPort);
        // A TLS peer stops half way through its ClientHello: the record's header only.
        const QByteArray start = kind == Hostile::TlsHalfOpen ? QByteArray("\x16\x03\x01\x02\x00", 5) : "";
        return drive(
            peers, stop, [&](Peer& p) { p.out = start; }, nothing);
    }
    case Hostile::RotatingGuesses: {
        const QByteArray guess = login("wrong");
        QList<Peer> peers = peersFrom(32, 1, webPort);
        int next = 0;
        // Each peer guesses once, then comes back from the next of 300 addresses.
        auto nextAddress = [&next] {
            const int n = next++ % 300;
            return "127.0." + QByteArray::number(1 + n / 200) + '.' + QByteArray::number(2 + n % 200);
        };
        for (Peer& p : peers)
            p.from = nextAddress();
        return drive(
            peers, stop, [&](Peer& p) { p.out = guess; },
            [&](Peer& p) {
                if (p.answers < 1)
                    return;
                ::close(p.fd);
                p.fd = -1;
                p.from = nextAddress();
            });
    }
    }
    return 0;
}

namespace {

// One request on `socket` (kept alive), its answer read whole within `deadline`; the
// answer's head, empty on failure.
QByteArray exchange(QTcpSocket& socket, const QByteArray& request, const QElapsedTimer& since, int limitMs)
{
    socket.write(request);
    QByteArray in;
    static const QRegularExpression lengthHeader(QStringLiteral("Content-Length: (\\d+)"));
    while (since.elapsed() < limitMs &&
           socket.waitForReadyRead(int(std::max<qint64>(1, limitMs - since.elapsed())))) {
        in += socket.readAll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        const qsizetype length =
            lengthHeader.match(QString::fromLatin1(in.left(end))).captured(1).toLongLong();
        if (in.size() >= end + 4 + length)
            return in.left(end);
    }
    return {};
}

} // namespace

std::optional<double> visitOnce(quint16 webPort, const QByteArray& password, bool secure)
{
    constexpr int kLimit = AdminVisits::kAdminLimitMs;
    static const QRegularExpression cookie(QStringLiteral("Set-Cookie: (qcring_session=[0-9a-f]+)"));
    QElapsedTimer took;
    took.start();
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone); // the bench's self-signed certificate
    if (secure)
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), webPort);
    else
        socket.connectToHost(QStringLiteral("127.0.0.1"), webPort);
    const bool ready = secure ? socket.waitForEncrypted(kLimit) : socket.waitForConnected(kLimit);
    const QByteArray head = ready ? exchange(socket, login(password), took, kLimit) : QByteArray();
    const QByteArray session = cookie.match(QString::fromLatin1(head)).captured(1).toLatin1();
    const QByteArray status =
        session.isEmpty()
            ? QByteArray()
            : exchange(socket,
                       "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + session + "\r\n\r\n", took,
                       kLimit);
    socket.abort();
    if (!status.startsWith("HTTP/1.1 200"))
        return std::nullopt;
    return took.nsecsElapsed() / 1e6;
}

AdminVisits visitAsAdministrator(const std::atomic<bool>& stop, quint16 webPort, const QByteArray& password,
                                 bool secure)
{
    AdminVisits visits;
    while (!stop) {
        ++visits.asked;
        if (const std::optional<double> ms = visitOnce(webPort, password, secure)) {
            ++visits.servedInTime;
            visits.tookMs << *ms;
        }
        for (int i = 0; i < 20 && !stop; ++i)
            QThread::msleep(100);
    }
    return visits;
}
