#include "platform/LogBudget.h"
#include "platform/LogFile.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <unistd.h>

Q_DECLARE_METATYPE(LogVoice)

Q_LOGGING_CATEGORY(lcTest, "qcring.test")
Q_LOGGING_CATEGORY(lcFlood, "qcring.flood")
Q_LOGGING_CATEGORY(lcBells, "qcring.bells")
Q_LOGGING_CATEGORY(lcLong, "qcring.long")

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

    // Long lines cost their bytes: a bucket flooding with lines of the longest length for an
    // hour writes its burst and a minute's bytes a minute, not a minute's lines of them.
    void theBudgetCountsBytes_data()
    {
        QTest::addColumn<LogVoice>("voice");
        QTest::addRow("a category") << LogVoice();
        QTest::addRow("a peer") << LogVoice::of("remote 10.0.0.7");
    }
    void theBudgetCountsBytes()
    {
        QFETCH(LogVoice, voice);
        LogBudget budget;
        qint64 bytes = 0;
        qint64 lines = 0;
        for (qint64 at = 0; at < 3600 * 1000; at += 100) {
            if (budget.take("qcring.net", at, false, voice, kMaxLogLineBytes).write) {
                bytes += kMaxLogLineBytes;
                ++lines;
            }
        }
        // Each quiet spell ends with a minute's bytes back; its last line may overspend by one.
        QVERIFY2(bytes <= LogBudget::kBurstBytes + 60 * (LogBudget::kBytesPerMinute + kMaxLogLineBytes),
                 qPrintable(QString::number(bytes)));
        QVERIFY2(bytes >= 59 * LogBudget::kBytesPerMinute, qPrintable(QString::number(bytes)));
        // Short lines still have their kPerMinute lines a minute.
        LogBudget shortLines;
        int written = 0;
        for (int i = 0; i < LogBudget::kBurst + 100; ++i)
            written += shortLines.take("qcring.net", 0, false, voice, 100).write;
        QCOMPARE(written, LogBudget::kBurst);
        QVERIFY(lines < LogBudget::kBurst + 60 * LogBudget::kPerMinute);
    }

    // 100 MB of messages in 1 MB lines, whoever writes them: the file stays under its cap
    // and is not rotated (the line before the flood is still in it), and stderr (the journal)
    // gets exactly what the file gets.
    void aFloodOfLongLinesKeepsTheFirstLine_data()
    {
        QTest::addColumn<LogVoice>("voice");
        QTest::addColumn<bool>("critical");
        QTest::addRow("a category") << LogVoice() << false;
        QTest::addRow("a peer") << LogVoice::of("remote 10.0.0.9") << false;
        QTest::addRow("the desktop") << LogVoice::local() << false;
        QTest::addRow("critical lines") << LogVoice() << true;
    }
    void aFloodOfLongLinesKeepsTheFirstLine()
    {
        QFETCH(LogVoice, voice);
        QFETCH(bool, critical);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qcring.log"));
        const QString journal = dir.filePath(QStringLiteral("stderr"));
        const qint64 cap = 1024 * 1024;
        std::fflush(stderr);
        const int savedStderr = ::dup(STDERR_FILENO);
        std::FILE* journalFile = std::fopen(qPrintable(journal), "w");
        QVERIFY(journalFile && savedStderr >= 0);
        ::dup2(::fileno(journalFile), STDERR_FILENO);
        installLogFile(path, cap, 3);
        qCWarning(lcBells) << "the bell of 08:00 rang";
        const QString megabyte(1024 * 1024, u'x');
        for (int i = 0; i < 100; ++i) {
            const LogVoiceScope scope(voice);
            if (critical)
                qCCritical(lcLong).noquote() << megabyte;
            else
                qCWarning(lcLong).noquote() << megabyte;
        }
        qInstallMessageHandler(nullptr);
        std::fflush(stderr);
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
        std::fclose(journalFile);
        QVERIFY(!QFile::exists(path + ".1"));
        QVERIFY(QFileInfo(path).size() <= cap);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.left(text.indexOf('\n')).endsWith("qcring.bells: the bell of 08:00 rang"));
        QFile written(journal);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), text);
    }

    // Whose lines a flood hides: a peer's flood only that peer's, a category's flood only
    // that category's unnamed lines; a local caller's lines and critical lines always pass.
    void aFloodHidesOnlyItsOwnLines_data()
    {
        QTest::addColumn<LogVoice>("flooder");
        QTest::addColumn<int>("floodWritten");
        QTest::addColumn<LogVoice>("probe");
        QTest::addColumn<QByteArray>("probeCategory");
        QTest::addColumn<bool>("critical");
        QTest::addColumn<bool>("written");
        const LogVoice peer = LogVoice::of("remote 10.0.0.7");
        const LogVoice category;
        const QByteArray ops = "qcring.operations";
        QTest::addRow("a peer: the desktop's operation")
            << peer << LogBudget::kBurst << LogVoice::local() << ops << false << true;
        QTest::addRow("a peer: another peer's")
            << peer << LogBudget::kBurst << LogVoice::of("remote 10.0.0.8") << ops << false << true;
        QTest::addRow("a peer: a web console at the same address")
            << peer << LogBudget::kBurst << LogVoice::of("web 10.0.0.7") << ops << false << true;
        QTest::addRow("a peer: its category's other lines")
            << peer << LogBudget::kBurst << category << ops << false << true;
        QTest::addRow("a peer: its own next line")
            << peer << LogBudget::kBurst << peer << ops << false << false;
        QTest::addRow("a peer: its own line in another category")
            << peer << LogBudget::kBurst << peer << QByteArray("qcring.net") << false << false;
        QTest::addRow("a peer: its own critical line")
            << peer << LogBudget::kBurst << peer << ops << true << true;
        QTest::addRow("a category: a peer's line in it")
            << category << LogBudget::kBurst << peer << ops << false << true;
        QTest::addRow("a category: a local line in it")
            << category << LogBudget::kBurst << LogVoice::local() << ops << false << true;
        QTest::addRow("a category: its next line")
            << category << LogBudget::kBurst << category << ops << false << false;
        // The desktop's lines are never left out, and spend nobody's budget.
        QTest::addRow("the desktop: its own next line")
            << LogVoice::local() << LogBudget::kBurst + 500 << LogVoice::local() << ops << false << true;
        QTest::addRow("the desktop: the category's lines")
            << LogVoice::local() << LogBudget::kBurst + 500 << category << ops << false << true;
    }
    void aFloodHidesOnlyItsOwnLines()
    {
        QFETCH(LogVoice, flooder);
        QFETCH(int, floodWritten);
        QFETCH(LogVoice, probe);
        QFETCH(QByteArray, probeCategory);
        QFETCH(bool, critical);
        QFETCH(bool, written);
        LogBudget budget;
        int floodLines = 0;
        for (int i = 0; i < LogBudget::kBurst + 500; ++i)
            floodLines += budget.take("qcring.operations", 1000, false, flooder).write;
        QCOMPARE(floodLines, floodWritten);
        const LogBudget::Verdict verdict = budget.take(probeCategory, 1000, critical, probe);
        QCOMPARE(verdict.write, written);
        // What the probe's bucket left out is told before its line: the flood's own 500 when it
        // is the flooder's.
        const bool sameBucket = probe.kind == flooder.kind && probe.peer == flooder.peer &&
                                probe.kind != LogVoice::Kind::Local &&
                                (probe.kind == LogVoice::Kind::Peer || probeCategory == "qcring.operations");
        QCOMPARE(verdict.leftOutBefore, written && sameBucket ? 500 : 0);
        QCOMPARE(verdict.leftOutOf, written && sameBucket ? probe.peer : QByteArray());
    }

    // Peers beyond the table: a refilled bucket gives way to a new peer and hands over its
    // count; while every bucket still pays for a flood, further peers share one.
    void peersBeyondTheTableShareOneBucket()
    {
        const auto peer = [](int i) { return LogVoice::of("remote 10.0.1." + QByteArray::number(i)); };
        const auto flood = [](LogBudget& budget, const LogVoice& voice, qint64 at) {
            int written = 0;
            for (int i = 0; i < LogBudget::kBurst + 10; ++i)
                written += budget.take("qcring.operations", at, false, voice).write;
            return written;
        };
        LogBudget budget;
        for (int i = 0; i < LogBudget::kPeers; ++i)
            QCOMPARE(flood(budget, peer(i), 0), LogBudget::kBurst);
        // All of them in debt: two more peers share one bucket.
        QCOMPARE(flood(budget, peer(1000), 0), LogBudget::kBurst);
        QVERIFY(!budget.take("qcring.operations", 0, false, peer(1001)).write);
        const LogBudget::Verdict shared = budget.take("qcring.operations", 0, true, peer(1001));
        QCOMPARE(shared.leftOutBefore, 11);
        QCOMPARE(shared.leftOutOf, QByteArray(LogBudget::kOtherPeers));
        // A table's peer still has its own.
        const LogBudget::Verdict own = budget.take("qcring.operations", 0, true, peer(5));
        QCOMPARE(own.leftOutBefore, 10);
        QCOMPARE(own.leftOutOf, QByteArray("remote 10.0.1.5"));

        // Once a bucket has refilled (kBurst lines at kPerMinute), a new peer takes its place,
        // and the lines its peer left out are told with the new peer's first line.
        LogBudget table;
        for (int i = 0; i < LogBudget::kPeers; ++i)
            flood(table, peer(i), 0);
        const qint64 refilled = 60000LL * LogBudget::kBurst / LogBudget::kPerMinute;
        QCOMPARE(flood(table, peer(2000), refilled - 1000), LogBudget::kBurst);
        QCOMPARE(table.take("qcring.operations", refilled - 1000, true, peer(2002)).leftOutOf,
                 QByteArray(LogBudget::kOtherPeers));
        const LogBudget::Verdict first = table.take("qcring.operations", refilled + 1000, false, peer(2001));
        QVERIFY(first.write);
        QCOMPARE(first.leftOutBefore, 0);
        QVERIFY2(first.settledPeer.startsWith("remote 10.0.1.") && first.settledPeer.size() <= 17,
                 first.settledPeer.constData());
        QCOMPARE(first.settledLeftOut, 10);
        QCOMPARE(flood(table, peer(2001), refilled + 1000), LogBudget::kBurst - 1);
    }

    // A message of any length makes a line of at most kMaxLogLineBytes, cut between
    // characters and saying so.
    void aLongMessageIsCut_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("cut");
        QTest::addRow("short") << QStringLiteral("volume 50") << false;
        QTest::addRow("ASCII, far too long") << QString(100000, u'x') << true;
        QTest::addRow("Chinese, far too long") << QString(10000, QChar(0x94C3)) << true;
        QTest::addRow("emoji, far too long") << QString::fromUtf8("🔔").repeated(3000) << true;
        QTest::addRow("control characters grow as escapes") << QString(1000, QChar(0x1b)) << true;
    }
    void aLongMessageIsCut()
    {
        QFETCH(QString, message);
        QFETCH(bool, cut);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qcring.log"));
        installLogFile(path);
        qCWarning(lcTest).noquote() << message;
        qInstallMessageHandler(nullptr);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray line = file.readAll();
        QCOMPARE(line.count('\n'), 1);
        QVERIFY(line.size() <= kMaxLogLineBytes);
        const QString text = QString::fromUtf8(line);
        QVERIFY(!text.contains(QChar::ReplacementCharacter));
        QCOMPARE(text.contains(QStringLiteral(" bytes in all]\n")), cut);
        if (cut)
            QVERIFY(line.size() >= kMaxLogLineBytes - 4); // cut at the limit, not before
        else
            QVERIFY(text.endsWith(message + '\n'));
        const std::optional<LogLine> parsed = parseLogLine(text.chopped(1));
        QVERIFY(parsed);
        QCOMPARE(parsed->category, QStringLiteral("qcring.test"));
    }

    // Through the real handler: a peer's flood of operations, then another peer's, the
    // desktop's and a category's lines: all of them are in the log, the flood's lines are
    // bounded, and the count of what it left out names the peer.
    void aPeerFloodHidesNoOneElse()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qcring.log"));
        installLogFile(path, 256 * 1024, 1);
        qCWarning(lcBells) << "the bell of 08:00 rang";
        for (int i = 0; i < 10000; ++i) {
            const LogVoiceScope voice(LogVoice::of("remote 10.0.0.7"));
            qCWarning(lcFlood).noquote() << "remote 10.0.0.7 asked: volume" << i % 2 * 10;
        }
        {
            const LogVoiceScope voice(LogVoice::of("web 10.0.0.8"));
            qCWarning(lcFlood).noquote() << "web 10.0.0.8 asked: reboot";
        }
        {
            const LogVoiceScope voice(LogVoice::local());
            qCWarning(lcFlood).noquote() << "desktop asked: timetable off";
        }
        qCWarning(lcFlood).noquote() << "a line of the category";
        {
            // Critical: written at once, after the count of what the peer's flood left out.
            const LogVoiceScope voice(LogVoice::of("remote 10.0.0.7"));
            qCCritical(lcFlood).noquote() << "remote 10.0.0.7 asked: reboot";
        }
        qInstallMessageHandler(nullptr);
        QVERIFY(!QFile::exists(path + ".1"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("the bell of 08:00 rang"));
        QVERIFY(text.contains("web 10.0.0.8 asked: reboot"));
        QVERIFY(text.contains("desktop asked: timetable off"));
        QVERIFY(text.contains("a line of the category"));
        // Every line of the flood is written or counted (the budget refills as the flood takes
        // its time, so how many of each depends on the machine's pace).
        const qsizetype written = text.count("remote 10.0.0.7 asked: volume");
        QVERIFY(written >= LogBudget::kBurst && written <= LogBudget::kBurst + LogBudget::kPerMinute);
        static const QRegularExpression count(QStringLiteral(
            "qcring.flood: remote 10.0.0.7: (\\d+) lines left out: more than 120 lines or 16 KB a minute\n"));
        qsizetype leftOut = 0;
        for (const QRegularExpressionMatch& m : count.globalMatch(QString::fromUtf8(text)))
            leftOut += m.captured(1).toLongLong();
        QCOMPARE(written + leftOut, 10000);
        QVERIFY(text.endsWith("qcring.flood: remote 10.0.0.7 asked: reboot\n"));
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
