// The plan in force and the next change as the web status and /metrics show them, and the
// health item that raises what would ring wrongly, over the engine's own models.
#include "TestSupport.h"
#include "web/Metrics.h"
#include "web/WebStatus.h"

#include <QJsonArray>
#include <QTest>

namespace {

const QString kSummer = QStringLiteral("夏季作息");

Timetable::Row everyDay(const QTime& time)
{
    Timetable::Row row{time, QStringLiteral("上课"), {}};
    row.days.fill(dayCells::yes());
    return row;
}

// 2027-04-30 (a Friday) rings 默认; 夏季作息 (a quoted name, as a school may type one) from
// 2027-05-01 to 2027-09-30.
struct Rig : CoreRig
{
    const QString summer = QStringLiteral("夏季\"作息\"");

    Rig()
    {
        clock.current = QDateTime(QDate(2027, 4, 30), QTime(7, 0));
        timetable.replace({everyDay(QTime(8, 0))});
        timetable.replacePlans({{summer, {everyDay(QTime(8, 30))}}});
        calendar.replacePlanDates({{QDate(2027, 5, 1), QDate(2027, 9, 30), summer, {}}});
    }
    const Health::Item& healthItem(const QString& key)
    {
        health.check();
        return *std::find_if(health.items().cbegin(), health.items().cend(),
                             [&key](const Health::Item& i) { return i.key == key; });
    }
};

} // namespace

class TestPlanStatus : public QObject
{
    Q_OBJECT
private slots:
    void theStatusAndTheMetricsShowThePlanAndTheNextChange()
    {
        Rig rig;
        WebStatus status(rig.operations);
        QJsonObject plan = status.status().value(QStringLiteral("plan")).toObject();
        QCOMPARE(plan.value(QStringLiteral("name")).toString(), QStringLiteral("默认"));
        QCOMPARE(plan.value(QStringLiteral("from")).toString(), QStringLiteral("default"));
        const QJsonObject next = plan.value(QStringLiteral("next")).toObject();
        QCOMPARE(next.value(QStringLiteral("date")).toString(), QStringLiteral("2027-05-01"));
        QCOMPARE(next.value(QStringLiteral("name")).toString(), rig.summer);
        QCOMPARE(next.value(QStringLiteral("text")).toString(), QStringLiteral("5月1日起") + rig.summer);
        QByteArray metrics = metrics::render(rig.operations);
        QVERIFY2(metrics.contains("qcring_plan_in_force{plan=\"默认\"} 1\n"), metrics.constData());
        const QByteArray change =
            "qcring_plan_next_change_timestamp_seconds{plan=\"夏季\\\"作息\\\"\"} " +
            QByteArray::number(QDate(2027, 5, 1).startOfDay().toSecsSinceEpoch(), 'g', 12);
        QVERIFY2(metrics.contains(change), metrics.constData());

        // On the first day of the range: its plan, its rows in "next", no change ahead.
        rig.clock.current = QDateTime(QDate(2027, 5, 1), QTime(7, 0));
        const QJsonObject today = status.status();
        plan = today.value(QStringLiteral("plan")).toObject();
        QCOMPARE(plan.value(QStringLiteral("name")).toString(), rig.summer);
        QCOMPARE(plan.value(QStringLiteral("from")).toString(), QStringLiteral("range"));
        QCOMPARE(plan.value(QStringLiteral("next")).toObject().value(QStringLiteral("date")).toString(),
                 QStringLiteral("2027-10-01"));
        const QJsonArray rows = today.value(QStringLiteral("next")).toArray();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toObject().value(QStringLiteral("time")).toString(),
                 QStringLiteral("08:30:00"));
        metrics = metrics::render(rig.operations);
        QVERIFY2(metrics.contains("qcring_plan_in_force{plan=\"夏季\\\"作息\\\"\"} 1\n"),
                 metrics.constData());
    }

    void healthRaisesAPlanThatWouldNotRing()
    {
        Rig rig;
        QCOMPARE(rig.healthItem(QStringLiteral("plans")).level, Health::Level::Ok);
        // Monday 2027-05-03, within the week ahead, would ring no row of an empty plan.
        rig.timetable.replacePlans({{rig.summer, {}}});
        const Health::Item& silent = rig.healthItem(QStringLiteral("plans"));
        QCOMPARE(silent.level, Health::Level::Problem);
        QVERIFY2(silent.text.contains(QStringLiteral("2027-05-03")), qPrintable(silent.text));
        // A range that names a plan no longer there.
        rig.timetable.replacePlans({});
        const Health::Item& gone = rig.healthItem(QStringLiteral("plans"));
        QCOMPARE(gone.level, Health::Level::Problem);
        QVERIFY2(gone.text.contains(QStringLiteral("不存在")), qPrintable(gone.text));
        // Ranges that overlap, both of plans that exist: a warning.
        rig.timetable.replacePlans(
            {{rig.summer, {everyDay(QTime(8, 30))}}, {kSummer, {everyDay(QTime(9, 0))}}});
        rig.calendar.replacePlanDates({{QDate(2027, 5, 1), QDate(2027, 9, 30), rig.summer, {}},
                                       {QDate(2027, 9, 1), QDate(2027, 10, 31), kSummer, {}}});
        const Health::Item& overlap = rig.healthItem(QStringLiteral("plans"));
        QCOMPARE(overlap.level, Health::Level::Warning);
        QVERIFY2(overlap.text.contains(QStringLiteral("重叠")), qPrintable(overlap.text));
    }
};

QTEST_GUILESS_MAIN(TestPlanStatus)
#include "tst_plan_status.moc"
