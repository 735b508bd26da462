#pragma once
// What the schedule did with each row of the last days, by the row's second (its date and
// time) and its action: fired (it rang, or tried to) or named (on record as missed or
// skipped). A row that fired never fires or is named again, whatever the clock does since; a
// row named is not named again, and may still fire when the clock was set back over it (a
// clock that was ahead passed over it). It lists every row it knows of from its first second
// on (from()), so a row after that and missing from it was never examined. Kept in
// schedule.mark beside the mark, so that a restart knows it too. Holds the rows of at most
// kKeptSeconds before the latest second and a day after it, so its size follows the
// timetable's. Any thread, as a value.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <utility>

class RowLedger
{
public:
    enum class Entry
    {
        Fired,
        Named,
    };
    bool fired(const QDateTime& due, const QString& action) const;
    // Fired or named.
    bool known(const QDateTime& due, const QString& action) const;
    // A row that fired stays fired.
    void add(const QDateTime& due, const QString& action, Entry entry);
    // Forgets the rows due before `t` (and lists rows from `t` on at most).
    void forgetBefore(const QDateTime& t);
    void forgetAfter(const QDateTime& t);
    qsizetype size() const { return m_rows.size(); }
    // How many times a row was added or changed: the schedule writes the ledger when it grows.
    quint64 changes() const { return m_changes; }

    // The first second whose rows it lists; invalid until it is told.
    const QDateTime& from() const { return m_from; }
    void listFrom(const QDateTime& t) { m_from = t; }

    // "rows <count> <from, ms since the epoch>", then one line a row, "fired <ms> <local
    // time> <action>" (or "named ..."), in time order (an action with a line break is left
    // out); and back from those lines, none when they are not.
    QByteArray text() const;
    static std::optional<RowLedger> fromLines(const QList<QByteArray>& lines);

    static constexpr int kKeptSeconds = 2 * 24 * 3600;

private:
    using Key = std::pair<qint64, QString>;
    QMap<Key, Entry> m_rows;
    QDateTime m_from;
    quint64 m_changes = 0;
};
