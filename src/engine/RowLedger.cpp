/*
 * Holds the rows in a map sorted by due time in milliseconds, then action, so forgetting trims one
 * end and text() writes in time order. An entry is added or raised from named to fired, never
 * lowered. fromLines() rebuilds a ledger through add(), so the same rule holds for repeated lines.
 */
#include "RowLedger.h"

namespace {

const QByteArray kFired = QByteArrayLiteral("fired");
const QByteArray kNamed = QByteArrayLiteral("named");

} // namespace

bool RowLedger::fired(const QDateTime& due, const QString& action) const
{
    const auto it = m_rows.constFind({due.toMSecsSinceEpoch(), action});
    return it != m_rows.cend() && *it == Entry::Fired;
}

bool RowLedger::known(const QDateTime& due, const QString& action) const
{
    return m_rows.contains({due.toMSecsSinceEpoch(), action});
}

void RowLedger::add(const QDateTime& due, const QString& action, Entry entry)
{
    // Keyed by the instant, so a time given as UTC and the same moment given as local time find
    // one row.
    const Key key{due.toMSecsSinceEpoch(), action};
    const auto it = m_rows.find(key);
    if (it == m_rows.end()) {
        m_rows.insert(key, entry);
        // Named and later fired counts two changes; fired and later named counts one. Forgetting
        // rows counts none.
        ++m_changes;
    } else if (*it != Entry::Fired && *it != entry) {
        *it = entry;
        ++m_changes;
    }
}

void RowLedger::forgetBefore(const QDateTime& t)
{
    const qint64 ms = t.toMSecsSinceEpoch();
    while (!m_rows.isEmpty() && m_rows.firstKey().first < ms)
        m_rows.erase(m_rows.begin());
    // The start only moves forward, and an unset one stays unset.
    if (m_from.isValid() && m_from < t)
        m_from = t;
}

void RowLedger::forgetAfter(const QDateTime& t)
{
    const qint64 ms = t.toMSecsSinceEpoch();
    while (!m_rows.isEmpty() && m_rows.lastKey().first > ms)
        m_rows.erase(std::prev(m_rows.end()));
}

QByteArray RowLedger::text() const
{
    QByteArray lines;
    // Counted while writing, as rows left out must not be in the head's count, which fromLines()
    // checks.
    int count = 0;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (it.key().second.contains(QLatin1Char('\n')))
            continue; // no name a bell file has; it would break the lines
        const QDateTime due = QDateTime::fromMSecsSinceEpoch(it.key().first);
        lines += (*it == Entry::Fired ? kFired : kNamed) + ' ' + QByteArray::number(it.key().first) + ' ' +
                 due.toString(Qt::ISODate).toLatin1() + ' ' + it.key().second.toUtf8() + '\n';
        ++count;
    }
    // Zero stands for an unset start; fromLines() leaves it unset again.
    const qint64 from = m_from.isValid() ? m_from.toMSecsSinceEpoch() : 0;
    return "rows " + QByteArray::number(count) + ' ' + QByteArray::number(from) + '\n' + lines;
}

std::optional<RowLedger> RowLedger::fromLines(const QList<QByteArray>& lines)
{
    const QList<QByteArray> head = lines.value(0).split(' ');
    bool countOk = false;
    bool fromOk = false;
    const qsizetype count = head.value(1).toLongLong(&countOk);
    const qint64 from = head.value(2).toLongLong(&fromOk);
    // "rows 2 0" needs exactly two lines after it, so a file cut short is refused whole. An empty
    // list fails here too, its head having no numbers.
    if (head.size() != 3 || head.at(0) != "rows" || !countOk || !fromOk || count != lines.size() - 1)
        return std::nullopt;
    RowLedger ledger;
    if (from > 0)
        ledger.m_from = QDateTime::fromMSecsSinceEpoch(from);
    for (const QByteArray& line : lines.mid(1)) {
        // The action is the rest of the line: a bell's name may hold spaces.
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 4)
            return std::nullopt;
        // The 3 is for the spaces after the first three words: in "fired 1000 x a b" the action
        // starts at 5 + 4 + 1 + 3 = 13 and is "a b". The local time, here x, is not read.
        const QByteArray action = line.mid(words.at(0).size() + words.at(1).size() + words.at(2).size() + 3);
        bool ok = false;
        const qint64 ms = words.at(1).toLongLong(&ok);
        if (!ok || action.isEmpty() || (words.at(0) != kFired && words.at(0) != kNamed))
            return std::nullopt;
        ledger.add(QDateTime::fromMSecsSinceEpoch(ms), QString::fromUtf8(action),
                   words.at(0) == kFired ? Entry::Fired : Entry::Named);
    }
    return ledger;
}
