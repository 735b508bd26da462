#pragma once
// The log of connections a port refuses, by address: the first refusal of an address (for
// one reason) is logged at once, the further ones are counted and told in one line a minute,
// so a peer reconnecting as fast as it is refused writes two lines a minute, on its own
// budget (LogVoice "remote <address>"), and never silences its category for everyone else.
// At most kAddresses (address, reason) pairs are counted one by one; refusals beyond them
// are counted together. UI thread.
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

class RefusedPeers : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAddresses = 256;
    static constexpr int kReportMs = 60 * 1000;

    // `port` names the port in the lines ("remote", "upload"); `reportMs`: how often the
    // counts are told.
    explicit RefusedPeers(const char* port, int reportMs = kReportMs, QObject* parent = nullptr);

    // A connection from `peer` was refused because of `why` ("not in 远程允许").
    void refuse(const QHostAddress& peer, const QString& why);

private:
    struct Count
    {
        QHostAddress peer;
        QString why;
        qint64 untold = 0; // refused since the last line
    };
    void report();

    const char* m_port;
    QHash<QString, Count> m_counts; // by address and reason
    qint64 m_untracked = 0;         // refusals of pairs beyond kAddresses since the last report
    QTimer m_report;
};
