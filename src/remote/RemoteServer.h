#pragma once
// The remote-control server on TCP 19762: eleven connection slots, one text message per
// receive notification (code page 936), its command number run through the command table
// (RemoteCommands.h), then the tail (a bell by name, the weather). Peers outside the allowed
// address ranges and a twelfth client are closed at once. UI thread. Messages are handled
// one at a time from the event loop, never inside a socket's own signal. Each connection has
// its own queue, served in turn, so a flooding client delays only itself; a connection with
// kMaxQueued messages waiting drops further ones (logged).
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>
#include <map>

#include "Ports.h"
#include "platform/PeerFilter.h"

class QTcpServer;
class QTcpSocket;
class Operations;

class RemoteServer : public QObject
{
    Q_OBJECT
public:
    explicit RemoteServer(Operations& operations, QObject* parent = nullptr);

    // Starts listening; the allowed peers are read from the settings ("远程允许") now.
    [[nodiscard]] bool listen(quint16 port = kPort);
    quint16 serverPort() const;
    int connectedCount() const;

    // One message as received on a slot; `reply` sends on that slot and returns false
    // when the connection has gone.
    void handleMessage(const QByteArray& bytes, const std::function<bool(const QByteArray&)>& reply,
                       const QHostAddress& peer = {});

    // The reply to command 17, or empty when the bell folder holds no bell.
    static QString bellListText(const QStringList& bellNames);

    static constexpr quint16 kPort = remote::kControlPort;
    static constexpr int kSlots = 11;
    static constexpr int kListDelayMs = 1000;
    static constexpr int kMaxQueued = 8;

private:
    struct Pending
    {
        QByteArray bytes;
        QHostAddress peer;
        std::function<bool(const QByteArray&)> reply;
    };
    void accept();
    void pump();
    bool runCommand(int command, const QString& message, const std::function<bool(const QByteArray&)>& reply,
                    const QHostAddress& peer);
    void tail(const QString& message, bool wasCommand, const QHostAddress& peer);

    Operations& m_operations;
    PeerFilter m_filter;
    QTcpServer* m_server;
    std::array<QPointer<QTcpSocket>, kSlots> m_sockets;
    struct Queue
    {
        int slot = 0;
        QList<Pending> messages;
        int dropped = 0;
    };
    std::map<quint64, Queue> m_queues; // by connection, in the order they connected
    quint64 m_connections = 0;
    quint64 m_lastServed = 0;
    bool m_pumpScheduled = false;
};
