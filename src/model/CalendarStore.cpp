#include "CalendarStore.h"

#include "platform/Database.h"
#include "platform/Log.h"

#include <QSet>
#include <algorithm>

const QString CalendarStore::kTable = QStringLiteral("校历");
const QString CalendarStore::kSaved = QStringLiteral("校历保存成功");

namespace {
const QString kDate = QStringLiteral("日期");
const QString kArrangement = QStringLiteral("安排");
const QString kNote = QStringLiteral("说明");

QVector<CalendarDay> inDateOrder(QVector<CalendarDay> days)
{
    std::stable_sort(days.begin(), days.end(),
                     [](const CalendarDay& a, const CalendarDay& b) { return a.date < b.date; });
    return days;
}
} // namespace

bool CalendarStore::hasTable(Connection& db)
{
    Recordset rs = db.query(
        QStringLiteral("select name from sqlite_master where type = 'table' and name = '%1'").arg(kTable));
    return !rs.eof();
}

QVector<CalendarDay> CalendarStore::readFrom(Connection& db)
{
    QVector<CalendarDay> days;
    QSet<QDate> seen;
    if (!hasTable(db))
        return days;
    Recordset rs = db.query(QStringLiteral("select * from %1").arg(kTable));
    for (int row = 1; !rs.eof(); rs.moveNext(), ++row) {
        const QString dateText = rs.field(kDate).toString();
        const QString arrangementText = rs.field(kArrangement).toString();
        const QDate date = CalendarDay::parseDate(dateText);
        const std::optional<Arrangement> arrangement = Arrangement::parse(arrangementText);
        if (!date.isValid() || !arrangement) {
            qCWarning(lcDb) << "校历 row" << row << "skipped: not a date and an arrangement:" << dateText
                            << arrangementText;
            continue;
        }
        if (seen.contains(date)) {
            qCWarning(lcDb) << "校历 row" << row << "skipped: a second entry for" << dateText;
            continue;
        }
        seen.insert(date);
        days << CalendarDay{date, *arrangement, rs.field(kNote).toString()};
    }
    return days;
}

std::optional<QVector<CalendarDay>> CalendarStore::read(const QString& databaseFile, QString* error)
{
    try {
        Connection db;
        db.open(databaseFile);
        QVector<CalendarDay> days = readFrom(db);
        db.close();
        return days;
    } catch (const DbError& e) {
        *error = QString::fromStdString(e.what());
        return std::nullopt;
    }
}

std::optional<QString> CalendarStore::check(const QVector<CalendarDay>& days)
{
    QSet<QDate> seen;
    for (const CalendarDay& day : days) {
        if (!day.date.isValid() || day.date.year() < 1000 || day.date.year() > 9999)
            return QStringLiteral("校历中有无效的日期，未保存任何内容。");
        if (seen.contains(day.date))
            return QStringLiteral("%1 在校历中出现了两次，未保存任何内容。")
                .arg(CalendarDay::dateText(day.date));
        seen.insert(day.date);
    }
    return std::nullopt;
}

void CalendarStore::writeTo(Connection& db, const QVector<CalendarDay>& days)
{
    QList<QVariantList> rows;
    for (const CalendarDay& day : days)
        rows << QVariantList{CalendarDay::dateText(day.date), day.arrangement.text(),
                             day.note.isNull() ? QStringLiteral("") : day.note};
    db.replaceTable(kTable,
                    QStringLiteral("%1 varchar,%2 varchar,%3 varchar").arg(kDate, kArrangement, kNote), rows);
}

QString CalendarStore::revisionOf(const QVector<CalendarDay>& days)
{
    TableRevision revision;
    for (const CalendarDay& day : inDateOrder(days))
        revision.add(CalendarDay::dateText(day.date)).add(day.arrangement.text()).add(day.note);
    return revision.text();
}

CalendarStore::Outcome CalendarStore::write(const QString& databaseFile,
                                            const std::optional<QString>& revision,
                                            const QVector<CalendarDay>& days)
{
    Outcome outcome;
    if (auto bad = check(days)) {
        outcome.kind = Outcome::Kind::Failed;
        outcome.failure = *bad;
        return outcome;
    }
    try {
        Connection db;
        db.open(databaseFile);
        db.beginWriteTransaction();
        if (revision) {
            QVector<CalendarDay> stored = inDateOrder(readFrom(db));
            if (const QString current = revisionOf(stored); current != *revision) {
                db.close(); // rolls back: nothing was written
                qCInfo(lcDb) << "calendar not saved: the stored one was changed elsewhere";
                outcome.kind = Outcome::Kind::Conflict;
                outcome.revision = current;
                outcome.stored = std::move(stored);
                return outcome;
            }
        }
        writeTo(db, days);
        // Read back in the transaction: what is in force next is what the table holds.
        outcome.stored = inDateOrder(readFrom(db));
        outcome.revision = revisionOf(outcome.stored);
        db.commit();
        db.close();
    } catch (const DbError& e) {
        qCWarning(lcDb) << "calendar not saved:" << e.what();
        outcome = {};
        outcome.kind = Outcome::Kind::Failed;
        outcome.failure =
            QStringLiteral("校历保存失败，原来的校历保持不变：%1").arg(QString::fromStdString(e.what()));
        return outcome;
    }
    qCInfo(lcDb) << "calendar saved," << days.size() << "entries";
    return outcome;
}

std::optional<QString> CalendarStore::save(const QString& databaseFile, const QVector<CalendarDay>& days)
{
    Outcome outcome = write(databaseFile, std::nullopt, days);
    if (outcome.kind == Outcome::Kind::Saved)
        return std::nullopt;
    return std::move(outcome.failure);
}

CalendarStore::Outcome CalendarStore::saveOver(const QString& databaseFile, const QString& revision,
                                               const QVector<CalendarDay>& days)
{
    return write(databaseFile, revision, days);
}
