#pragma once
// A contact's readings with its bounces taken out: a change from closed to open (or back)
// counts once it has held for `debounceMs`; one that returns sooner is ignored and counted
// as a bounce. The first reading, a fault and the reading after a fault count at once (a
// fault is already the end of a time-out). Owner's thread (the UI thread): fed the input's
// queued readings, it waits with a timer, never by polling.
#include "platform/ContactInput.h"

#include <QTimer>
#include <optional>

class ContactDebounce : public QObject
{
    Q_OBJECT
public:
    using State = ContactInput::State;
    explicit ContactDebounce(int debounceMs, QObject* parent = nullptr);

    // `passedOver`: readings the input replaced before they were taken, counted as bounces.
    void feed(State reading, const QString& detail = {}, int passedOver = 0);

    // None before the first reading.
    std::optional<State> state() const { return m_state; }
    QString detail() const { return m_detail; }
    int bounces() const { return m_bounces; }

signals:
    void changed(ContactDebounce::State state, const QString& detail);
    void bounced(int bounces);

private:
    void take(State state, const QString& detail);

    QTimer m_hold;
    std::optional<State> m_state;
    QString m_detail;
    State m_pending = State::Open;
    int m_bounces = 0;
};
