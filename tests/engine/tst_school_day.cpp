#include "SchoolYear.h"
#include "TestSupport.h"

#include <QFile>
#include <QTest>
#include <clocale>

// The starter set as the build stages it (its sys.mdb and bells), through a Monday of school
// on the real schedule, recorder and health (see runSchoolDay): every row rings. A row that
// cannot ring (an action put back with nothing to act on, a bell whose file is gone) fails
// only for a cause that health named before the row was due, and its record says that cause,
// not that nothing was heard.
class TestSchoolDay : public QObject
{
    Q_OBJECT
    const QString m_starter = QStringLiteral(QCRING_STAGE_DIR);
    const QDate m_monday{2026, 9, 7};

private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void everyRowRingsOrFailsOnlyAsHealthSaidBefore_data()
    {
        QTest::addColumn<QString>("change"); // a row added with this action, "gone": a bell removed
        QTest::addColumn<QTime>("failing");  // the row that cannot ring; invalid: none
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("named");    // what health says of it beforehand
        QTest::addColumn<QString>("recorded"); // why its record says it failed
        QTest::addRow("the starter set as built")
            << QString() << QTime() << QString() << QString() << QString();
        QTest::addRow("a 放音乐 row and an empty music list") << "放音乐" << QTime(9, 35) << "放音乐"
                                                              << "音乐列表是空的"
                                                              << "music list empty";
        QTest::addRow("a 天气预报 row and no city") << "天气预报" << QTime(12, 0) << "天气预报"
                                                    << "没有设置天气预报城市"
                                                    << "no weather city";
        QTest::addRow("a 播电台 row and no station") << "播电台" << QTime(13, 0) << "播电台"
                                                     << "没有电台"
                                                     << "no station";
        QTest::addRow("a bell whose file is gone") << "gone" << QTime(16, 30) << "放学"
                                                   << "文件不存在"
                                                   << "file missing: 放学.mp3";
    }
    void everyRowRingsOrFailsOnlyAsHealthSaidBefore()
    {
        QFETCH(QString, change);
        QFETCH(QTime, failing);
        QFETCH(QString, action);
        QFETCH(QString, named);
        QFETCH(QString, recorded);
        QVERIFY2(QFile::exists(m_starter + QStringLiteral("/sys.mdb")), qPrintable(m_starter));
        const QVector<SchoolDayRow> rows = runSchoolDay(m_starter, m_monday, [&](CoreRig& rig) {
            if (change == QLatin1String("gone"))
                QVERIFY(QFile::remove(rig.folder.file(QStringLiteral("铃声/放学.mp3"))));
            else if (!change.isEmpty())
                rig.folder.addRawTimetableRow(failing.toString(QStringLiteral("HH:mm:ss")), change);
        });
        QVERIFY(rows.size() >= 10); // a school day's bells
        int failed = 0;
        for (const SchoolDayRow& row : rows) {
            const QString which = row.time.toString(QStringLiteral("HH:mm")) + ' ' + row.action;
            QVERIFY2(row.record, qPrintable(which));
            if (row.time == failing) {
                ++failed;
                QCOMPARE(row.record->outcome, BellRecord::Outcome::Failed);
                QCOMPARE(row.record->noSound, recorded);
                QVERIFY2(row.healthBefore.contains(QStringLiteral("%1：%2").arg(which, named)),
                         qPrintable(row.healthBefore));
                continue;
            }
            QVERIFY2(row.record->outcome == BellRecord::Outcome::Rang ||
                         (row.record->outcome == BellRecord::Outcome::RangLate && row.record->latenessMs),
                     qPrintable(which + ": " + BellRecord::outcomeText(row.record->outcome) + ' ' +
                                row.record->noSound));
            QVERIFY2(!row.healthBefore.contains(which + QStringLiteral("：")), qPrintable(row.healthBefore));
        }
        QCOMPARE(failed, failing.isValid() ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestSchoolDay)
#include "tst_school_day.moc"
