#include "ContactDebounce.h"

ContactDebounce::ContactDebounce(int debounceMs, QObject* parent) : QObject(parent)
{
    m_hold.setSingleShot(true);
    m_hold.setInterval(debounceMs);
    connect(&m_hold, &QTimer::timeout, this, [this] { take(m_pending, {}); });
}

void ContactDebounce::feed(State reading, const QString& detail, int passedOver)
{
    if (passedOver > 0) {
        m_bounces += passedOver;
        emit bounced(m_bounces);
    }
    if (!m_state || reading == State::Fault || *m_state == State::Fault || m_hold.interval() == 0) {
        m_hold.stop();
        if (m_state != reading || m_detail != detail)
            take(reading, detail);
        return;
    }
    if (reading == *m_state) {
        if (m_hold.isActive()) {
            m_hold.stop();
            emit bounced(++m_bounces);
        }
        return;
    }
    m_pending = reading;
    if (!m_hold.isActive())
        m_hold.start();
}

void ContactDebounce::take(State state, const QString& detail)
{
    m_state = state;
    m_detail = detail;
    emit changed(state, detail);
}
