#include "HostCheck.h"

#include <QNetworkInterface>
#include <QUrl>

HostCheck::HostCheck(const QStringList& names, Addresses ownAddresses)
    : m_ownAddresses(std::move(ownAddresses))
{
    for (const QString& name : names)
        if (!name.trimmed().isEmpty())
            m_names << name.trimmed().toLower();
}

QList<QHostAddress> HostCheck::machineAddresses()
{
    return QNetworkInterface::allAddresses();
}

bool HostCheck::allowsHost(const QByteArray& host) const
{
    // Parsed as the authority of a URL, which handles the port and IPv6's brackets and
    // refuses what no Host header may hold (a path, a user, blanks).
    const QUrl url(QStringLiteral("http://") + QString::fromLatin1(host), QUrl::StrictMode);
    if (host.isEmpty() || !url.isValid() || !url.userInfo().isEmpty() || !url.path().isEmpty() ||
        url.host().isEmpty())
        return false;
    return allowsName(url.host());
}

bool HostCheck::allowsOrigin(const QByteArray& origin, bool secure) const
{
    const QByteArray scheme = secure ? "https://" : "http://";
    if (!origin.startsWith(scheme))
        return false;
    return allowsHost(origin.mid(scheme.size()));
}

bool HostCheck::allowsName(const QString& name) const
{
    const QString lower = name.toLower();
    if (lower == QStringLiteral("localhost") || m_names.contains(lower))
        return true;
    const QHostAddress address(lower);
    if (address.isNull())
        return false;
    return address.isLoopback() || isOwnAddress(address);
}

bool HostCheck::isOwnAddress(const QHostAddress& address) const
{
    auto known = [&] {
        return std::any_of(m_known.cbegin(), m_known.cend(), [&](const QHostAddress& own) {
            return own.isEqual(address, QHostAddress::TolerantConversion);
        });
    };
    QMutexLocker lock(&m_mutex);
    if (known())
        return true;
    // An address not seen yet: an interface may have come up since.
    if (m_readAt.isValid() && m_readAt.elapsed() < kRereadMs)
        return false;
    m_readAt.start();
    m_known = m_ownAddresses();
    return known();
}
