/*
 * Puts one question to the running copy as a chain of socket signals. ask() starts the deadline
 * and the first connection, connecting records the peer's uid, and read() gathers bytes up to a
 * newline. A complete line, the deadline, a disconnect and a socket error other than a missing
 * listener lead to finish(), where m_done lets the first outcome win.
 */
#include "LaterStart.h"

#include "app/SingleInstance.h"
#include "platform/LocalUsers.h"

#include <QLocalSocket>
#include <QTimer>
#include <unistd.h>

LaterStart::LaterStart(QObject* parent) : QObject(parent), m_socket(new QLocalSocket(this))
{
    m_socket->setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    connect(m_socket, &QLocalSocket::connected, this,
            [this] { m_peer = localusers::peer(m_socket->socketDescriptor()); });
    connect(m_socket, &QLocalSocket::readyRead, this, &LaterStart::read);
    connect(m_socket, &QLocalSocket::disconnected, this, &LaterStart::end);
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        const bool notListening =
            error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
        // With no listener yet, another try is made only if it fits before the deadline: a failure
        // at 19850 ms is not retried (19850 + 200 > 20000), and the timer from ask() then gives
        // the result.
        if (notListening && m_asking.elapsed() + kRetryMs < kAskTimeoutMs)
            QTimer::singleShot(kRetryMs, this, &LaterStart::connectOnce);
        else if (!notListening)
            end();
    });
}

void LaterStart::ask()
{
    m_asking.start();
    QTimer::singleShot(kAskTimeoutMs, this, [this] { finish(std::nullopt); });
    connectOnce();
}

QString LaterStart::unansweredMessage()
{
    return QStringLiteral("青澄铃声系统已在本机运行，但它没有回应（%1 被另一个进程占用）。")
        .arg(SingleInstance::lockFile());
}

void LaterStart::connectOnce()
{
    if (!m_done)
        m_socket->connectToServer(SingleInstance::socketName());
}

void LaterStart::read()
{
    if (m_done)
        return;
    m_received += m_socket->readAll();
    const qsizetype end = m_received.indexOf('\n');
    // An answer may arrive in pieces, so a missing newline means waiting for more, up to the size
    // limit.
    if (end < 0) {
        if (m_received.size() > RunningSystem::kMaxAnswerBytes)
            finish(std::nullopt);
        return;
    }
    // Without a uid from the kernel the answer is not used, however well formed it is.
    std::optional<RunningSystem> running =
        m_peer ? RunningSystem::fromAnswer(m_received.left(end)) : std::nullopt;
    if (running) {
        running->user = localusers::name(*m_peer);
        running->sameUser = *m_peer == ::geteuid();
    }
    finish(running);
}

void LaterStart::end()
{
    read(); // what came before the end
    // Has no effect when read() has just finished with a complete line.
    finish(std::nullopt);
}

void LaterStart::finish(const std::optional<RunningSystem>& running)
{
    if (m_done)
        return;
    m_done = true;
    m_socket->disconnect(this);
    if (running)
        emit answered(*running);
    else
        emit unanswered();
}
