#include "platform/LogBudget.h"
#include "platform/LogFile.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

Q_LOGGING_CATEGORY(lcTest, "qcring.test")
Q_LOGGING_CATEGORY(lcFlood, "qcring.flood")
Q_LOGGING_CATEGORY(lcBells, "qcring.bells")

class TestLogFile : public QObject
{
    Q_OBJECT
private slots:
    void theFileIsCappedAndRotated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qcring.log"));
        installLogFile(path, 2000, 2);
        for (int i = 0; i < 200; ++i)
            qCWarning(lcTest) << "line" << i << QString(20, QChar(0x94C3));
        qInstallMessageHandler(nullptr);
        QVERIFY(QFileInfo(path).size() <= 2000);
        QVERIFY(QFile::exists(path + ".1"));
        QVERIFY(QFile::exists(path + ".2"));
        QVERIFY(!QFile::exists(path + ".3"));
        QFile last(path);
        QVERIFY(last.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(last.readAll());
        QVERIFY(text.contains(QStringLiteral("qcring.test: line 199 \"铃")));
        QVERIFY(text.contains(QStringLiteral(" warning ")));
    }

    // Texts from outside (a calendar note, a station address, a request) reach the log
    // as they are: whatever they hold, one message stays one line.
    void aMessageIsOneLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");
        QTest::addRow("a forged line")
            << QStringLiteral("note 校庆\n2026-01-01 00:00:00.000 info qcring.net: web: forged")
            << QStringLiteral("note 校庆\\n2026-01-01 00:00:00.000 info qcring.net: web: forged");
        QTest::addRow("CR LF") << QStringLiteral("a\r\nb") << QStringLiteral("a\\r\\nb");
        QTest::addRow("a tab stays") << QStringLiteral("a\tb") << QStringLiteral("a\tb");
        QTest::addRow("a terminal escape") << QStringLiteral("\x1b[2Jx") << QStringLiteral("\\x1b[2Jx");
        QTest::addRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b")
                             << QStringLiteral("a\\x00b");
        QTest::addRow("DEL and a vertical tab")
            << QStringLiteral("a\x7f\vb") << QStringLiteral("a\\x7f\\x0bb");
        QTest::addRow("a backslash stays") << QStringLiteral("C:\\x") << QStringLiteral("C:\\x");
    }
    void aMessageIsOneLine()
    {
        QFETCH(QString, message);
        QFETCH(QString, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qcring.log"));
        installLogFile(path);
        qCWarning(lcTest).noquote() << message;
        qInstallMessageHandler(nullptr);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QCOMPARE(text.count('\n'), 1);
        QVERIFY2(text.endsWith(QStringLiteral(" warning qcring.test: ") + written + '\n'), qPrintable(text));
    }

    // A category's lines: a burst at once, then its lasting rate; what is left out is
    // counted and reported before its next line; other categories and critical lines pass.
    void theBudgetBoundsEachCategory()
    {
        LogBudget budget;
        const QByteArray net = "qcring.net";
        int written = 0;
        for (int i = 0; i < LogBudget::kBurst + 500; ++i)
            written += budget.take(net, 1000).write;
        QCOMPARE(written, LogBudget::kBurst);
        QVERIFY(budget.take("qcring.schedule", 1000).write);
        const LogBudget::Verdict critical = budget.take(net, 1000, true);
        QVERIFY(critical.write);
        QCOMPARE(critical.leftOutBefore, 500);
        for (int i = 0; i < 100; ++i)
            QVERIFY(!budget.take(net, 1000).write);
        // Emptied, it stays quiet until a minute's lines are back; then the count of those
        // left out comes first, and a minute's lines.
        QVERIFY(!budget.take(net, 31000).write);
        const LogBudget::Verdict first = budget.take(net, 61000);
        QVERIFY(first.write);
        QCOMPARE(first.leftOutBefore, 101);
        written = 1;
        for (int i = 0; i < 1000; ++i)
            written += budget.take(net, 61000).write;
        QCOMPARE(written, LogBudget::kPerMinute);
        // A quiet hour fills the bucket to its burst, not beyond.
        written = 0;
        for (int i = 0; i < 10 * LogBudget::kBurst; ++i)
            written += budget.take(net, 3600000).write;
        QCOMPARE(written, LogBudget::kBurst);
        // Categories past the kept number share one bucket instead of growing the table.
        LogBudget many;
        for (int c = 0; c < 10 * LogBudget::kCategories; ++c)
            many.take("qcring.c" + QByteArray::number(c), 0);
        written = 0;
        for (int i = 0; i < 2 * LogBudget::kBurst; ++i)
            written += many.take("qcring.another", 0).write;
        QCOMPARE(written, 0);
    }

    // A flood of one category (a peer sending commands back to back) does not rotate the
    // log: the lines before it and another category's lines during it are kept.
    void aFloodKeepsTheLog()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qcring.log"));
        installLogFile(path, 256 * 1024, 1);
        qCWarning(lcBells) << "the bell of 08:00 rang";
        for (int i = 0; i < 100000; ++i) {
            qCWarning(lcFlood) << "remote: slot 0 message 19";
            if (i == 50000)
                qCWarning(lcBells) << "the bell of 08:45 rang";
        }
        qInstallMessageHandler(nullptr);
        QVERIFY(!QFile::exists(path + ".1"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("the bell of 08:00 rang"));
        QVERIFY(text.contains("the bell of 08:45 rang"));
        QVERIFY(text.count("message 19") <= LogBudget::kBurst + LogBudget::kPerMinute);
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
