#include "SchoolYear.h"

#include <QTest>
#include <clocale>

// A whole school year through the real engine on a fake clock: every row rings once, at its
// second, with its switch-on, whatever the clock and the UI thread do.
class TestSchoolYear : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void everyRowRingsOnceWithItsSwitchOn()
    {
        const SchoolYearCounts c = runSchoolYear();
        qInfo("school year: %d firings of %d expected, %d switch-ons, %d seconds handled, %lld ms", c.firings,
              c.expectedFirings, c.switchOns, c.handledSeconds, c.elapsedMs);
        QVERIFY2(c.expectedFirings >= 10000, qPrintable(QString::number(c.expectedFirings)));
        QVERIFY(c.stepsBack > 0 && c.stepsForward > 0 && c.stalls > 0 && c.jumps > 0 && c.overrides > 0 &&
                c.remoteCommands > 0);
        QCOMPARE(c.missed, 0);
        QCOMPARE(c.doubled, 0);
        QCOMPARE(c.unexpected, 0);
        QCOMPARE(c.switchOnsWithoutBell, 0);
        QCOMPARE(c.bellsWithoutSwitchOn, 0);
        QCOMPARE(c.firings, c.expectedFirings);
    }
};

QTEST_GUILESS_MAIN(TestSchoolYear)
#include "tst_school_year.moc"
