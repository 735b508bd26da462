/*
 * save() leaves the newest contents in a single slot under m_lock and wakes the writer thread,
 * which empties the slot and replaces the file with the lock released. load() and loadRows() read
 * the file directly and take no lock, so they see what is on disk and not what still waits. The
 * destructor raises m_ending and joins the writer once the slot is empty.
 */
#include "ScheduleMark.h"

#include "platform/FileReplacement.h"
#include "platform/Log.h"

#include <QFile>

// The thread runs at once and uses the lock, the condition and the slot, so m_writer must stay the
// last member declared: members are built in declaration order.
ScheduleMark::ScheduleMark(QString file) : m_file(std::move(file)), m_writer([this] { writeWhatWaits(); }) {}

ScheduleMark::~ScheduleMark()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_ending = true;
    }
    m_wake.notify_one();
    m_writer.join();
}

std::optional<QDateTime> ScheduleMark::load() const
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // simplified() turns the line break into a space, so "5000 text\nrows" still gives "5000"
    // first; an empty file gives an empty word, which fails the conversion below.
    const QList<QByteArray> words = file.read(64).simplified().split(' ');
    bool ok = false;
    const qint64 ms = words.value(0).toLongLong(&ok);
    if (!ok || ms <= 0) {
        qCWarning(lcSchedule) << "schedule mark" << m_file << "unreadable; taken as none";
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(ms);
}

std::optional<RowLedger> ScheduleMark::loadRows() const
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<QByteArray> lines = file.read(kLargestFileBytes).split('\n');
    if (lines.size() < 2 || !lines.at(1).startsWith("rows "))
        return std::nullopt; // an older version's: the mark alone
    // A final line break leaves one empty piece after the split, which is not a row.
    if (lines.last().isEmpty())
        lines.removeLast();
    std::optional<RowLedger> rows = RowLedger::fromLines(lines.mid(1));
    if (!rows)
        qCWarning(lcSchedule) << "schedule mark" << m_file << "lists rows that cannot be read; taken as none";
    return rows;
}

void ScheduleMark::save(const QDateTime& second, const RowLedger& rows)
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_waiting = Contents{second, rows};
    }
    m_wake.notify_one();
}

void ScheduleMark::writeWhatWaits()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_waiting || m_ending; });
        if (!m_waiting)
            return;
        // The slot is emptied before unlocking, so a save() made during the write refills it and
        // is written on the next round.
        const Contents contents = *m_waiting;
        m_waiting.reset();
        guard.unlock();
        write(contents);
        guard.lock();
    }
}

QByteArray ScheduleMark::text(const Contents& contents)
{
    const QDateTime& second = contents.second;
    return QByteArray::number(second.toMSecsSinceEpoch()) + ' ' +
           second.toLocalTime().toString(Qt::ISODate).toLatin1() + '\n' + contents.rows.text();
}

void ScheduleMark::write(const Contents& contents)
{
    const QString failure = FileReplacement::replace(m_file, text(contents)).value_or(QString());
    const std::lock_guard<std::mutex> guard(m_lock);
    // The same failure text again is not logged; a different one only replaces m_failure.
    if (failure == m_failure)
        return;
    if (m_failure.isEmpty())
        qCWarning(lcSchedule).noquote()
            << "schedule mark" << m_file << "not written:" << failure << "(told again when it is written)";
    else if (failure.isEmpty())
        qCInfo(lcSchedule).noquote() << "schedule mark" << m_file << "written again";
    m_failure = failure;
}

QString ScheduleMark::failure() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_failure;
}
