#include "SchoolYear.h"

#include <QTest>
#include <clocale>

// A term of the school year through the real engine on a fake clock (see SchoolYear.h): every
// row rings once, at its second or caught up within a minute, with its switch-on; every bell
// is heard for its length and its tail; every switch-on gets its switch-off - whatever the
// clock, the UI thread and restarts do. The run is shared by the checks; bench_school_year
// runs the whole year.
class TestSchoolYear : public QObject
{
    Q_OBJECT
    // Two months: about 1,800 rows and 58,000 handled seconds, within the test's time limit
    // on a busy machine (each bell is loaded and first heard by mpv in real time).
    const SchoolYearRun m_run{QDate(2026, 9, 1), 61};
    SchoolYearCounts c;

private slots:
    void initTestCase()
    {
        std::setlocale(LC_NUMERIC, "C");
        c = runSchoolYear(m_run);
        qInfo("school term: %d firings of %d expected (%d passed over, %d late: p50 %d s, max %d s), %d "
              "switch-ons, %d seconds handled, %d restarts, %d bell lengths never reported by mpv, %lld ms",
              c.firings, c.expectedFirings, c.passedOver, c.lateFirings, c.lateP50, c.lateMax, c.switchOns,
              c.handledSeconds, c.restarts, c.lengthsNotReported, c.elapsedMs);
        qInfo(
            "clock faults: %d (%d boots 8 h ahead, %d marks 2 h ahead); %d rows passed over by a clock that "
            "was ahead rang once it was set back",
            c.clockFaults, c.bootsAhead, c.marksAhead, c.rungAfterPassedOver);
    }

    void theTermWentThroughEveryFault()
    {
        QVERIFY2(c.expectedFirings >= 28 * m_run.days, qPrintable(QString::number(c.expectedFirings)));
        QVERIFY(c.stepsBack > 0 && c.stepsForward > 0 && c.stalls > 0 && c.jumps > 0 && c.overrides > 0 &&
                c.remoteCommands > 0);
        QVERIFY(c.stepsBackMidnight > 0 && c.jumpsInLead > 0 && c.jumpsPastLead > 0 && c.longStalls > 0 &&
                c.restarts > 0);
        QVERIFY(c.passedOver > 0 && c.lateFirings > 0);
        QVERIFY(c.bootsAhead > 0 && c.marksAhead > 0 && c.clockFaults == c.bootsAhead + c.marksAhead);
        QVERIFY(c.rungAfterPassedOver > 0);
    }

    // Also after a clock fault: the rows from the correction on ring by the clock, a row
    // that rang on the wrong clock not again.
    void everyRowRingsOnceAtItsSecondOrCaughtUp()
    {
        QCOMPARE(c.firings, c.expectedFirings);
        QVERIFY2(c.lateMax <= 60, qPrintable(QString::number(c.lateMax)));
    }

    // Every row fired is on record once, a record of a process killed before its sound was
    // known too; every bell's record says how late it was heard, which on the fake clock is
    // how late it fired; every row the rules leave silent (a forward step, a stall or a
    // restart passed over it) is on record as missed.
    void everyRowIsOnRecord()
    {
        qInfo("records: %d of rows fired (%d bells, %d heard as late as fired), %d of rows missed",
              c.firingRecords, c.bellRecords, c.bellRecordsLateAsFired, c.missedRecords);
        QCOMPARE(c.firingRecords, c.firings);
        QVERIFY(c.bellRecords > c.firings / 2);
        QCOMPARE(c.bellRecordsLateAsFired, c.bellRecords);
        QCOMPARE(c.missedRecords, c.passedOver);
    }

    // The term crosses 10-01, where 冬季作息 takes over from 默认: each date rang its own plan's
    // rows (a row of another plan is at a time the expectation has no row: unexpected, and
    // the date's row missed), and the rows fired and their records name it.
    void eachDateRingsThePlanOfItsDate()
    {
        qInfo("plans: %d firings of 默认, %d of 冬季作息", c.firingsByPlan.value(QStringLiteral("默认")),
              c.firingsByPlan.value(QStringLiteral("冬季作息")));
        QVERIFY(c.firingsByPlan.value(QStringLiteral("默认")) > 0);
        QVERIFY(c.firingsByPlan.value(QStringLiteral("冬季作息")) > 0);
        QCOMPARE(c.firingsByPlan.value(QStringLiteral("默认")) +
                     c.firingsByPlan.value(QStringLiteral("冬季作息")),
                 c.firings);
    }

    void nothingAListenerWouldNotice_data()
    {
        QTest::addColumn<int>("count");
        QTest::addRow("rows missed") << c.missed;
        QTest::addRow("rows rung twice on their date") << c.doubled;
        QTest::addRow("rows rung that should not have") << c.unexpected;
        QTest::addRow("bells rung with the amplifier off") << c.bellsWithoutSwitchOn;
        QTest::addRow("bells cut short") << c.bellsCutShort;
        QTest::addRow("switch-ons for no row") << c.switchOnsWithoutBell;
        QTest::addRow("switch-ons without a switch-off") << c.switchOnsWithoutSwitchOff;
        QTest::addRow("amplifier on idle too long") << c.idleTooLong;
        QTest::addRow("starts that left the amplifier as it was") << c.startsWithoutSwitchOff;
        QTest::addRow("rows fired from another plan than their date's") << c.firingsOfAnotherPlan;
        QTest::addRow("records naming another plan than their date's") << c.recordsNamingAnotherPlan;
    }

    void nothingAListenerWouldNotice()
    {
        QFETCH(int, count);
        QCOMPARE(count, 0);
    }
};

QTEST_GUILESS_MAIN(TestSchoolYear)
#include "tst_school_year.moc"
