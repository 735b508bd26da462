/*
 * Checks the translation of stored English words and sentences into the Chinese that users read,
 * and the lists offered to editors and the web page. The table-driven tests pair a literal input
 * with a literal result, so a change of wording in the vocabulary has to be repeated here. The
 * other tests walk the vocabulary's own tables and enumerations, which lets them catch an entry
 * that was added on one side alone. No state is shared between the tests, and they can run in any
 * order.
 */
#include "engine/Operations.h"
#include "model/Timetable.h"
#include "model/Vocabulary.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTest>
#include <set>

// The words both front-ends show for what records.db, emergency.json and the log store.
class TestVocabulary : public QObject
{
    Q_OBJECT

private slots:
    // The kind column picks the function under test, and the test body branches on its exact
    // spelling. Stored text is written out literally rather than built from the code's own
    // constants, because files already on disk hold these exact strings.
    void storedTextIsShownInWords_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // The name goes through "%s" so that a percent sign in it could not be read as a format.
        // The stored and shown texts are decoded as UTF-8 because both can hold Chinese; the kind
        // is plain ASCII.
        const auto row = [](const char* name, const char* kind, const char* stored, const char* shown) {
            QTest::addRow("%s", name)
                << QString::fromLatin1(kind) << QString::fromUtf8(stored) << QString::fromUtf8(shown);
        };
        row("rang", "outcome", "rang", "已响");
        row("late", "outcome", "late", "迟响");
        row("failed", "outcome", "failed", "未响");
        row("skipped", "outcome", "skipped", "跳过");
        row("missed", "outcome", "missed", "错过");
        row("answered", "amplifier", "answered", "已应答");
        row("unanswered", "amplifier", "unanswered", "无应答");
        row("no controller", "amplifier", "no controller", "无控制器");
        row("not switched", "amplifier", "not switched", "未开关");

        // The row number is a capture that moves into the middle of the Chinese sentence, while
        // the bare word in the next row has no number and needs a phrase of its own.
        row("a timetable row", "caller", "timetable row 12", "作息表第 12 行");
        row("the timetable", "caller", "timetable", "作息表");
        row("the desktop", "caller", "desktop", "本机");
        row("a web console", "caller", "web 127.0.0.1", "网页 127.0.0.1");
        row("a remote peer", "caller", "remote 10.0.0.7", "远程 10.0.0.7");
        row("the command line", "caller", "command line", "命令行");
        // A caller that no phrase matches is shown as stored, so a record with an unfamiliar
        // caller stays readable. The empty caller in the next row likewise stays empty.
        row("a caller of a later version", "caller", "tablet 10.0.0.9", "tablet 10.0.0.9");
        row("no caller", "caller", "", "");

        row("emergency", "reason", "emergency broadcast", "紧急广播或演练进行中");
        // This reason is already Chinese in the store, so it has to come through unchanged.
        row("holiday, stored in Chinese", "reason", "放假", "放假");
        row("stopped", "reason", "timetable stopped", "作息表已停止");
        row("arrangement", "reason", "weekday arrangement", "今天的安排不响这一行");
        row("file missing", "reason", "file missing: 上课.mp3", "文件不存在：上课.mp3");
        row("an empty music list", "reason", "music list empty", "音乐列表是空的");
        row("no station", "reason", "no station", "没有电台");
        row("no weather city", "reason", "no weather city", "没有设置天气预报城市");
        row("silence", "reason", "nothing heard within 15 s", "15 秒内没有声音");
        row("replaced", "reason", "replaced before it was heard", "响之前被新的播放替换");
        row("stopped early", "reason", "stopped before it was heard", "响之前被停止");
        row("unfinished", "reason", "unfinished: qcring ended before its sound was known",
            "出声之前程序已结束（关闭、断电或重启）");
        row("a row rings now", "reason", "a row rings now", "同时有一行在响");
        row("a minute ago", "reason", "more than a minute ago", "已过去一分钟以上");
        row("caught up", "reason", "a later row is caught up", "补响了更晚的一行");
        row("null output", "reason", "no audio output: it played on the null device",
            "没有音频输出（声卡打不开，声音没有送到喇叭）");
        row("output lost", "reason", "audio output lost after 2.5 s", "放了 2.5 秒后音频输出中断");
        // Two captures in one sentence: 1.0 is the time played and 3.0 the expected length, and
        // swapping them would still give a plausible sentence.
        row("file short", "reason", "file ended after 1.0 s of 3.0 s",
            "文件只放了 1.0 秒（应有 3.0 秒），文件可能不完整");
        row("broke off", "reason", "playback broke off after 0.4 s: demuxer error",
            "放了 0.4 秒后播放中断：demuxer error");
        // A clock sentence is a prefix with a second reason after the colon. That second part is
        // translated by itself, giving the same words as the "a minute ago" row.
        row("a clock set back, then why", "reason", "clock set back by 90 s: more than a minute ago",
            "时钟被调回 90 秒：已过去一分钟以上");
        row("a clock ahead, then why", "reason", "clock fault, the schedule mark 40 s ahead: a row rings now",
            "时钟有误（上次检查的时间比现在晚 40 秒）：同时有一行在响");
        // The known prefix is translated even though its tail is unknown, and the tail is kept as
        // stored.
        row("a cause before a reason of a later version", "reason", "clock set back by 5 s: solar flare",
            "时钟被调回 5 秒：solar flare");
        // The file name contains text that looks like QString::arg markers. Filling captures in by
        // chained arg calls could replace the %1 or %2 inside the name, so this row requires
        // captured text to be inserted literally.
        row("a capture that looks like a placeholder", "reason", "file missing: %2 %1.mp3",
            "文件不存在：%2 %1.mp3");
        row("a reason of a later version", "reason", "amplifier on fire", "amplifier on fire");
        // A pattern that matched anywhere in the text would find "timetable stopped" after the x
        // and translate part of the sentence.
        row("not anchored: a sentence that only ends like one", "reason", "xtimetable stopped",
            "xtimetable stopped");
    }
    void storedTextIsShownInWords()
    {
        QFETCH(QString, kind);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        if (kind == QLatin1String("outcome")) {
            // Outcomes and amplifier answers take a detour through the enumeration, so these rows
            // also prove that the stored word can be parsed. QVERIFY leaves the function on
            // failure, which keeps the empty optional from being dereferenced below.
            const std::optional<BellRecord::Outcome> outcome = BellRecord::outcomeFrom(stored);
            QVERIFY(outcome);
            QCOMPARE(vocabulary::outcome(*outcome), shown);
        } else if (kind == QLatin1String("amplifier")) {
            const std::optional<BellRecord::Amplifier> answer = BellRecord::amplifierFrom(stored);
            QVERIFY(answer);
            QCOMPARE(vocabulary::amplifier(*answer), shown);
        } else if (kind == QLatin1String("caller")) {
            QCOMPARE(vocabulary::caller(stored), shown);
        } else {
            // Whatever is not one of the three kinds above is treated as a reason, including a
            // misspelt kind in a data row.
            QCOMPARE(vocabulary::reason(stored), shown);
        }
    }

    // Each stored word has its own Chinese word, none left out: the page receives these lists
    // and looks a record's word up in them.
    // The page compiles every pattern as a JavaScript RegExp in Unicode mode, which refuses
    // an escape of anything but a syntax character or a class ("\\ " for a space).
    void everyPatternIsOneThePageCanCompile()
    {
        static const QString allowedAfterBackslash = QStringLiteral("dDsSwWbB^$\\.*+?()[]{}|/-");
        for (const QVector<vocabulary::Phrase>* table : {&vocabulary::callers(), &vocabulary::reasons()})
            for (const vocabulary::Phrase& phrase : *table) {
                // Qt compiles the pattern with PCRE, which accepts some escapes that JavaScript
                // refuses in Unicode mode. Hence the separate scan of the backslashes below.
                QVERIFY2(QRegularExpression(phrase.pattern).isValid(), qPrintable(phrase.pattern));
                // Stopping one short of the end keeps at(i + 1) in range. A lone backslash at the
                // very end is already refused by the validity check above.
                for (qsizetype i = 0; i + 1 < phrase.pattern.size(); ++i)
                    if (phrase.pattern.at(i) == QLatin1Char('\\')) {
                        QVERIFY2(allowedAfterBackslash.contains(phrase.pattern.at(i + 1)),
                                 qPrintable(phrase.pattern));
                        // Skips the escaped character, so an escaped backslash is taken as one
                        // pair. For two backslashes followed by a space, the second would
                        // otherwise seem to escape the space and the pattern would be refused.
                        ++i;
                    }
            }
    }

    // Both loops count from 0 to a named last enumerator, so they rely on values without gaps and
    // on Missed and NoController staying last. An enumerator added behind them needs a new bound
    // here. Collecting the words in a set makes two values with the same word show up as a size
    // smaller than the published list.
    void everyOutcomeAndAnswerHasItsOwnWord()
    {
        std::set<QString> outcomes;
        for (int i = 0; i <= int(BellRecord::Outcome::Missed); ++i) {
            const auto outcome = BellRecord::Outcome(i);
            const QString shown = vocabulary::outcome(outcome);
            // A word equal to the stored one would mean that the value has no translation.
            QVERIFY2(shown != BellRecord::outcomeText(outcome), qPrintable(shown));
            outcomes.insert(shown);
        }
        QCOMPARE(outcomes.size(), std::size_t(vocabulary::outcomes().size()));
        std::set<QString> answers;
        for (int i = 0; i <= int(BellRecord::Amplifier::NoController); ++i) {
            const auto answer = BellRecord::Amplifier(i);
            QVERIFY(vocabulary::amplifier(answer) != BellRecord::amplifierText(answer));
            answers.insert(vocabulary::amplifier(answer));
        }
        QCOMPARE(answers.size(), std::size_t(vocabulary::amplifierAnswers().size()));
    }

    // Whoever the operations name as the caller (the log's line, a record, emergency.json's
    // startedBy) is shown without an English word.
    void everyCallerTheOperationsNameIsInWords()
    {
        const QHostAddress peer(QStringLiteral("192.168.1.20"));
        // The peer's IPv4 address has digits and dots alone, so it passes this check; an IPv6
        // address with hexadecimal letters would not.
        const QRegularExpression english(QStringLiteral("[A-Za-z]"));
        for (const Caller& caller : {Caller::timetable(), Caller::desktop(), Caller::web(peer),
                                     Caller::remote(peer), Caller::commandLine()}) {
            const QString shown = vocabulary::caller(caller.text());
            QVERIFY2(!shown.contains(english), qPrintable(caller.text() + QStringLiteral(" -> ") + shown));
            // Callers without an address have no suffix to check. For the others the address must
            // survive translation, after a space.
            if (!caller.address.isNull())
                QVERIFY(shown.endsWith(QStringLiteral(" 192.168.1.20")));
        }
    }

    // The lists the editors offer are the ones the stores read back.
    void daysArrangementsAndActionsAreTheStoredOnes()
    {
        const QStringList days = vocabulary::weekdays();
        QCOMPARE(days.size(), weekdays::kCount);
        QCOMPARE(days.first(), QStringLiteral("日"));
        QCOMPARE(days.at(weekdays::index(Weekday::Monday)), QStringLiteral("一"));
        // The order differs from the weekday list: the holiday comes first, then Monday, and
        // Sunday is last, whereas weekdays() begins with Sunday. An index into one list therefore
        // cannot be used in the other.
        const QStringList arrangements = vocabulary::arrangements();
        QCOMPARE(arrangements.size(), 1 + weekdays::kCount);
        QCOMPARE(arrangements.first(), QStringLiteral("放假"));
        QCOMPARE(arrangements.at(1), QStringLiteral("按周一"));
        QCOMPARE(arrangements.last(), QStringLiteral("按周日"));
        for (const QString& text : arrangements) {
            const std::optional<Arrangement> parsed = Arrangement::parse(text);
            // A round trip: the offered text must parse, and the parsed value must print as the
            // same text, or an editor's choice would change when saved and loaded.
            QVERIFY2(parsed && parsed->text() == text, qPrintable(text));
        }
        QCOMPARE(vocabulary::actions(), rowActions::words());
        for (const QString& action : vocabulary::actions())
            QVERIFY(rowActions::isAllowed(action));
    }

    void dayTextSaysHowTodayRings_data()
    {
        QTest::addColumn<int>("weekday"); // -1: none
        QTest::addColumn<bool>("onCalendar");
        QTest::addColumn<int>("ringsAs"); // -1: 放假
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("text");
        const int none = -1;
        QTest::addRow("an ordinary Saturday")
            << int(Weekday::Saturday) << false << none << QString() << QStringLiteral("周六打铃");
        QTest::addRow("an ordinary Monday: not the make-up day's wording")
            << int(Weekday::Monday) << false << none << QString() << QStringLiteral("周一打铃");
        // With neither a weekday nor a calendar entry there is nothing to say yet, and the text is
        // empty.
        QTest::addRow("before the first second") << none << false << none << QString() << QString();
        QTest::addRow("放假 with a note") << none << true << none << QStringLiteral("国庆节")
                                          << QStringLiteral("今天放假：国庆节（不打铃）");
        QTest::addRow("放假 without a note")
            << none << true << none << QString() << QStringLiteral("今天放假（不打铃）");
        // Rings as a Monday like the ordinary Monday above, but the calendar entry selects the
        // "today rings as" wording and adds the note after a colon.
        QTest::addRow("make-up day") << int(Weekday::Monday) << true << int(Weekday::Monday)
                                     << QStringLiteral("春节调休上班")
                                     << QStringLiteral("今天按周一打铃：春节调休上班");
        QTest::addRow("make-up day without a note") << int(Weekday::Friday) << true << int(Weekday::Friday)
                                                    << QString() << QStringLiteral("今天按周五打铃");
    }
    void dayTextSaysHowTodayRings()
    {
        QFETCH(int, weekday);
        QFETCH(bool, onCalendar);
        QFETCH(int, ringsAs);
        QFETCH(QString, note);
        QFETCH(QString, text);
        // Turns the table's -1 into an empty optional, since a test column of int cannot hold
        // "none" itself.
        auto day = [](int value) {
            return value < 0 ? std::nullopt : std::optional<Weekday>(Weekday(value));
        };
        // Stays empty for rows that are not on the calendar, and their ringsAs and note are then
        // unused. The date is the same for every calendar row because no expected text contains
        // one.
        std::optional<CalendarDay> calendarDay;
        if (onCalendar)
            calendarDay = CalendarDay{QDate(2026, 10, 1), Arrangement{day(ringsAs)}, note};
        QCOMPARE(vocabulary::dayText(day(weekday), calendarDay), text);
    }
};

QTEST_GUILESS_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"
