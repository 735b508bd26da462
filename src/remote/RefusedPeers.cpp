#include "RefusedPeers.h"

#include "platform/Log.h"
#include "platform/LogFile.h"

namespace {

LogVoice voiceOf(const QHostAddress& peer)
{
    return LogVoice::of("remote " + peer.toString().toUtf8());
}

} // namespace

RefusedPeers::RefusedPeers(const char* port, int reportMs, QObject* parent) : QObject(parent), m_port(port)
{
    m_report.setInterval(reportMs);
    connect(&m_report, &QTimer::timeout, this, &RefusedPeers::report);
}

void RefusedPeers::refuse(const QHostAddress& peer, const QString& why)
{
    if (!m_report.isActive())
        m_report.start();
    const QString key = peer.toString() + QLatin1Char('\n') + why;
    const auto known = m_counts.find(key);
    if (known != m_counts.end()) {
        ++known->untold;
        return;
    }
    if (m_counts.size() >= kAddresses) {
        ++m_untracked;
        return;
    }
    m_counts.insert(key, Count{peer, why, 0});
    const LogVoiceScope voice(voiceOf(peer));
    qCWarning(lcNet).noquote()
        << QStringLiteral("%1: refused %2 (%3)").arg(QLatin1String(m_port), peer.toString(), why);
}

void RefusedPeers::report()
{
    for (auto it = m_counts.begin(); it != m_counts.end();) {
        if (it->untold == 0) {
            // Quiet for a minute: its next refusal is logged at once again.
            it = m_counts.erase(it);
            continue;
        }
        const LogVoiceScope voice(voiceOf(it->peer));
        qCWarning(lcNet).noquote() << QStringLiteral("%1: refused %2 %3 more times in the last minute (%4)")
                                          .arg(QLatin1String(m_port), it->peer.toString(),
                                               QString::number(it->untold), it->why);
        it->untold = 0;
        ++it;
    }
    if (m_untracked > 0)
        qCWarning(lcNet).noquote()
            << QStringLiteral(
                   "%1: refused %2 more connections in the last minute from addresses beyond the %3 "
                   "counted one by one")
                   .arg(QLatin1String(m_port), QString::number(m_untracked), QString::number(kAddresses));
    m_untracked = 0;
    if (m_counts.isEmpty())
        m_report.stop();
}
