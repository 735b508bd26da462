/*
 * Stores the school calendar and the dates that name a plan in two SQLite tables, both rewritten
 * whole. The functions that take a Connection do the row work and let DbError through; those that
 * take a file name open a connection of their own and turn DbError into a message. A save over a
 * revision begins a write transaction, reads the stored rows, compares their revision with the
 * caller's, rewrites the table, reads it back and commits. Revisions are made from sorted copies,
 * so the order of rows on different dates does not affect them.
 */
#include "CalendarStore.h"

#include "model/PlanStore.h"
#include "platform/Database.h"
#include "platform/Log.h"

#include <QSet>
#include <algorithm>

const QString CalendarStore::kTable = QStringLiteral("校历");
const QString CalendarStore::kSaved = QStringLiteral("校历保存成功");
const QString CalendarStore::kPlanTable = QStringLiteral("校历方案");

namespace {
// These column names serve both for reading fields and for creating the tables, so a change here
// alters the layout written and the names looked up together. kNote is a column of both tables.
const QString kDate = QStringLiteral("日期");
const QString kArrangement = QStringLiteral("安排");
const QString kNote = QStringLiteral("说明");

const QString kFirst = QStringLiteral("开始");
const QString kLast = QStringLiteral("结束");
const QString kPlan = QStringLiteral("方案");

// Takes its argument by value and so sorts a copy. The sort is stable because two entries may
// share a first date, such as a range from 1 September and a single date on 1 September; these
// keep the order they came in.
QVector<PlanDates> byFirstDate(QVector<PlanDates> planDates)
{
    std::stable_sort(planDates.begin(), planDates.end(),
                     [](const PlanDates& a, const PlanDates& b) { return a.first < b.first; });
    return planDates;
}

// Sorts a copy too. Where no date is repeated, as after check() or readFrom(), the result is the
// same whatever order the days came in.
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
    // Selecting from a missing table is an error in SQLite, so its absence is settled before the
    // query.
    if (!hasTable(db))
        return days;
    Recordset rs = db.query(QStringLiteral("select * from %1").arg(kTable));
    // The row number counts skipped rows as well, so the number in a log line is the row's place
    // in the query result. Advancing in the loop header lets the continue statements below move on
    // to the next row.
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
        // Holds dates of accepted rows alone: a row with a good date but a bad arrangement was
        // skipped above and does not block a later, valid row for that date.
        if (seen.contains(date)) {
            qCWarning(lcDb) << "校历 row" << row << "skipped: a second entry for" << dateText;
            continue;
        }
        seen.insert(date);
        days << CalendarDay{date, *arrangement, rs.field(kNote).toString()};
    }
    return days;
}

// On failure the text goes to *error, so error has to point to a string. On success it is left as
// it was, and an empty list means an empty calendar, not a failure.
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

// Stops at the first problem. A repeated date is refused because readFrom() would keep the first
// of the two rows and skip the other, losing an entry that seemed saved.
std::optional<QString> CalendarStore::check(const QVector<CalendarDay>& days)
{
    QSet<QDate> seen;
    for (const CalendarDay& day : days) {
        // The bounds keep the year at four digits, as the stored form YYYY-MM-DD needs: 1000 and
        // 9999 pass, 999 and 10000 are refused.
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
    // The cells stand in the order of the columns declared below: date, arrangement, note. A null
    // note is replaced by an empty string before it goes into the row.
    for (const CalendarDay& day : days)
        rows << QVariantList{CalendarDay::dateText(day.date), day.arrangement.text(),
                             day.note.isNull() ? QStringLiteral("") : day.note};
    db.replaceTable(kTable,
                    QStringLiteral("%1 varchar,%2 varchar,%3 varchar").arg(kDate, kArrangement, kNote), rows);
}

// The three texts go in by a fixed order. Changing it would make a revision already handed out
// differ from that of an unchanged calendar, and the next save over it would end in a Conflict.
QString CalendarStore::revisionOf(const QVector<CalendarDay>& days)
{
    TableRevision revision;
    for (const CalendarDay& day : inDateOrder(days))
        revision.add(CalendarDay::dateText(day.date)).add(day.arrangement.text()).add(day.note);
    return revision.text();
}

// Both kinds of save end here. Without a revision the stored rows are replaced unconditionally;
// with one they are compared first. The success path does not set outcome.kind and so relies on
// its default being Saved.
CalendarStore::Outcome CalendarStore::write(const QString& databaseFile,
                                            const std::optional<QString>& revision,
                                            const QVector<CalendarDay>& days)
{
    Outcome outcome;
    // Runs before the database is opened, so an invalid list is refused without touching the file.
    if (auto bad = check(days)) {
        outcome.kind = Outcome::Kind::Failed;
        outcome.failure = *bad;
        return outcome;
    }
    try {
        Connection db;
        db.open(databaseFile);
        // Begun before the stored rows are read, so that the comparison and the rewrite work on
        // the same state. Begun after the comparison, it would leave a gap in which another writer
        // could change the table.
        db.beginWriteTransaction();
        if (revision) {
            QVector<CalendarDay> stored = inDateOrder(readFrom(db));
            if (const QString current = revisionOf(stored); current != *revision) {
                db.close(); // rolls back: nothing was written
                qCInfo(lcDb) << "calendar not saved: the stored one was changed elsewhere";
                outcome.kind = Outcome::Kind::Conflict;
                // The caller gets the revision together with the rows it belongs to, and so can
                // show them and save again over that revision.
                outcome.revision = current;
                outcome.stored = std::move(stored);
                return outcome;
            }
        }
        writeTo(db, days);
        // Read back in the transaction: what is in force next is what the table holds.
        outcome.stored = inDateOrder(readFrom(db));
        // Made from the rows just read back, so the caller can pass it to its next saveOver()
        // without reading the calendar again.
        outcome.revision = revisionOf(outcome.stored);
        db.commit();
        db.close();
    } catch (const DbError& e) {
        qCWarning(lcDb) << "calendar not saved:" << e.what();
        // The failure may come as late as the commit, when stored and revision are already filled
        // with rows that did not take effect. The reset drops them.
        outcome = {};
        outcome.kind = Outcome::Kind::Failed;
        outcome.failure =
            QStringLiteral("校历保存失败，原来的校历保持不变：%1").arg(QString::fromStdString(e.what()));
        return outcome;
    }
    qCInfo(lcDb) << "calendar saved," << days.size() << "entries";
    return outcome;
}

// With no revision given, write() cannot report a Conflict, so an outcome other than Saved is a
// failure with its message set.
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
    // The revision arrives in write() as an optional that holds a value, so even an empty string
    // is compared and does not turn into an unconditional save.
    return write(databaseFile, revision, days);
}

// Overlapping ranges and repeated single dates are returned as they stand, and a plan's name is
// not looked up; checkPlanDates() judges those when saving.
QVector<PlanDates> CalendarStore::readPlanDatesFrom(Connection& db)
{
    QVector<PlanDates> planDates;
    if (!db.hasTable(kPlanTable))
        return planDates;
    Recordset rs = db.query(QStringLiteral("select * from %1").arg(kPlanTable));
    for (int row = 1; !rs.eof(); rs.moveNext(), ++row) {
        PlanDates dates{CalendarDay::parseDate(rs.field(kFirst).toString()),
                        CalendarDay::parseDate(rs.field(kLast).toString()), rs.field(kPlan).toString(),
                        rs.field(kNote).toString()};
        // Validity is tested before the two dates are compared. Equal dates pass, since that is
        // how a single date is stored.
        if (!dates.first.isValid() || !dates.last.isValid() || dates.last < dates.first ||
            dates.plan.isEmpty()) {
            qCWarning(lcDb) << kPlanTable << "row" << row
                            << "skipped: not two dates in order and a plan:" << rs.field(kFirst).toString()
                            << rs.field(kLast).toString() << dates.plan;
            continue;
        }
        planDates << dates;
    }
    return byFirstDate(planDates);
}

// Writes the entries in the order given and checks nothing; savePlanDatesOver() checks and sorts
// them beforehand.
void CalendarStore::writePlanDatesTo(Connection& db, const QVector<PlanDates>& planDates)
{
    QList<QVariantList> rows;
    for (const PlanDates& dates : planDates)
        rows << QVariantList{CalendarDay::dateText(dates.first), CalendarDay::dateText(dates.last),
                             dates.plan, dates.note.isNull() ? QStringLiteral("") : dates.note};
    db.replaceTable(
        kPlanTable,
        QStringLiteral("%1 varchar,%2 varchar,%3 varchar,%4 varchar").arg(kFirst, kLast, kPlan, kNote), rows);
}

std::optional<QVector<PlanDates>> CalendarStore::readPlanDates(const QString& databaseFile, QString* error)
{
    try {
        Connection db;
        db.open(databaseFile);
        QVector<PlanDates> planDates = readPlanDatesFrom(db);
        db.close();
        return planDates;
    } catch (const DbError& e) {
        *error = QString::fromStdString(e.what());
        return std::nullopt;
    }
}

// Entries with the same first date enter in the order given, because the sort keeps ties as they
// were.
QString CalendarStore::planDatesRevisionOf(const QVector<PlanDates>& planDates)
{
    TableRevision revision;
    for (const PlanDates& dates : byFirstDate(planDates))
        revision.add(dates.datesText()).add(dates.plan).add(dates.note);
    return revision.text();
}

// Works on a sorted copy, so the entry named in the message is the first by date, not the first in
// the caller's list.
std::optional<QString> CalendarStore::checkPlanDates(const QVector<PlanDates>& planDates,
                                                     const QStringList& plans)
{
    const QVector<PlanDates> sorted = byFirstDate(planDates);
    for (int i = 0; i < sorted.size(); ++i) {
        const PlanDates& a = sorted.at(i);
        // Testing the lower bound on the first date and the upper bound on the last is enough:
        // once the next check has shown that they are in order, both lie between the years 1000
        // and 9999.
        if (!a.first.isValid() || !a.last.isValid() || a.first.year() < 1000 || a.last.year() > 9999)
            return QStringLiteral("校历的作息方案中有无效的日期，未保存任何内容。");
        if (a.last < a.first)
            return QStringLiteral("%1 到 %2：结束日期在开始日期之前，未保存任何内容。")
                .arg(CalendarDay::dateText(a.first), CalendarDay::dateText(a.last));
        if (!plans.contains(a.plan))
            return QStringLiteral("%1：作息方案“%2”不存在，未保存任何内容。").arg(a.datesText(), a.plan);
        for (int k = i + 1; k < sorted.size(); ++k) {
            const PlanDates& b = sorted.at(k);
            // Later entries start no earlier than b, so none of them can reach back into a. With a
            // running from 1 to 10 September, a b starting on the 11th ends the search, while one
            // starting on the 10th overlaps.
            if (b.first > a.last)
                break;
            if (a.isSingleDate() != b.isSingleDate())
                continue; // a date's own plan inside a range is what it is for
            // Here both are single dates or both are ranges. Two single dates that get this far
            // are the same date, hence the message about a second entry.
            return a.isSingleDate() ? QStringLiteral("%1 在校历的作息方案中出现了两次，未保存任何内容。")
                                          .arg(a.datesText())
                                    : QStringLiteral("%1 %2 与 %3 %4 重叠，未保存任何内容。")
                                          .arg(a.datesText(), a.plan, b.datesText(), b.plan);
        }
    }
    return std::nullopt;
}

// Unlike write(), this checks the entries inside the transaction, because the plans they may name
// are read from the same file. The revision is compared first, so a caller with an outdated one
// gets a Conflict even if its entries are invalid too.
CalendarStore::PlanDatesOutcome CalendarStore::savePlanDatesOver(const QString& databaseFile,
                                                                 const QString& revision,
                                                                 const QVector<PlanDates>& planDates)
{
    PlanDatesOutcome outcome;
    // Clears whatever outcome already holds, such as rows read back before a failed commit, and
    // returns a copy of it.
    auto failed = [&outcome](const QString& message) {
        outcome = {};
        outcome.kind = TableSave::Kind::Failed;
        outcome.failure = message;
        return outcome;
    };
    try {
        Connection db;
        db.open(databaseFile);
        db.beginWriteTransaction();
        QVector<PlanDates> stored = readPlanDatesFrom(db);
        if (const QString current = planDatesRevisionOf(stored); current != revision) {
            db.close(); // rolls back: nothing was written
            qCInfo(lcDb) << "calendar plans not saved: the stored ones were changed elsewhere";
            outcome.kind = TableSave::Kind::Conflict;
            outcome.revision = current;
            outcome.stored = std::move(stored);
            return outcome;
        }
        // The default plan is put in by hand, so an entry may name it whether or not it is among
        // the plans read from the file.
        QStringList plans{Timetable::defaultPlan()};
        for (const Timetable::Plan& plan : PlanStore::readFrom(db))
            plans << plan.name;
        if (auto bad = checkPlanDates(planDates, plans)) {
            db.close();
            return failed(*bad);
        }
        // Sorted here so that the table's own rows lie by first date as well.
        writePlanDatesTo(db, byFirstDate(planDates));
        outcome.stored = readPlanDatesFrom(db);
        outcome.revision = planDatesRevisionOf(outcome.stored);
        db.commit();
        db.close();
    } catch (const DbError& e) {
        qCWarning(lcDb) << "calendar plans not saved:" << e.what();
        return failed(QStringLiteral("校历的作息方案保存失败，原来的保持不变：%1")
                          .arg(QString::fromStdString(e.what())));
    }
    qCInfo(lcDb) << "calendar plans saved," << planDates.size() << "entries";
    return outcome;
}
