/*
 * Turns the stored words of bell records, and the day's arrangement, into the Chinese text shown
 * to people. Fixed words are looked up by equality in a table of pairs; callers and reasons, which
 * carry numbers or names, go through anchored patterns whose captures are translated in turn by
 * the same table. Text that no entry knows comes back as stored, so an unfamiliar record is still
 * readable. The tables are constants built on first use, so no call has to come before another.
 */
#include "Vocabulary.h"

#include "model/Timetable.h"

#include <QRegularExpression>

namespace vocabulary {

namespace {

// Each capture of `match` in words, put in for its %N in `shown`, in one pass: a capture
// that holds "%2" stays as it is.
QString filledIn(const QString& shown, const QRegularExpressionMatch& match, const QVector<Phrase>& phrases)
{
    QString result;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const bool placeholder =
            shown.at(i) == QLatin1Char('%') && i + 1 < shown.size() && shown.at(i + 1).isDigit();
        if (!placeholder) {
            result += shown.at(i);
            continue;
        }
        // Steps onto the digit, and the loop's own increment then passes it. One digit is read, so
        // "%10" means capture 1 followed by "0".
        const int n = shown.at(++i).digitValue();
        // Calls back into inWords: in "clock set back by 90 s: file missing: a.mp3", "90" matches
        // nothing and stays, while the rest becomes "文件不存在：a.mp3". This ends because each capture
        // is shorter than the text it came from; a "%0" in a shown text would be the whole match
        // and recurse forever.
        result += inWords(match.captured(n), phrases);
    }
    return result;
}

// Builds a phrase without captures, so the text from rowActions::text must hold no "%" before a
// digit: it would be replaced by an empty capture.
Phrase unmetPhrase(rowActions::Unmet unmet)
{
    // The words are plain letters and spaces: no escaping, which the page's own regular
    // expressions (Unicode mode) would refuse for a space.
    return {QLatin1Char('^') + rowActions::recordWord(unmet) + QLatin1Char('$'), rowActions::text(unmet)};
}

} // namespace

const QVector<Word>& outcomes()
{
    using O = BellRecord::Outcome;
    // The stored side comes from the same outcomeText that outcome() compares with, so the two
    // cannot drift apart. A new outcome needs a line here, or its stored word is shown.
    static const QVector<Word> words{
        {BellRecord::outcomeText(O::Rang), QStringLiteral("已响")},
        {BellRecord::outcomeText(O::RangLate), QStringLiteral("迟响")},
        {BellRecord::outcomeText(O::Failed), QStringLiteral("未响")},
        {BellRecord::outcomeText(O::Skipped), QStringLiteral("跳过")},
        {BellRecord::outcomeText(O::Missed), QStringLiteral("错过")},
    };
    return words;
}

const QVector<Word>& amplifierAnswers()
{
    using A = BellRecord::Amplifier;
    static const QVector<Word> words{
        {BellRecord::amplifierText(A::Answered), QStringLiteral("已应答")},
        {BellRecord::amplifierText(A::Unanswered), QStringLiteral("无应答")},
        {BellRecord::amplifierText(A::NoController), QStringLiteral("无控制器")},
        {BellRecord::amplifierText(A::NotSwitched), QStringLiteral("未开关")},
    };
    return words;
}

const QVector<Phrase>& callers()
{
    // The anchors keep "timetable row 3" from matching the plain "timetable" entry, so these two
    // may stand in either order.
    static const QVector<Phrase> phrases{
        {QStringLiteral("^timetable row (\\d+)$"), QStringLiteral("作息表第 %1 行")},
        {QStringLiteral("^timetable$"), QStringLiteral("作息表")},
        {QStringLiteral("^desktop$"), QStringLiteral("本机")},
        {QStringLiteral("^web (.+)$"), QStringLiteral("网页 %1")},
        {QStringLiteral("^remote (.+)$"), QStringLiteral("远程 %1")},
        {QStringLiteral("^command line$"), QStringLiteral("命令行")},
    };
    return phrases;
}

const QVector<Phrase>& reasons()
{
    // Each %N needs a capture of that number in its pattern. The clock entries capture a whole
    // further reason last, which is looked up in this same table.
    static const QVector<Phrase> phrases{
        // What made the schedule look at seconds again, before why a row was passed over.
        {QStringLiteral("^clock fault, the schedule mark (\\d+) s ahead: (.+)$"),
         QStringLiteral("时钟有误（上次检查的时间比现在晚 %1 秒）：%2")},
        {QStringLiteral("^clock set back by (\\d+) s: (.+)$"), QStringLiteral("时钟被调回 %1 秒：%2")},
        {QStringLiteral("^file missing: (.+)$"), QStringLiteral("文件不存在：%1")},
        {QStringLiteral("^nothing heard within (\\d+) s$"), QStringLiteral("%1 秒内没有声音")},
        {QStringLiteral("^replaced before it was heard$"), QStringLiteral("响之前被新的播放替换")},
        {QStringLiteral("^stopped before it was heard$"), QStringLiteral("响之前被停止")},
        {QStringLiteral("^unfinished: qcring ended before its sound was known$"),
         QStringLiteral("出声之前程序已结束（关闭、断电或重启）")},
        {QStringLiteral("^timetable stopped$"), QStringLiteral("作息表已停止")},
        {QStringLiteral("^weekday arrangement$"), QStringLiteral("今天的安排不响这一行")},
        {QStringLiteral("^emergency broadcast$"), QStringLiteral("紧急广播或演练进行中")},
        {QStringLiteral("^a row rings now$"), QStringLiteral("同时有一行在响")},
        {QStringLiteral("^more than a minute ago$"), QStringLiteral("已过去一分钟以上")},
        {QStringLiteral("^a later row is caught up$"), QStringLiteral("补响了更晚的一行")},
        {QStringLiteral("^no audio output: it played on the null device$"),
         QStringLiteral("没有音频输出（声卡打不开，声音没有送到喇叭）")},
        {QStringLiteral("^audio output lost after ([0-9.]+) s$"), QStringLiteral("放了 %1 秒后音频输出中断")},
        {QStringLiteral("^file ended after ([0-9.]+) s of ([0-9.]+) s$"),
         QStringLiteral("文件只放了 %1 秒（应有 %2 秒），文件可能不完整")},
        {QStringLiteral("^playback broke off after ([0-9.]+) s: (.+)$"),
         QStringLiteral("放了 %1 秒后播放中断：%2")},
        // An action row with nothing to act on: the words health and the editors use.
        unmetPhrase(rowActions::Unmet::EmptyMusicList),
        unmetPhrase(rowActions::Unmet::NoStation),
        unmetPhrase(rowActions::Unmet::NoWeatherCity),
    };
    return phrases;
}

QString outcome(BellRecord::Outcome outcome)
{
    const QString stored = BellRecord::outcomeText(outcome);
    for (const Word& word : outcomes())
        if (word.stored == stored)
            return word.shown;
    return stored;
}

QString amplifier(BellRecord::Amplifier amplifier)
{
    const QString stored = BellRecord::amplifierText(amplifier);
    for (const Word& word : amplifierAnswers())
        if (word.stored == stored)
            return word.shown;
    return stored;
}

// The first matching phrase wins, so a broader pattern added above a narrower one would hide it.
QString inWords(const QString& stored, const QVector<Phrase>& phrases)
{
    for (const Phrase& phrase : phrases) {
        const QRegularExpressionMatch match = QRegularExpression(phrase.pattern).match(stored);
        if (match.hasMatch())
            return filledIn(phrase.shown, match, phrases);
    }
    return stored;
}

QString caller(const QString& stored)
{
    return inWords(stored, callers());
}

QString reason(const QString& stored)
{
    return inWords(stored, reasons());
}

// In the order of the Weekday values, so an index here is a Weekday; arrangements() runs Monday
// first instead. The leading :: is needed because this function hides the namespace of the same
// name.
QStringList weekdays()
{
    QStringList characters;
    for (int i = 0; i < ::weekdays::kCount; ++i)
        characters << ::weekdays::character(static_cast<Weekday>(i));
    return characters;
}

// The default arrangement comes first, so the weekday at Monday-first position p is at index p +
// 1.
QStringList arrangements()
{
    QStringList texts{Arrangement{}.text()};
    for (int position = 0; position < ::weekdays::kCount; ++position)
        texts << Arrangement{::weekdays::mondayFirst(position)}.text();
    return texts;
}

QStringList actions()
{
    return rowActions::words();
}

// A calendar entry overrides the weekday, which is then ignored; with neither, the text is empty.
// A holiday noted "国庆" gives "今天放假：国庆（不打铃）".
QString dayText(std::optional<Weekday> weekday, const std::optional<CalendarDay>& calendarDay)
{
    if (calendarDay) {
        const QString note =
            calendarDay->note.isEmpty() ? QString() : QStringLiteral("：") + calendarDay->note;
        const Arrangement& arrangement = calendarDay->arrangement;
        if (arrangement.isHoliday())
            return QStringLiteral("今天放假") + note + QStringLiteral("（不打铃）");
        return QStringLiteral("今天") + arrangement.text() + QStringLiteral("打铃") + note;
    }
    if (!weekday)
        return {};
    return QStringLiteral("周") + ::weekdays::character(*weekday) + QStringLiteral("打铃");
}

} // namespace vocabulary
