#pragma once
// The recording upload receiver on TCP 19760: one client at a time; chunk "star" starts
// `录音/luying.mp3` anew, other chunks are appended, "end" closes it; answers "1" and "end".
// A failing step sends no answer (the client sees the stall). Peers outside the allowed
// ranges and a second client are closed at once. UI thread.
#include <QFile>
#include <QObject>
#include <QPointer>
#include <functional>

#include "PeerFilter.h"

class QTcpServer;
class QTcpSocket;
class MediaPlayer;
class State;

class UploadReceiver : public QObject
{
    Q_OBJECT
public:
    UploadReceiver(State& state, MediaPlayer& luyinplayer, QObject* parent = nullptr);

    // Starts listening; the file and the allowed peers are taken from the state now.
    bool listen(quint16 port = kPort);
    quint16 serverPort() const;
    bool connected() const { return !m_lu1.isNull(); }

    // One chunk as received; `answer` sends on the connection and returns false when it has gone.
    void handleChunk(const QByteArray& chunk, const std::function<bool(const QByteArray&)>& answer);

    static constexpr quint16 kPort = 19760;

private:
    void accept();

    State& m_state;
    MediaPlayer& m_luyinplayer;
    PeerFilter m_filter;
    QTcpServer* m_server;
    QPointer<QTcpSocket> m_lu1;
    QFile m_file;
};
