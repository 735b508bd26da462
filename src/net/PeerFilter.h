#pragma once
// Which peers may use the remote-control and upload ports: address ranges in CIDR form,
// separated by commas or blanks. An empty text means loopback and the private ranges.
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

class PeerFilter
{
public:
    explicit PeerFilter(const QString& ranges = QString());
    bool allows(const QHostAddress& peer) const;

    static const char* const kDefaultRanges;

private:
    QList<QPair<QHostAddress, int>> m_subnets;
};
