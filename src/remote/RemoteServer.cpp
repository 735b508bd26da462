#include "RemoteServer.h"

#include "LeadingNumber.h"
#include "RemoteCommands.h"
#include "engine/Operations.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "model/Timetable.h"
#include "platform/Gbk.h"
#include "platform/Log.h"
#include "platform/TcpKeepAlive.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

RemoteServer::RemoteServer(Operations& operations, QObject* parent)
    : QObject(parent), m_operations(operations), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &RemoteServer::accept);
}

bool RemoteServer::listen(quint16 port)
{
    m_filter = PeerFilter(m_operations.settings().remoteAllow(), "远程允许");
    if (!m_server->listen(QHostAddress::Any, port)) {
        qCWarning(lcNet) << "remote control cannot listen on" << port << m_server->errorString();
        return false;
    }
    return true;
}

quint16 RemoteServer::serverPort() const
{
    return m_server->serverPort();
}

int RemoteServer::connectedCount() const
{
    int n = 0;
    for (const auto& s : m_sockets)
        n += s ? 1 : 0;
    return n;
}

void RemoteServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const QString peer = socket->peerAddress().toString();
        if (!m_filter.allows(socket->peerAddress())) {
            qCWarning(lcNet) << "remote: refused" << peer << "(not in 远程允许)";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto free =
            std::find_if(m_sockets.begin(), m_sockets.end(), [](const auto& s) { return s.isNull(); });
        if (free == m_sockets.end()) {
            qCWarning(lcNet) << "remote: all slots busy, closed" << peer;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int k = static_cast<int>(free - m_sockets.begin());
        *free = socket;
        socket->setParent(this);
        enableKeepAlive(*socket);
        qCInfo(lcNet) << "remote: slot" << k << "connected" << peer;
        connect(socket, &QTcpSocket::disconnected, this, [this, k, socket] {
            qCInfo(lcNet) << "remote: slot" << k << "closed";
            if (m_sockets[k] == socket)
                m_sockets[k] = nullptr;
            socket->deleteLater();
        });
        const quint64 id = ++m_connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, k, id, socket, peer] {
            const QByteArray bytes = socket->readAll();
            qCInfo(lcNet).noquote() << "remote: slot" << k << peer << "message" << gbk::decode(bytes);
            QPointer<QTcpSocket> guard(socket);
            Queue& queue = m_queues[id];
            queue.slot = k;
            if (queue.messages.size() >= kMaxQueued) {
                ++queue.dropped;
                return;
            }
            queue.messages.append({bytes, socket->peerAddress(), [guard](const QByteArray& reply) {
                                       if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                                           return false;
                                       return guard->write(reply) == reply.size();
                                   }});
            // Handled from the event loop, never inside the socket's own signal, so a
            // command never runs on a socket that its own handling may close.
            QTimer::singleShot(0, this, &RemoteServer::pump);
        });
    }
}

void RemoteServer::pump()
{
    if (m_queues.empty() || m_pumpScheduled)
        return;
    // The next connection with a message, in turn after the one served last.
    auto it = m_queues.upper_bound(m_lastServed);
    if (it == m_queues.end())
        it = m_queues.begin();
    m_lastServed = it->first;
    const Pending next = it->second.messages.takeFirst();
    if (it->second.messages.isEmpty()) {
        if (it->second.dropped > 0)
            qCWarning(lcNet) << "remote: slot" << it->second.slot << "sent faster than its commands run;"
                             << it->second.dropped << "messages dropped";
        m_queues.erase(it);
    }
    handleMessage(next.bytes, next.reply, next.peer);
    if (!m_queues.empty()) {
        m_pumpScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_pumpScheduled = false;
            pump();
        });
    }
}

QString RemoteServer::bellListText(const QStringList& bellNames)
{
    if (bellNames.isEmpty())
        return {};
    QString text;
    for (const QString& name : bellNames)
        text += name + '*';
    return text + rowActions::weather() + QStringLiteral("**");
}

void RemoteServer::handleMessage(const QByteArray& bytes, const std::function<bool(const QByteArray&)>& reply,
                                 const QHostAddress& peer)
{
    const QString message = gbk::decode(bytes);
    const std::optional<int> command = roundToInt16(leadingNumber(message));
    if (!command) {
        qCInfo(lcNet) << "remote: command number out of range, message ignored";
        return;
    }
    if (!runCommand(*command, message, reply, peer))
        return;
    tail(message, findRemoteCommand(*command) != nullptr, peer);
}

bool RemoteServer::runCommand(int command, const QString& message,
                              const std::function<bool(const QByteArray&)>& reply, const QHostAddress& peer)
{
    const RemoteCommand* known = findRemoteCommand(command);
    return !known || known->run({m_operations, Caller::remote(peer), command, message, reply, this});
}

void RemoteServer::tail(const QString& message, bool wasCommand, const QHostAddress& peer)
{
    // Any message may be a bell's name. A command or the weather's word is one only when such
    // a bell exists: asking for it otherwise is no request for a bell, not worth a line.
    const bool weather = message == rowActions::weather();
    const bool bellExists = QFileInfo(m_operations.folder().bellFile(message)).isFile();
    // Neither has a reply in the protocol: what became of them is in their log lines.
    if (bellExists || (!wasCommand && !weather))
        (void)m_operations.ringBell(message, Caller::remote(peer), Operations::BellAmplifier::Leave);
    if (weather)
        (void)m_operations.announceWeather(Caller::remote(peer));
}
