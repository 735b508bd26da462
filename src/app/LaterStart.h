#pragma once
// A start while another copy holds the machine's lock: asks the running copy over the
// machine-wide socket (SingleInstance) who runs it and where its console is. The user comes
// from the kernel (SO_PEERCRED), the rest from the answer, checked by RunningSystem. The
// running copy may still be starting, so a connection that finds no listener is tried again
// until kAskTimeoutMs have passed. Emits exactly one of its signals. UI thread.
#include "app/RunningSystem.h"

#include <QElapsedTimer>
#include <QObject>
#include <optional>
#include <sys/types.h>

class QLocalSocket;

class LaterStart : public QObject
{
    Q_OBJECT
public:
    explicit LaterStart(QObject* parent = nullptr);

    void ask();

    // What is said when the copy that holds the lock does not answer.
    static QString unansweredMessage();

    static constexpr int kAskTimeoutMs = 20000;
    static constexpr int kRetryMs = 200;

signals:
    void answered(const RunningSystem& running);
    void unanswered();

private:
    void connectOnce();
    void read();
    void end();
    void finish(const std::optional<RunningSystem>& running);

    QLocalSocket* m_socket;
    QElapsedTimer m_asking;
    std::optional<uid_t> m_peer;
    QByteArray m_received;
    bool m_done = false;
};
