/*
 * Changes to settings are collected in a map under a lock on the owner's thread, while a second
 * thread sleeps until there is something to write. That thread copies the map with the number of
 * the last change, writes the copy section by section with the lock released, and drops the
 * entries the file took. Until the object is ending, the outcome is posted back to the owner's
 * thread, which answers the callers whose numbers the attempt covers.
 */
#include "IniWriter.h"

#include "Log.h"

#include <chrono>

// The thread starts here and may use the lock and the map at once, so m_writer is declared last
// and the other members exist by then.
IniWriter::IniWriter(IniFile file, QObject* parent)
    : QObject(parent), m_file(std::move(file)), m_writer([this] { writeWhatWaits(); })
{}

IniWriter::~IniWriter()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock, so the thread cannot check its condition just before and then sleep
        // through the wake-up.
        m_ending = true;
    }
    m_wake.notify_one();
    m_writer.join();
}

QString IniWriter::read(const QString& section, const QString& key, const QString& defaultValue) const
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // The map orders its keys by exact case, so a lookup that ignores case has to go through
        // the entries.
        for (auto it = m_waiting.cbegin(); it != m_waiting.cend(); ++it)
            if (it.key().first.compare(section, Qt::CaseInsensitive) == 0 &&
                it.key().second.compare(key, Qt::CaseInsensitive) == 0)
                return it->value;
    }
    return m_file.read(section, key, defaultValue);
}

void IniWriter::write(const QString& section, const QString& key, const QString& value)
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // One entry per key, however its name is cased: the file holds one line for it.
        for (auto it = m_waiting.begin(); it != m_waiting.end();)
            if (it.key().first.compare(section, Qt::CaseInsensitive) == 0 &&
                it.key().second.compare(key, Qt::CaseInsensitive) == 0)
                it = m_waiting.erase(it);
            else
                ++it;
        m_waiting.insert({section, key}, {value, ++m_asked});
        m_woken = true;
    }
    m_wake.notify_one();
}

void IniWriter::whenWritten(QObject* context, std::function<void(const QString& failure)> done)
{
    quint64 asked = 0;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (m_waiting.isEmpty())
            return done({});
        asked = m_asked;
    }
    m_callers.push_back({asked, context, std::move(done)});
}

void IniWriter::writeWhatWaits()
{
    std::unique_lock<std::mutex> guard(m_lock);
    bool failing = false;
    for (;;) {
        const auto woken = [this] { return m_woken || m_ending; };
        // After a failure the wait also ends by itself after kRetryMs; a new write ends it sooner.
        if (failing)
            m_wake.wait_for(guard, std::chrono::milliseconds(kRetryMs), woken);
        else
            m_wake.wait(guard, woken);
        m_woken = false;
        if (m_waiting.isEmpty()) {
            if (m_ending)
                return;
            continue;
        }
        const QMap<Name, Waiting> writing = m_waiting;
        const quint64 upTo = m_asked;
        guard.unlock();
        // A failed section ends the attempt; sections written before it stay in the map too and
        // are written again on the retry.
        QMap<QString, IniFile::Values> bySection;
        for (auto it = writing.cbegin(); it != writing.cend(); ++it)
            bySection[it.key().first].append({it.key().second, it->value});
        QString failure;
        for (auto it = bySection.cbegin(); it != bySection.cend() && failure.isEmpty(); ++it)
            if (!m_file.write(it.key(), *it, &failure) && failure.isEmpty())
                failure = QStringLiteral("not written");
        guard.lock();
        failing = !failure.isEmpty();
        // A key asked again during the write has a higher number and stays: copied as 5 with upTo
        // 5, then asked as 6, it goes out next round.
        if (!failing)
            for (auto it = m_waiting.begin(); it != m_waiting.end();)
                it = it->asked <= upTo ? m_waiting.erase(it) : std::next(it);
        if (m_ending) {
            // The owner is going: nobody waits for the outcome. What was asked during this
            // write goes out next; after a failure, the log is told.
            if (failing)
                qCWarning(lcApp).noquote() << m_file.path() << "not written at the end (" + failure + ")";
            if (failing || m_waiting.isEmpty())
                return;
            continue;
        }
        QMetaObject::invokeMethod(
            this, [this, upTo, failure] { finished(upTo, failure); }, Qt::QueuedConnection);
    }
}

void IniWriter::finished(quint64 upTo, const QString& failure)
{
    if (!failure.isEmpty() && m_failure.isEmpty())
        qCWarning(lcApp).noquote() << m_file.path()
                                   << "cannot be written (" + failure + "): the settings asked"
                                   << "stay in force and are tried again every" << kRetryMs / 1000 << "s";
    else if (failure.isEmpty() && !m_failure.isEmpty())
        qCInfo(lcApp).noquote() << m_file.path() << "written again";
    m_failure = failure;
    // Moved out of m_callers first, because a callback may call whenWritten, which appends to that
    // vector.
    std::vector<Caller> answered;
    for (auto it = m_callers.begin(); it != m_callers.end();)
        if (it->asked <= upTo) {
            answered.push_back(std::move(*it));
            it = m_callers.erase(it);
        } else {
            ++it;
        }
    for (const Caller& caller : answered)
        if (caller.context)
            caller.done(failure);
    emit attempted(failure);
}
