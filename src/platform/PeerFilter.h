#pragma once
// Which peers may use the network ports (remote control, upload, web console): address
// ranges in CIDR form, separated by commas or blanks (远程允许). An empty text means loopback
// and the subnets of this machine's own network interfaces, read at each check, so an
// interface that comes up or changes its address is taken into account at once.
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class PeerFilter
{
public:
    using Subnets = QList<QPair<QHostAddress, int>>;
    // The subnets of the machine's interfaces; replaceable in tests.
    using InterfaceSubnets = std::function<Subnets()>;

    // `ranges` as read from the setting `setting`, which a warning about a range not
    // understood names.
    explicit PeerFilter(const QString& ranges = QString(), const char* setting = "",
                        InterfaceSubnets interfaces = &machineSubnets);
    bool allows(const QHostAddress& peer) const;

    static Subnets machineSubnets();
    // The parts of `ranges` that are no address range (a filter skips them), in their order;
    // empty when every part is one.
    static QStringList invalidRanges(const QString& ranges);

private:
    Subnets m_subnets;             // the configured ranges; empty = the default
    InterfaceSubnets m_interfaces; // set when the default applies
};
