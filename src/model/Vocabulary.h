#pragma once
// The words the desktop and the web console show for what the system stores: a record's
// outcome and amplifier answer, who asked (the caller), why a bell was not heard, the days of
// the week, the school calendar's arrangements, the action words of a timetable row and the
// line that says how today rings. One table, so the two front-ends never disagree: the
// desktop reads it here, the web console receives it once at start (/api/vocabulary).
// records.db, emergency.json and the log keep the stored words as they are; a stored text no
// entry knows is shown as it is. Any thread.
#include "model/BellRecord.h"
#include "model/SchoolCalendar.h"
#include "model/Weekday.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace vocabulary {

// A stored word and the word shown for it.
struct Word
{
    QString stored;
    QString shown;
};

// A stored text that `pattern` matches whole (a regular expression written so that Qt and a
// browser read it alike: anchors, groups, \d, character classes) is shown as `shown`, each %N
// replaced by the Nth capture, itself put in words by the same table ("clock set back by 90 s:
// more than a minute ago").
struct Phrase
{
    QString pattern;
    QString shown;
};

const QVector<Word>& outcomes();         // rang → 已响 .. missed → 错过, every Outcome
const QVector<Word>& amplifierAnswers(); // answered → 已应答 .., every Amplifier
const QVector<Phrase>& callers();        // desktop → 本机, web 10.0.0.5 → 网页 10.0.0.5, ...
const QVector<Phrase>& reasons();        // a record's noSound: why nothing was heard, or skipped

QString outcome(BellRecord::Outcome outcome);
QString amplifier(BellRecord::Amplifier amplifier);
// `stored` in words by `phrases`; as it is when none matches.
QString inWords(const QString& stored, const QVector<Phrase>& phrases);
QString caller(const QString& stored);
QString reason(const QString& stored);

QStringList weekdays();     // 日, 一 .. 六: the character after 周 and 星期, 周日 first
QStringList arrangements(); // 放假, 按周一 .. 按周日: what a calendar date may do
QStringList actions();      // 放音乐, 播电台, 天气预报: what a row may hold instead of a bell

// How today rings, as both front-ends say it: "周一打铃" on an ordinary day (or the day the
// operator chose), "今天按周一打铃：春节调休上班" on a make-up day, "今天放假：国庆节（不打铃）"
// on a holiday; empty before the day is known.
QString dayText(std::optional<Weekday> weekday, const std::optional<CalendarDay>& calendarDay);

} // namespace vocabulary
