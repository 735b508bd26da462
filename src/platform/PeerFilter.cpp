/*
 * Decides whether a peer address may connect, by testing it against a list of subnets. The
 * constructor settles the source once: blank text keeps a function that is called for fresh
 * subnets at each check, other text is parsed into a fixed list. Validation and construction share
 * the same splitting and parsing, so they agree on which parts are skipped.
 */
#include "PeerFilter.h"

#include "platform/Log.h"

#include <QNetworkInterface>
#include <QRegularExpression>

namespace {

QStringList parts(const QString& ranges)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    return ranges.split(separators, Qt::SkipEmptyParts);
}

} // namespace

PeerFilter::PeerFilter(const QString& ranges, const char* setting, InterfaceSubnets interfaces)
{
    if (ranges.trimmed().isEmpty()) {
        m_interfaces = std::move(interfaces);
        return;
    }
    // Text that yields no valid range leaves both sources empty, and then every peer is refused,
    // loopback included.
    for (const QString& range : parts(ranges)) {
        const auto subnet = QHostAddress::parseSubnet(range);
        if (subnet.first.isNull())
            qCWarning(lcNet).noquote()
                << QString::fromUtf8(setting) + QStringLiteral(": not an address range:") << range;
        else
            m_subnets << subnet;
    }
}

QStringList PeerFilter::invalidRanges(const QString& ranges)
{
    QStringList invalid;
    for (const QString& range : parts(ranges))
        if (QHostAddress::parseSubnet(range).first.isNull())
            invalid << range;
    return invalid;
}

PeerFilter::Subnets PeerFilter::machineSubnets()
{
    Subnets subnets;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (!(i.flags() & QNetworkInterface::IsUp))
            continue;
        // Qt gives a prefix length of -1 when it is unknown; such an entry describes no subnet.
        for (const QNetworkAddressEntry& entry : i.addressEntries())
            if (entry.prefixLength() >= 0)
                subnets << qMakePair(entry.ip(), entry.prefixLength());
    }
    return subnets;
}

bool PeerFilter::allows(const QHostAddress& peer) const
{
    QHostAddress address = peer;
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    auto inAny = [&](const Subnets& subnets) {
        return std::any_of(subnets.begin(), subnets.end(),
                           [&](const auto& subnet) { return address.isInSubnet(subnet); });
    };
    if (!m_interfaces)
        return inAny(m_subnets);
    // Loopback first: it needs no look at the interfaces.
    return address.isLoopback() || inAny(m_interfaces());
}
