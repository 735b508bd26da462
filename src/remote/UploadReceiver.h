#pragma once
// The recording upload receiver on TCP 19760: one client at a time; chunk "star" starts a
// new recording, other chunks are appended, "end" completes it; answers "1" and "end".
// The recording is written to a temporary file in 录音/ and replaces `录音/luying.mp3` only
// at "end" (Operations::storeRecording), so an upload that is abandoned (its connection closes, or stays
// silent for kIdleMs in the middle of an upload) or grows past the size limit (录音上限MB) leaves the last
// good recording in place; an oversized upload is closed. A failing step (a full disk) sends no answer (the
// client sees the stall), and is logged and raised in health by the operations. Peers outside the allowed
// ranges and a second client are closed at once (counted per address: RefusedPeers). A client
// must send "star" within kStartMs of connecting or of its last "end", so a connection that
// never starts an upload does not keep every other client out. UI thread.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "Ports.h"
#include "RefusedPeers.h"
#include "platform/PeerFilter.h"

struct Caller;
struct LogVoice;
class QTemporaryFile;
class QTcpServer;
class QTcpSocket;
class Operations;

class UploadReceiver : public QObject
{
    Q_OBJECT
public:
    explicit UploadReceiver(Operations& operations, QObject* parent = nullptr);
    ~UploadReceiver() override;

    // Starts listening; the size limit and the allowed peers are taken from the settings now.
    [[nodiscard]] bool listen(quint16 port = kPort);
    quint16 serverPort() const;
    bool connected() const { return !m_uploadSocket.isNull(); }
    bool receiving() const { return m_upload != nullptr; }

    // One chunk as received; `answer` sends on the connection and returns false when it has gone.
    void handleChunk(const QByteArray& chunk, const std::function<bool(const QByteArray&)>& answer);

    // How long an upload in progress may stay silent before its connection is closed.
    void setIdleTimeout(int ms) { m_idle.setInterval(ms); }

    static constexpr quint16 kPort = remote::kUploadPort;
    static constexpr int kIdleMs = 5 * 60 * 1000;
    // The uploader sends "star" as soon as it is connected.
    static constexpr int kStartMs = 10 * 1000;

signals:
    // The connection was closed because its upload broke a rule (size, silence).
    void uploadRefused();

private:
    void accept();
    void abandon(const char* why);
    Caller caller() const;     // the connected client, for the operations' log
    LogVoice logVoice() const; // its lines' budget: its own

    Operations& m_operations;
    PeerFilter m_filter;
    RefusedPeers m_refused{"upload"};
    QTcpServer* m_server;
    QPointer<QTcpSocket> m_uploadSocket;
    std::unique_ptr<QTemporaryFile> m_upload; // the recording being received, or none
    QString m_writeFailure;                   // why a chunk of it could not be written
    qint64 m_limitBytes = 0;
    QTimer m_idle;
    QTimer m_startDeadline; // while connected without an upload
};
