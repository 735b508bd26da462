#pragma once
// The remote-control server on TCP 19762: eleven connection slots, one text message per
// receive notification (code page 936), its command number run through the command table
// (RemoteCommands.h), then the tail (a bell by name, the weather). Peers outside the allowed
// address ranges are closed at once, their refusals counted per address (RefusedPeers).
// Clients may keep their connection open between commands; when a client finds every slot
// taken, the connection silent longest gives way to it if it has been silent kIdleMs, else the
// newcomer is closed. UI thread. Messages are handled one at a time from the event loop, never
// inside a socket's own signal. Each connection has its own queue, served in turn, so a
// flooding client delays only itself: a connection with kMaxQueued messages waiting is not
// read until one is handled (its bytes wait in the socket, whose buffer holds one message, and
// then in the peer's), and a message longer than kMaxMessageBytes closes its connection.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>
#include <map>

#include "Ports.h"
#include "RefusedPeers.h"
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

    // What command 50 set and 51 spoke last; shared by every connection.
    struct Speech
    {
        qint16 repeat = 0;
        QString text;
    };
    const Speech& speech() const { return m_speech; }

    // The reply to command 17, or empty when the bell folder holds no bell.
    static QString bellListText(const QStringList& bellNames);

    static constexpr quint16 kPort = remote::kControlPort;
    static constexpr int kSlots = 11;
    static constexpr int kListDelayMs = 1000;
    static constexpr int kMaxQueued = 8;
    // The longest message: a 51:text of 2,000 Chinese characters (the speech's limit) is 4,003
    // bytes in code page 936.
    static constexpr qsizetype kMaxMessageBytes = 8192;
    static constexpr int kLoggedChars = 200; // of a message, in its line of the log
    // Silence after which a connection gives way to a newcomer when every slot is taken:
    // longer than any reply takes (the bell list's second), far shorter than a client waits.
    static constexpr int kIdleMs = 10 * 1000;

private:
    struct Pending
    {
        QByteArray bytes;
        QHostAddress peer;
        std::function<bool(const QByteArray&)> reply;
    };
    void accept();
    int freeSlot();      // a slot for a newcomer, or -1
    void read(int slot); // takes the slot's next message unless its queue is full
    void refuseTooLong(int slot, qsizetype bytes);
    void pump();
    bool runCommand(int command, const QString& message, const std::function<bool(const QByteArray&)>& reply,
                    const QHostAddress& peer);
    void tail(const QString& message, const QHostAddress& peer);

    Operations& m_operations;
    Speech m_speech;
    PeerFilter m_filter;
    RefusedPeers m_refused{"remote"};
    QTcpServer* m_server;
    struct Slot
    {
        QPointer<QTcpSocket> socket;
        quint64 connection = 0; // which connection holds it
        QHostAddress peer;
        qint64 heardAtMs = 0; // when it last sent anything (or connected)
    };
    std::array<Slot, kSlots> m_slots;
    struct Queue
    {
        int slot = 0;
        QList<Pending> messages;
    };
    std::map<quint64, Queue> m_queues; // by connection, in the order they connected
    quint64 m_connections = 0;
    quint64 m_lastServed = 0;
    bool m_pumpScheduled = false;
};
