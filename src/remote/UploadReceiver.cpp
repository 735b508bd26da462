/*
 * Receives a recording over TCP, one connection at a time, and hands it to Operations to store.
 * Each read is queued to handleChunk, where "star" opens a temporary file, data is appended and
 * answered "1", and "end" passes the file on. An open upload is the one held in m_upload: the
 * timers, a disconnect and the size limit all act on it through abandon. One timer bounds the wait
 * for "star", the other the silence between chunks. listen must run first, since it loads the
 * allowed peers and the size limit.
 */
#include "UploadReceiver.h"

#include "engine/Operations.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "platform/Log.h"
#include "platform/LogFile.h"
#include "platform/TcpKeepAlive.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>

UploadReceiver::UploadReceiver(Operations& operations, QObject* parent)
    : QObject(parent), m_operations(operations), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &UploadReceiver::accept);
    m_idle.setSingleShot(true);
    m_idle.setInterval(kIdleMs);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        // abandon goes before abort: abort raises disconnected, whose handler calls abandon again,
        // and that second call must find no upload or it would log another reason.
        if (m_upload && m_uploadSocket) {
            abandon("silent in the middle of an upload");
            m_uploadSocket->abort();
            emit uploadRefused();
        }
    });
    m_startDeadline.setSingleShot(true);
    m_startDeadline.setInterval(kStartMs);
    connect(&m_startDeadline, &QTimer::timeout, this, [this] {
        if (m_upload || !m_uploadSocket)
            return;
        const LogVoiceScope voice(logVoice());
        qCWarning(lcNet) << "upload: no \"star\" within" << kStartMs / 1000 << "s, connection closed";
        m_uploadSocket->abort();
    });
}

UploadReceiver::~UploadReceiver() = default;

bool UploadReceiver::listen(quint16 port)
{
    m_filter = PeerFilter(m_operations.settings().remoteAllow(), "远程允许");
    // Widened before multiplying: 2048 MB is 2147483648 bytes, one more than a 32-bit int holds.
    // The limit is read here only, so a later change of the setting waits for the next listen.
    m_limitBytes = qint64(m_operations.settings().recordingLimitMb()) * 1024 * 1024;
    // Temporary files of uploads that a crash or a power cut interrupted.
    QDir folder(m_operations.folder().recordingFolder());
    // The pattern needs a dot after "mp3", so a finished luying.mp3 is not matched.
    for (const QString& stale : folder.entryList({QStringLiteral("luying.mp3.*")}, QDir::Files))
        folder.remove(stale);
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
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        // A peer that fails both tests is refused with the busy reason.
        if (!m_filter.allows(peer) || m_uploadSocket) {
            m_refused.refuse(peer, m_uploadSocket ? QStringLiteral("another upload is connected")
                                                  : QStringLiteral("not in 远程允许"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Set before the log scope below, because logVoice takes the peer's address from
        // m_uploadSocket.
        m_uploadSocket = socket;
        socket->setParent(this);
        enableKeepAlive(*socket);
        m_startDeadline.start();
        {
            const LogVoiceScope voice(logVoice());
            qCInfo(lcNet) << "upload: connected" << peer.toString();
        }
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_uploadSocket == socket) {
                const LogVoiceScope voice(logVoice());
                qCInfo(lcNet) << "upload: connection closed";
                m_startDeadline.stop();
                abandon("its connection closed before \"end\"");
                m_uploadSocket = nullptr;
            }
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // The queued call and a later answer can outlive the socket; the guard then turns null
            // and the answer returns false.
            QPointer<QTcpSocket> guard(socket);
            const QByteArray chunk = socket->readAll();
            // Handled from the event loop, never inside the socket's own signal.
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

Caller UploadReceiver::caller() const
{
    return Caller::remote(m_uploadSocket ? m_uploadSocket->peerAddress() : QHostAddress());
}

LogVoice UploadReceiver::logVoice() const
{
    return LogVoice::of(caller().text().toUtf8());
}

void UploadReceiver::abandon(const char* why)
{
    m_idle.stop();
    if (!m_upload)
        return;
    qCWarning(lcNet) << "upload abandoned:" << why << "; the previous recording stays";
    m_upload.reset(); // removes the temporary file
}

void UploadReceiver::handleChunk(const QByteArray& chunk,
                                 const std::function<bool(const QByteArray&)>& answer)
{
    // A marker counts only when it is the whole read. A second "star" in mid-upload drops the
    // partial file and begins again.
    if (chunk == "star") {
        m_operations.releaseRecording();
        m_upload.reset();
        // A new file beside the recording, renamed over it only once whole.
        const QString recording = m_operations.folder().recordingFile();
        auto upload = std::make_unique<QTemporaryFile>(recording + QStringLiteral(".XXXXXX"));
        if (!upload->open()) {
            qCWarning(lcNet) << "upload: cannot create a file beside" << recording << upload->errorString();
            return;
        }
        m_upload = std::move(upload);
        // Stopped only once the file is open; after a failed open the deadline is left as it was.
        m_startDeadline.stop();
        m_writeFailure.clear();
        m_idle.start();
        qCInfo(lcNet) << "upload: started";
        answer("1");
        return;
    }
    if (chunk == "end") {
        m_idle.stop();
        if (m_uploadSocket)
            m_startDeadline.start(); // the next upload on this connection, or none
        if (m_upload) {
            // Taken out of m_upload, so a disconnect during the storing finds nothing to abandon.
            // On the early return below, the local pointer deletes the temporary file.
            const std::unique_ptr<QTemporaryFile> upload = std::move(m_upload);
            if (!m_writeFailure.isEmpty() || !upload->flush()) {
                // The protocol has no answer for a failure: "end" goes unanswered.
                qCWarning(lcNet).noquote()
                    << "upload: end not answered:"
                    << (m_writeFailure.isEmpty() ? upload->errorString() : m_writeFailure);
                return;
            }
            // Otherwise the file would be deleted when `upload` goes out of scope, which may be
            // before storeRecording reports back.
            upload->setAutoRemove(false);
            upload->close();
            // "end" is answered once the recording is stored; a failure is not answered.
            m_operations.storeRecording(upload->fileName(), caller(), this,
                                        [answer](const Operations::Refusal& refusal) {
                                            if (!refusal)
                                                answer("end");
                                        });
            return;
        }
        answer("end");
        return;
    }
    if (!m_upload) {
        qCWarning(lcNet) << "upload: data without a start marker dropped";
        return;
    }
    // Tested before writing; a file of exactly the limit passes. With 1 MB (1048576 bytes) and
    // chunks of 1400, 748 chunks make 1047200, and the next would make 1048600, so it is refused.
    if (m_upload->size() + chunk.size() > m_limitBytes) {
        qCWarning(lcNet) << "upload: larger than 录音上限MB =" << m_operations.settings().recordingLimitMb();
        abandon("too large");
        if (m_uploadSocket)
            m_uploadSocket->abort();
        emit uploadRefused();
        return;
    }
    m_idle.start();
    // After a failed write, later data is dropped without a "1", but the upload stays open so that
    // "end" can log the failure.
    if (!m_writeFailure.isEmpty())
        return;
    // QFile buffers writes, so a full disk may show only at the flush; "1" is sent after both
    // succeed.
    if (m_upload->write(chunk) != chunk.size() || !m_upload->flush()) {
        // A recording with a hole must never replace the last good one: its "end" fails.
        m_writeFailure = m_operations.recordingNotWritten(m_upload->errorString(), caller());
        return;
    }
    answer("1");
}
