/*
 * Turns bell records into rows of one SQLite table and back, with times held as local ISO text so
 * that plain text comparison orders and bounds them. Writing, reading and pruning first make sure
 * the connection is open, and the opening also creates or extends the table. One column list
 * serves both the insert and the select, so what is written under a name is read back under it.
 * Rows are found by `key` when written or stopped, and by `due` when listed or pruned.
 */
#include "RecordStore.h"

#include <QFile>

namespace {

// The order here is the order in which put() binds its values: 14 names, 14 placeholders, 14
// values. A new column needs a place in all three, in the CREATE TABLE, in the added-column loop
// of open() for existing files, and in between().
const QString kColumns = QStringLiteral("key,due,caller,what,amplifier,switch_on_sent,answered,sound,"
                                        "lateness_ms,no_sound,stopped,outcome,output,plan");

// Stored as local ISO text with milliseconds: sorts as it reads, and a person reading the
// file with sqlite3 sees the school's own time.
QVariant timeValue(const QDateTime& t)
{
    // An invalid time is stored as NULL, which timeFrom() turns back into an invalid time, so "did
    // not happen" survives the round trip.
    return t.isValid() ? QVariant(t.toString(Qt::ISODateWithMs)) : QVariant();
}

QDateTime timeFrom(const QVariant& v)
{
    return v.isNull() ? QDateTime() : QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
}

QString dayStart(const QDate& date)
{
    // The day's first moment in the same text form as the `due` column; any other format would
    // break the comparisons in between() and prune().
    return date.startOfDay().toString(Qt::ISODateWithMs);
}

} // namespace

void RecordStore::open()
{
    m_db.close();
    if (!QFile::exists(m_path))
        Connection::createDatabase(m_path);
    m_db.open(m_path);
    // WAL: a write appends and never blocks a reader; NORMAL: a power cut may lose the last
    // records, never the file.
    m_db.query(QStringLiteral("PRAGMA journal_mode=WAL"));
    m_db.execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
    m_db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS records ("
                                "id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL, due TEXT NOT NULL, "
                                "caller TEXT, what TEXT, amplifier TEXT, switch_on_sent TEXT, answered TEXT, "
                                "sound TEXT, lateness_ms INTEGER, no_sound TEXT, stopped TEXT, outcome TEXT, "
                                "output TEXT, plan TEXT)"));
    // A file from before the records named their output, or their plan, gets the column,
    // empty in its rows.
    for (const QString& column : {QStringLiteral("output"), QStringLiteral("plan")})
        if (m_db.query(
                    QStringLiteral("SELECT count(*) AS n FROM pragma_table_info('records') WHERE name = ?"),
                    {column})
                .field(QStringLiteral("n"))
                .toInt() == 0)
            m_db.execute(QStringLiteral("ALTER TABLE records ADD COLUMN %1 TEXT").arg(column));
    // Serves the `due` ranges and ordering of between() and the cutoff of prune().
    m_db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS records_due ON records(due)"));
}

void RecordStore::openIfClosed()
{
    if (!m_db.isOpen())
        open();
}

void RecordStore::put(const BellRecord& r)
{
    openIfClosed();
    // Built once, from the column list: "key = excluded.key,due = excluded.due,...", where
    // `excluded` is the row that the insert tried to add.
    static const QString update = [] {
        QStringList sets;
        for (const QString& column : kColumns.split(u','))
            sets << column + QStringLiteral(" = excluded.") + column;
        return sets.join(u',');
    }();
    // A conflict on `key` updates the row in place, so it keeps its id and with it its place among
    // records due at the same moment. Every column is overwritten, with NULL too: a stop stored by
    // setStopped() stays only if the new record carries its own stoppedAt.
    m_db.execute(QStringLiteral("INSERT INTO records (%1) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
                                "ON CONFLICT(key) DO UPDATE SET %2")
                     .arg(kColumns, update),
                 {r.key, timeValue(r.due), r.caller, r.what, BellRecord::amplifierText(r.amplifier),
                  timeValue(r.switchOnSentAt), timeValue(r.answeredAt), timeValue(r.soundAt),
                  r.latenessMs ? QVariant(*r.latenessMs) : QVariant(), r.noSound, timeValue(r.stoppedAt),
                  BellRecord::outcomeText(r.outcome), r.output, r.plan});
}

void RecordStore::setStopped(const QString& key, const QDateTime& at)
{
    openIfClosed();
    // A key with no row changes nothing and raises no error.
    m_db.execute(QStringLiteral("UPDATE records SET stopped = ? WHERE key = ?"), {timeValue(at), key});
}

QVector<BellRecord> RecordStore::between(const QDate& from, const QDate& to, std::optional<int> latest)
{
    openIfClosed();
    // A half-open range: for one day, 2026-03-02, it runs from the start of 03-02 up to but not
    // including the start of 03-03, so a bell in the last millisecond still counts.
    const QVariantList range{dayStart(from), dayStart(to.addDays(1))};
    // The latest ones are read newest first and turned round: an index walk, however many
    // records the range holds.
    Recordset rows =
        latest
            ? m_db.query(
                  QStringLiteral("SELECT * FROM (SELECT id, %1 FROM records WHERE due >= ? AND due < ? "
                                 "ORDER BY due DESC, id DESC LIMIT ?) ORDER BY due, id")
                      .arg(kColumns),
                  range + QVariantList{*latest})
            : m_db.query(QStringLiteral("SELECT %1 FROM records WHERE due >= ? AND due < ? ORDER BY due, id")
                             .arg(kColumns),
                         range);
    // With bells at 08:00, 08:45 and 09:30 and `latest` 2, the inner select takes 09:30 and 08:45,
    // and the outer one returns 08:45, then 09:30.
    QVector<BellRecord> records;
    records.reserve(rows.recordCount());
    for (; !rows.eof(); rows.moveNext()) {
        BellRecord r;
        r.key = rows.field(QStringLiteral("key")).toString();
        r.due = timeFrom(rows.field(QStringLiteral("due")));
        r.caller = rows.field(QStringLiteral("caller")).toString();
        r.what = rows.field(QStringLiteral("what")).toString();
        // A text that names no amplifier state reads as NotSwitched, and below an unknown outcome
        // reads as Failed, so one odd row does not stop the listing.
        r.amplifier = BellRecord::amplifierFrom(rows.field(QStringLiteral("amplifier")).toString())
                          .value_or(BellRecord::Amplifier::NotSwitched);
        r.switchOnSentAt = timeFrom(rows.field(QStringLiteral("switch_on_sent")));
        r.answeredAt = timeFrom(rows.field(QStringLiteral("answered")));
        r.soundAt = timeFrom(rows.field(QStringLiteral("sound")));
        // NULL leaves the lateness unset, which differs from 0, a bell exactly on time.
        if (const QVariant lateness = rows.field(QStringLiteral("lateness_ms")); !lateness.isNull())
            r.latenessMs = lateness.toLongLong();
        r.noSound = rows.field(QStringLiteral("no_sound")).toString();
        r.stoppedAt = timeFrom(rows.field(QStringLiteral("stopped")));
        r.outcome = BellRecord::outcomeFrom(rows.field(QStringLiteral("outcome")).toString())
                        .value_or(BellRecord::Outcome::Failed);
        r.output = rows.field(QStringLiteral("output")).toString();
        r.plan = rows.field(QStringLiteral("plan")).toString();
        records << r;
    }
    return records;
}

int RecordStore::prune(const QDate& today)
{
    openIfClosed();
    // With today 2026-03-02, 400 days back is 2025-01-26: records due that day stay, those due on
    // 2025-01-25 or earlier go.
    const QString cutoff = dayStart(today.addDays(-kKeepDays));
    const int before = m_db.query(QStringLiteral("SELECT count(*) AS n FROM records WHERE due < ?"), {cutoff})
                           .field(QStringLiteral("n"))
                           .toInt();
    // Skipping the delete when nothing is old spares the file a write.
    if (before > 0)
        m_db.execute(QStringLiteral("DELETE FROM records WHERE due < ?"), {cutoff});
    return before;
}
