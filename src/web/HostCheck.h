#pragma once
// Which names the web console answers to: this machine's own addresses (re-read when an
// address it does not know yet is asked for, as interfaces come and go), localhost, the
// loopback addresses and the names of 网页主机名. A page served under any other name (a DNS
// name rebound to this box by a stranger's site) is refused, and so is a request that a
// page of another origin sends. Thread-safe.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <functional>

class HostCheck
{
public:
    using Addresses = std::function<QList<QHostAddress>()>;
    explicit HostCheck(const QStringList& names = {}, Addresses ownAddresses = &machineAddresses);

    // `host`: a Host header, "name", "name:port", "1.2.3.4:port" or "[v6]:port".
    bool allowsHost(const QByteArray& host) const;
    // `origin`: an Origin header, "scheme://host[:port]"; the scheme must be this server's.
    bool allowsOrigin(const QByteArray& origin, bool secure) const;

    static QList<QHostAddress> machineAddresses();
    // How often the addresses are read again at most, when an unknown one is asked for.
    static constexpr qint64 kRereadMs = 2000;

private:
    bool allowsName(const QString& name) const;
    bool isOwnAddress(const QHostAddress& address) const;

    QStringList m_names; // lower case
    Addresses m_ownAddresses;
    mutable QMutex m_mutex;
    mutable QList<QHostAddress> m_known;
    mutable QElapsedTimer m_readAt;
};
