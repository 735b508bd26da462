#include "RemoteServer.h"

#include "LeadingNumber.h"
#include "RemoteCommands.h"
#include "engine/Operations.h"
#include "model/Settings.h"
#include "model/Timetable.h"
#include "platform/Gbk.h"
#include "platform/Log.h"
#include "platform/LogFile.h"
#include "platform/TcpKeepAlive.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>

RemoteServer::RemoteServer(Operations& operations, QObject* parent)
    : QObject(parent), m_operations(operations), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &RemoteServer::accept);
}

bool RemoteServer::listen(quint16 port)
{
    // Built before the port opens, so the first client already meets it. A changed setting takes
    // effect at the next listen().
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
    for (const Slot& s : m_slots)
        n += s.socket ? 1 : 0;
    return n;
}

namespace {

qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A peer's lines take from its own budget: a flooding client hides only its own lines.
LogVoice voiceOf(const QHostAddress& peer)
{
    return LogVoice::of(Caller::remote(peer).text().toUtf8());
}

// The message as its line of the log shows it: at most kLoggedChars characters.
QString loggedText(const QByteArray& bytes)
{
    const QString text = gbk::decode(bytes);
    if (text.size() <= RemoteServer::kLoggedChars)
        return text;
    return text.left(RemoteServer::kLoggedChars) + QStringLiteral(" [… %1 bytes in all]").arg(bytes.size());
}

} // namespace

int RemoteServer::freeSlot()
{
    const auto free =
        std::find_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return s.socket.isNull(); });
    if (free != m_slots.end())
        return static_cast<int>(free - m_slots.begin());
    // Every slot taken: the connection silent longest gives way, if it has been silent long
    // enough that no reply of its own is on its way and its client waits for nothing.
    const auto quietest = std::min_element(m_slots.begin(), m_slots.end(), [](const Slot& a, const Slot& b) {
        return a.heardAtMs < b.heardAtMs;
    });
    const qint64 silentMs = monotonicMs() - quietest->heardAtMs;
    if (silentMs < kIdleMs || m_queues.contains(quietest->connection))
        return -1;
    const int k = static_cast<int>(quietest - m_slots.begin());
    {
        const LogVoiceScope voice(voiceOf(quietest->peer));
        qCInfo(lcNet).noquote() << "remote: slot" << k << quietest->peer.toString() << "silent for"
                                << silentMs / 1000 << "s: closed for a new client, every slot being taken";
    }
    QTcpSocket* idle = quietest->socket;
    *quietest = Slot{};
    idle->abort();
    idle->deleteLater();
    return k;
}

void RemoteServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        if (!m_filter.allows(peer)) {
            m_refused.refuse(peer, QStringLiteral("not in 远程允许"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int k = freeSlot();
        if (k < 0) {
            m_refused.refuse(
                peer, QStringLiteral("every slot taken by a client heard within %1 s").arg(kIdleMs / 1000));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const quint64 id = ++m_connections;
        m_slots[k] = Slot{socket, id, peer, monotonicMs()};
        socket->setParent(this);
        // What is not read stays in the peer's socket: this one holds at most one message.
        socket->setReadBufferSize(kMaxMessageBytes + 1);
        enableKeepAlive(*socket);
        {
            const LogVoiceScope voice(voiceOf(peer));
            qCInfo(lcNet).noquote() << "remote: slot" << k << "connected" << peer.toString();
        }
        connect(socket, &QTcpSocket::disconnected, this, [this, k, socket, peer] {
            if (m_slots[k].socket == socket) {
                const LogVoiceScope voice(voiceOf(peer));
                qCInfo(lcNet) << "remote: slot" << k << "closed";
                m_slots[k] = Slot{};
            }
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, k, socket] {
            if (m_slots[k].socket != socket)
                return;
            m_slots[k].heardAtMs = monotonicMs();
            read(k);
        });
    }
}

void RemoteServer::read(int k)
{
    Slot& slot = m_slots[k];
    QTcpSocket* socket = slot.socket;
    if (!socket || socket->bytesAvailable() == 0)
        return;
    const auto waiting = m_queues.find(slot.connection);
    if (waiting != m_queues.end() && waiting->second.messages.size() >= kMaxQueued)
        return; // read again once one of them is handled
    const QByteArray bytes = socket->read(kMaxMessageBytes + 1);
    if (bytes.size() > kMaxMessageBytes) {
        refuseTooLong(k, bytes.size() + socket->bytesAvailable());
        return;
    }
    {
        const LogVoiceScope voice(voiceOf(slot.peer));
        qCInfo(lcNet).noquote() << "remote: slot" << k << slot.peer.toString() << "message"
                                << loggedText(bytes);
    }
    QPointer<QTcpSocket> guard(socket);
    Queue& queue = m_queues[slot.connection];
    queue.slot = k;
    queue.messages.append({bytes, slot.peer, [guard](const QByteArray& reply) {
                               if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                                   return false;
                               return guard->write(reply) == reply.size();
                           }});
    // Handled from the event loop, never inside the socket's own signal, so a
    // command never runs on a socket that its own handling may close.
    QTimer::singleShot(0, this, &RemoteServer::pump);
}

void RemoteServer::refuseTooLong(int k, qsizetype bytes)
{
    Slot& slot = m_slots[k];
    {
        const LogVoiceScope voice(voiceOf(slot.peer));
        qCWarning(lcNet).noquote() << "remote: slot" << k << slot.peer.toString()
                                   << "sent a message of at least" << bytes << "bytes, more than"
                                   << kMaxMessageBytes << "- refused, connection closed";
    }
    // Its messages that wait are still handled: they came whole before it.
    QTcpSocket* socket = slot.socket;
    slot = Slot{};
    socket->abort();
    socket->deleteLater();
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
    const quint64 connection = it->first;
    const int k = it->second.slot;
    const Pending next = it->second.messages.takeFirst();
    if (it->second.messages.isEmpty())
        m_queues.erase(it);
    handleMessage(next.bytes, next.reply, next.peer);
    // Its connection may send again: what waits in its socket is read now.
    if (m_slots[k].connection == connection)
        read(k);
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
    const LogVoiceScope voice(voiceOf(peer));
    const QString message = gbk::decode(bytes);
    const std::optional<int> command = roundToInt16(leadingNumber(message));
    if (!command) {
        qCInfo(lcNet) << "remote: command number out of range, message ignored";
        return;
    }
    if (!runCommand(*command, message, reply, peer))
        return;
    tail(message, peer);
}

bool RemoteServer::runCommand(int command, const QString& message,
                              const std::function<bool(const QByteArray&)>& reply, const QHostAddress& peer)
{
    // The request refers to objects that live only for this call, the Caller among them; a handler
    // that answers later must copy what it needs.
    const RemoteCommand* known = findRemoteCommand(command);
    return !known ||
           known->run({m_operations, Caller::remote(peer), m_speech, command, message, reply, this});
}

void RemoteServer::tail(const QString& message, const QHostAddress& peer)
{
    // Any message may be a bell's name; for the commands, which are not, the refusal is
    // expected and not worth a line.
    (void)m_operations.ringBell(message, Caller::remote(peer), Operations::BellAmplifier::Leave);
    if (message == rowActions::weather())
        m_operations.announceWeather(Caller::remote(peer));
}
