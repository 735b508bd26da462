#include "ContactInput.h"

#include <chrono>
#include <utility>

ContactInput::~ContactInput()
{
    stopReader();
}

QString ContactInput::stateText(State state)
{
    switch (state) {
    case State::Closed:
        return QStringLiteral("closed");
    case State::Open:
        return QStringLiteral("open");
    case State::Fault:
        return QStringLiteral("fault");
    }
    return {};
}

void ContactInput::startReader(std::function<void()> body, std::function<void()> wake)
{
    m_wake = std::move(wake);
    m_reader = std::thread([this, body = std::move(body)] {
        body();
        std::lock_guard lock(m_lock);
        m_finished = true;
        m_wakeUp.notify_all();
    });
}

void ContactInput::stopReader()
{
    if (!m_reader.joinable())
        return;
    std::unique_lock lock(m_lock);
    m_stopping = true;
    m_wakeUp.notify_all();
    // A wake-up can arrive just before the reader enters its blocking call: repeat it.
    while (!m_finished) {
        if (m_wake) {
            lock.unlock();
            m_wake();
            lock.lock();
        }
        m_wakeUp.wait_for(lock, std::chrono::milliseconds(20));
    }
    lock.unlock();
    m_reader.join();
}

void ContactInput::report(State state, const QString& detail)
{
    const std::pair<State, QString> now{state, detail};
    if (m_last == now)
        return;
    m_last = now;
    std::lock_guard lock(m_lock);
    if (m_waiting) {
        ++m_passedOver;
        m_waiting = now;
        return;
    }
    m_waiting = now;
    QMetaObject::invokeMethod(
        this, [this] { handOver(); }, Qt::QueuedConnection);
}

void ContactInput::handOver()
{
    std::unique_lock lock(m_lock);
    const std::pair<State, QString> taken = *m_waiting;
    const int passedOver = std::exchange(m_passedOver, 0);
    m_waiting.reset();
    lock.unlock();
    emit reading(taken.first, taken.second, passedOver);
}

bool ContactInput::pause(int ms)
{
    std::unique_lock lock(m_lock);
    m_wakeUp.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
    return !m_stopping;
}

bool ContactInput::stopping() const
{
    std::lock_guard lock(m_lock);
    return m_stopping;
}
