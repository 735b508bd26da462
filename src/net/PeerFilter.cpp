/*
 * Parses the range text once into a list of subnets; each peer is then let in when one of them
 * contains its address, and refused when none does.
 */
#include "PeerFilter.h"

#include "platform/Log.h"

#include <QRegularExpression>

const char* const PeerFilter::kDefaultRanges =
    "127.0.0.0/8, ::1/128, 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, fc00::/7, fe80::/10";

PeerFilter::PeerFilter(const QString& ranges)
{
    // Only blank text brings in the defaults: text whose every range is unreadable leaves the list
    // empty, so all peers are refused.
    const QString text = ranges.trimmed().isEmpty() ? QString::fromLatin1(kDefaultRanges) : ranges;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString& range : text.split(separators, Qt::SkipEmptyParts)) {
        const auto subnet = QHostAddress::parseSubnet(range);
        if (subnet.first.isNull())
            qCWarning(lcNet) << "远程允许: not an address range:" << range;
        else
            m_subnets << subnet;
    }
}

bool PeerFilter::allows(const QHostAddress& peer) const
{
    QHostAddress address = peer;
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    for (const auto& subnet : m_subnets)
        if (address.isInSubnet(subnet))
            return true;
    return false;
}
