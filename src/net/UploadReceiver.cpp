/*
 * Accepts one permitted client and turns each read from its socket into a queued call of
 * handleChunk, which drives the file: a start marker truncates it, data extends it, an end marker
 * closes it. Whether the file is open is the only record that an upload is in progress. The client
 * waits for an answer before it sends more, which keeps markers and data in separate reads.
 */
#include "UploadReceiver.h"

#include "app/State.h"
#include "platform/Delay.h"
#include "platform/Log.h"
#include "platform/MediaPlayer.h"

#include <QTcpServer>
#include <QTcpSocket>

UploadReceiver::UploadReceiver(State& state, MediaPlayer& luyinplayer, QObject* parent)
    : QObject(parent), m_state(state), m_luyinplayer(luyinplayer), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &UploadReceiver::accept);
}

bool UploadReceiver::listen(quint16 port)
{
    // Read here and not in the constructor, so a changed setting takes effect at the next call of
    // listen.
    m_filter = PeerFilter(m_state.remoteAllow);
    m_file.setFileName(m_state.apppath + QStringLiteral("/录音/luying.mp3"));
    if (!m_server->listen(QHostAddress::Any, port)) {
        qCWarning(lcNet) << "upload cannot listen on" << port << m_server->errorString();
        return false;
    }
    return true;
}

quint16 UploadReceiver::serverPort() const
{
    return m_server->serverPort();
}

void UploadReceiver::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const QString peer = socket->peerAddress().toString();
        if (!m_filter.allows(socket->peerAddress()) || m_lu1) {
            qCWarning(lcNet) << "upload: closed" << peer
                             << (m_lu1 ? "(another upload is connected)" : "(not in 远程允许)");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_lu1 = socket;
        // Moves ownership from the server to this object; the disconnect handler deletes the
        // socket earlier.
        socket->setParent(this);
        qCInfo(lcNet) << "upload: connected" << peer;
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            qCInfo(lcNet) << "upload: connection closed";
            // Frees the place for the next client, but only if this socket still holds it.
            if (m_lu1 == socket)
                m_lu1 = nullptr;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // The guard turns null when the socket is deleted, so a queued chunk that outlives its
            // connection is still handled but its answer fails.
            QPointer<QTcpSocket> guard(socket);
            const QByteArray chunk = socket->readAll();
            // Handled from the event loop, never inside the socket's own signal: the wait
            // after "star" may see this socket closed and deleted meanwhile.
            QMetaObject::invokeMethod(
                this,
                [this, guard, chunk] {
                    handleChunk(chunk, [guard](const QByteArray& answer) {
                        return guard && guard->state() == QAbstractSocket::ConnectedState &&
                               guard->write(answer) == answer.size();
                    });
                },
                Qt::QueuedConnection);
        });
    }
}

void UploadReceiver::handleChunk(const QByteArray& chunk,
                                 const std::function<bool(const QByteArray&)>& answer)
{
    // A marker counts only when it is the entire chunk; "star" joined to other bytes would be
    // treated as data.
    if (chunk == "star") {
        m_luyinplayer.close();
        if (m_file.isOpen())
            m_file.close();
        // This first open creates or empties the file and shows early that it can be written; the
        // second, after the pause, is the one that stays open for the data.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qCWarning(lcNet) << "upload: cannot create" << m_file.fileName() << m_file.errorString();
            return;
        }
        m_file.close();
        // The file is closed during this wait, so a data chunk handled meanwhile is dropped by the
        // check for an open file below.
        Delay(50);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qCWarning(lcNet) << "upload: cannot open" << m_file.fileName() << m_file.errorString();
            return;
        }
        qCInfo(lcNet) << "upload: started";
        answer("1");
        return;
    }
    if (chunk == "end") {
        // Answered before the file is closed, and also when no upload was started. If the
        // connection has gone the file stays open until the next "star" closes it.
        if (!answer("end"))
            return;
        if (m_file.isOpen()) {
            qCInfo(lcNet) << "upload: complete," << m_file.size() << "bytes";
            m_file.close();
        }
        return;
    }
    if (!m_file.isOpen()) {
        qCWarning(lcNet) << "upload: data without a start marker dropped";
        return;
    }
    // Flushed before the answer, so "1" means the bytes have left the program's own buffer and a
    // full disk shows up as a missing answer.
    if (m_file.write(chunk) != chunk.size() || !m_file.flush()) {
        qCWarning(lcNet) << "upload: write failed" << m_file.errorString();
        return;
    }
    answer("1");
}
