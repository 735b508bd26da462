/*
 * Reads and changes the plans besides 默认, held in two tables: one of plan names, one of rows that
 * refer to a plan by its name. Changes to them run through changePlans(), which compares the
 * plan's revision with the one the caller saw and then lets a callback read all plans, alter them
 * in memory and write both tables whole, in the same transaction. 默认 belongs to TimetableStore:
 * reading and saving it are passed on there, and renaming or deleting it is refused.
 */
#include "PlanStore.h"

#include "model/CalendarStore.h"
#include "platform/Database.h"
#include "platform/Log.h"
#include "platform/TimeText.h"

#include <QSet>
#include <algorithm>

const QString PlanStore::kPlansTable = QStringLiteral("作息方案");
const QString PlanStore::kRowsTable = QStringLiteral("方案行");

namespace {
const QString kName = QStringLiteral("名称");
const QString kPlan = QStringLiteral("方案");
const QString kTime = QStringLiteral("时间");
const QString kAction = QStringLiteral("铃声");

// A null and an empty QString compare equal but are different values; cells are written in the
// empty form.
QString cellText(const QString& cell)
{
    return cell.isNull() ? QStringLiteral("") : cell;
}

// The pointer leads into `plans` and is good only until that vector grows or shrinks. Null when no
// plan has the name.
Timetable::Plan* find(QVector<Timetable::Plan>& plans, const QString& name)
{
    const auto it = std::find_if(plans.begin(), plans.end(),
                                 [&name](const Timetable::Plan& p) { return p.name == name; });
    return it == plans.end() ? nullptr : &*it;
}

TableSave failed(const QString& message)
{
    return {TableSave::Kind::Failed, message, {}};
}

QString missing(const QString& plan)
{
    return QStringLiteral("作息方案“%1”不存在，未保存任何内容。").arg(plan);
}

// Runs `change` on the plans as stored, in one write transaction, after checking that
// `plan`'s revision is `revision`; `change` returns a failure message, or nullopt to write.
template <typename Change>
TableSave changePlans(const QString& databaseFile, const QString& plan, const QString& revision,
                      const char* what, Change change)
{
    TableSave outcome;
    try {
        Connection db;
        db.open(databaseFile);
        // Begins before the revision is read, so that check and write belong to one transaction
        // and no other change can fall between them.
        db.beginWriteTransaction();
        // No revision means there is no such plan; a plan without rows still has one.
        const std::optional<QString> current = PlanStore::revisionIn(db, plan);
        if (!current) {
            db.close();
            return failed(missing(plan));
        }
        if (*current != revision) {
            db.close(); // rolls back: nothing was written
            qCInfo(lcDb).noquote() << "plan" << plan << "not" << what << "- changed elsewhere";
            // Hands back the current revision, so the caller can tell what the stored state is
            // now.
            return {TableSave::Kind::Conflict, {}, *current};
        }
        // A refusal closes the connection without a commit, as the conflict above does.
        if (std::optional<QString> refused = change(db)) {
            db.close();
            return failed(*refused);
        }
        // Read after the change but before the commit, so it describes the rows just written. It
        // is empty when the plan is no longer there under this name, as after a deletion.
        outcome.revision = PlanStore::revisionIn(db, plan).value_or(QString());
        db.commit();
        db.close();
    } catch (const DbError& e) {
        // `db` belongs to the try block, so it is already destroyed here.
        qCWarning(lcDb).noquote() << "plan" << plan << "not" << what << ":" << e.what();
        return failed(QStringLiteral("作息方案保存失败，原来的作息方案保持不变：%1")
                          .arg(QString::fromStdString(e.what())));
    }
    qCInfo(lcDb).noquote() << "plan" << plan << what;
    return outcome;
}

} // namespace

// Returns the plans sorted by name, each with its rows in order of time.
QVector<Timetable::Plan> PlanStore::readFrom(Connection& db)
{
    QVector<Timetable::Plan> plans;
    // No table simply means that no plan besides 默认 has been made.
    if (!db.hasTable(kPlansTable))
        return plans;
    QSet<QString> names;
    for (Recordset rs = db.query(QStringLiteral("select * from %1").arg(kPlansTable)); !rs.eof();
         rs.moveNext()) {
        const QString name = rs.field(kName).toString();
        // Plans are found by name everywhere, so names must be unique and not empty; of two equal
        // ones the first read stays.
        if (name.isEmpty() || name == Timetable::defaultPlan() || names.contains(name)) {
            qCWarning(lcDb).noquote() << kPlansTable << "row skipped: no name, 默认 or a second" << name;
            continue;
        }
        names.insert(name);
        plans << Timetable::Plan{name, {}};
    }
    std::sort(plans.begin(), plans.end(),
              [](const Timetable::Plan& a, const Timetable::Plan& b) { return a.name < b.name; });
    if (!db.hasTable(kRowsTable))
        return plans;
    // One query in order of time serves all plans: rows are appended as they come, so each plan's
    // rows stay in order.
    Recordset rs = db.query(QStringLiteral("select * from %1 order by %2").arg(kRowsTable, kTime));
    if (rs.recordCount() > kMostRows) {
        qCWarning(lcDb).noquote() << kRowsTable << "has" << rs.recordCount() << "rows, more than" << kMostRows
                                  << "- the plans besides 默认 are left out";
        // Gives up all plans instead of a part, since a plan with some rows missing would look
        // complete.
        return {};
    }
    for (; !rs.eof(); rs.moveNext()) {
        Timetable::Plan* plan = find(plans, rs.field(kPlan).toString());
        const QVariant time = rs.field(kTime);
        if (!plan || time.typeId() != QMetaType::QTime)
            continue; // a row of no plan, or whose time is no time of day: it never rings
        Timetable::Row row;
        row.time = time.toTime();
        row.action = rs.field(kAction).toString();
        // Cells are fetched by column name, so the order of the columns in the table does not
        // matter here.
        for (int d = 0; d < weekdays::kCount; ++d)
            row.days[d] = rs.field(TimetableStore::dayColumn(static_cast<Weekday>(d))).toString();
        plan->rows << row;
    }
    return plans;
}

// The revision is made from the rows alone, not the name. Reading through the caller's connection
// lets changePlans() see its own uncommitted changes.
std::optional<QString> PlanStore::revisionIn(Connection& db, const QString& plan)
{
    if (plan == Timetable::defaultPlan())
        return TimetableStore::revisionOf(TimetableStore::readRows(db));
    QVector<Timetable::Plan> plans = readFrom(db);
    if (const Timetable::Plan* p = find(plans, plan))
        return TimetableStore::revisionOf(p->rows);
    return std::nullopt;
}

// Returns the reason a name is refused, or nullopt when it can be used. The comparison with
// `taken` is exact, so names differing only in case are different plans.
std::optional<QString> PlanStore::checkNewName(const QString& name, const QStringList& taken)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("作息方案的名称不能为空。");
    if (name != name.trimmed())
        return QStringLiteral("作息方案的名称不能以空格开头或结尾。");
    if (name.size() > kLongestName)
        return QStringLiteral("作息方案的名称最多 %1 个字。").arg(kLongestName);
    if (name == Timetable::defaultPlan() || taken.contains(name))
        return QStringLiteral("已经有名为“%1”的作息方案。").arg(name);
    return std::nullopt;
}

// Replaces both tables, so `plans` must hold every plan that is to remain. It opens no transaction
// of its own; the caller provides it.
void PlanStore::writePlans(Connection& db, const QVector<Timetable::Plan>& plans)
{
    QList<QVariantList> names;
    QList<QVariantList> rows;
    for (const Timetable::Plan& plan : plans) {
        // The name is written even for a plan without rows, which would otherwise leave no trace.
        names << QVariantList{plan.name};
        for (const Timetable::Row& row : plan.rows) {
            QVariantList cells{plan.name, longTimeText(row.time), cellText(row.action)};
            // The cells must follow the order of the columns built below: plan, time, sound, then
            // the days from Monday. mondayFirst(k) gives the day of column k, and index() its
            // place in row.days.
            for (int k = 0; k < weekdays::kCount; ++k)
                cells << cellText(
                    row.days[static_cast<std::size_t>(weekdays::index(weekdays::mondayFirst(k)))]);
            rows << cells;
        }
    }
    QString columns = kPlan + QStringLiteral(" varchar,") + kTime + QStringLiteral(" datetime,") + kAction +
                      QStringLiteral(" varchar");
    for (int k = 0; k < weekdays::kCount; ++k)
        columns += ',' + TimetableStore::dayColumn(weekdays::mondayFirst(k)) + QStringLiteral(" varchar");
    db.replaceTable(kPlansTable, kName + QStringLiteral(" varchar"), names);
    db.replaceTable(kRowsTable, columns, rows);
}

TableSave PlanStore::saveOver(const QString& databaseFile, const QString& plan, const QString& revision,
                              const QList<EditedRow>& rows)
{
    if (plan == Timetable::defaultPlan())
        return TimetableStore::saveOver(databaseFile, revision, rows);
    // Must come before the parsing below, which dereferences each time without a test of its own.
    if (auto bad = TimetableStore::checkRows(rows))
        return failed(*bad);
    QVector<Timetable::Row> stored;
    // NFKC turns full-width digits and colons into plain ones, so ０８：００ parses like 08:00.
    for (const EditedRow& row : rows)
        stored << Timetable::Row{*parseTimeOfDay(row.time.normalized(QString::NormalizationForm_KC)),
                                 row.action, row.days};
    // Stable, so rows with the same time keep the order they were given in.
    std::stable_sort(stored.begin(), stored.end(),
                     [](const Timetable::Row& a, const Timetable::Row& b) { return a.time < b.time; });
    return changePlans(databaseFile, plan, revision, "saved", [&](Connection& db) -> std::optional<QString> {
        QVector<Timetable::Plan> plans = readFrom(db);
        // find() cannot return null here: changePlans() has just found the plan by the same
        // reading, in the same transaction.
        find(plans, plan)->rows = stored;
        writePlans(db, plans);
        return std::nullopt;
    });
}

TableSave PlanStore::copy(const QString& databaseFile, const QString& from, const QString& revision,
                          const QString& to)
{
    // The revision checked and returned is that of `from`, not of the new plan.
    TableSave outcome =
        changePlans(databaseFile, from, revision, "copied", [&](Connection& db) -> std::optional<QString> {
            QVector<Timetable::Plan> plans = readFrom(db);
            QStringList taken;
            for (const Timetable::Plan& p : plans)
                taken << p.name;
            if (auto bad = checkNewName(to, taken))
                return QStringLiteral("%1未保存任何内容。").arg(*bad);
            // The rows are copied out before `plans` grows, because growing may move the plan
            // find() points at. 默认 is not among the plans and is read from its own table.
            const QVector<Timetable::Row> rows =
                from == Timetable::defaultPlan() ? TimetableStore::readRows(db) : find(plans, from)->rows;
            plans << Timetable::Plan{to, rows};
            writePlans(db, plans);
            return std::nullopt;
        });
    return outcome;
}

TableSave PlanStore::rename(const QString& databaseFile, const QString& from, const QString& revision,
                            const QString& to)
{
    if (from == Timetable::defaultPlan())
        return failed(QStringLiteral("默认作息方案不能改名。"));
    TableSave outcome =
        changePlans(databaseFile, from, revision, "renamed", [&](Connection& db) -> std::optional<QString> {
            QVector<Timetable::Plan> plans = readFrom(db);
            QStringList taken;
            // The plan's own name is left out, so renaming a plan to the name it has is not
            // refused as a duplicate.
            for (const Timetable::Plan& p : plans)
                if (p.name != from)
                    taken << p.name;
            if (auto bad = checkNewName(to, taken))
                return QStringLiteral("%1未保存任何内容。").arg(*bad);
            find(plans, from)->name = to;
            writePlans(db, plans);
            // Calendar entries refer to a plan by name, so they change in the same transaction;
            // otherwise they would name a plan that no longer exists and planInForce() would pass
            // over them.
            QVector<PlanDates> dates = CalendarStore::readPlanDatesFrom(db);
            bool named = false;
            for (PlanDates& d : dates)
                if (d.plan == from) {
                    d.plan = to;
                    named = true;
                }
            // The calendar's plan dates are rewritten only when one of them named this plan.
            if (named)
                CalendarStore::writePlanDatesTo(db, dates);
            return std::nullopt;
        });
    // changePlans() looks for the revision under the old name, which is normally gone by then, so
    // the outcome arrives with an empty one.
    if (outcome.kind == TableSave::Kind::Saved) {
        // The revision is of the rows, which a rename keeps.
        outcome.revision = revision;
    }
    return outcome;
}

TableSave PlanStore::remove(const QString& databaseFile, const QString& plan, const QString& revision)
{
    if (plan == Timetable::defaultPlan())
        return failed(QStringLiteral("默认作息方案不能删除。"));
    return changePlans(
        databaseFile, plan, revision, "deleted", [&](Connection& db) -> std::optional<QString> {
            // Checked within the transaction that deletes, so no calendar entry can start using
            // the plan in between. Entries already past count as well.
            QStringList usedOn;
            for (const PlanDates& d : CalendarStore::readPlanDatesFrom(db))
                if (d.plan == plan)
                    usedOn << d.datesText();
            if (!usedOn.isEmpty())
                return QStringLiteral("校历的 %1 使用作息方案“%2”，不能删除。")
                    .arg(usedOn.join(QStringLiteral("、")), plan);
            QVector<Timetable::Plan> plans = readFrom(db);
            // The plan's rows go with it, since writePlans() builds both tables from what is left
            // in `plans`.
            plans.erase(std::remove_if(plans.begin(), plans.end(),
                                       [&plan](const Timetable::Plan& p) { return p.name == plan; }),
                        plans.end());
            writePlans(db, plans);
            return std::nullopt;
        });
}
