/*
 * Turns a record's enums into fixed words and back, and a whole record into one CSV line. Each
 * enum has one table of value and word pairs, searched forwards by textOf() and backwards by
 * valueOf(), so both directions agree. csvLine() builds on these words, with timeText() for
 * instants and csvField() for free text.
 */
#include "BellRecord.h"

#include <array>
#include <utility>

namespace {

// Stored text is read back through these words, so after changing one, records written with the
// old word give nullopt. A new enum value needs a row here and a larger array size.
constexpr std::array<std::pair<BellRecord::Outcome, const char*>, 5> kOutcomes{{
    {BellRecord::Outcome::Rang, "rang"},
    {BellRecord::Outcome::RangLate, "late"},
    {BellRecord::Outcome::Failed, "failed"},
    {BellRecord::Outcome::Skipped, "skipped"},
    {BellRecord::Outcome::Missed, "missed"},
}};

constexpr std::array<std::pair<BellRecord::Amplifier, const char*>, 4> kAmplifiers{{
    {BellRecord::Amplifier::NotSwitched, "not switched"},
    {BellRecord::Amplifier::Answered, "answered"},
    {BellRecord::Amplifier::Unanswered, "unanswered"},
    {BellRecord::Amplifier::NoController, "no controller"},
}};

// A value without a row gives an empty string.
template <typename Enum, std::size_t N>
QString textOf(const std::array<std::pair<Enum, const char*>, N>& words, Enum value)
{
    for (const auto& [v, word] : words)
        if (v == value)
            return QString::fromLatin1(word);
    return {};
}

// The match is exact, including case: "late" is found, "Late" gives nullopt.
template <typename Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, const char*>, N>& words, const QString& text)
{
    for (const auto& [v, word] : words)
        if (text == QLatin1String(word))
            return v;
    return std::nullopt;
}

// An instant that never happened becomes an empty field.
QString timeText(const QDateTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QString();
}

// One CSV field: quoted when it holds a separator, a quote or a line break; a leading
// character that a spreadsheet reads as a formula is neutralised.
QString csvField(QString text)
{
    // The apostrophe goes in before the quoting, so it ends up inside the quotes: -a,"b" becomes
    // "'-a,""b""".
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + text.replace(QStringLiteral("\""), QStringLiteral("\"\"")) +
               QLatin1Char('"');
    return text;
}

} // namespace

QString BellRecord::outcomeText(Outcome outcome)
{
    return textOf(kOutcomes, outcome);
}

std::optional<BellRecord::Outcome> BellRecord::outcomeFrom(const QString& text)
{
    return valueOf(kOutcomes, text);
}

QString BellRecord::amplifierText(Amplifier amplifier)
{
    return textOf(kAmplifiers, amplifier);
}

std::optional<BellRecord::Amplifier> BellRecord::amplifierFrom(const QString& text)
{
    return valueOf(kAmplifiers, text);
}

QString BellRecord::csvHeader()
{
    return QStringLiteral("due,caller,what,amplifier,switch_on_sent,answered,sound,lateness_ms,no_sound,"
                          "stopped,outcome,output");
}

QString BellRecord::csvLine() const
{
    // The order must match csvHeader(), column for column. Times, the number and the table words
    // hold no comma or quote, so they skip csvField(). A missing lateness stays empty, distinct
    // from 0. key and plan are not exported.
    const QStringList fields{
        timeText(due),
        csvField(caller),
        csvField(what),
        amplifierText(amplifier),
        timeText(switchOnSentAt),
        timeText(answeredAt),
        timeText(soundAt),
        latenessMs ? QString::number(*latenessMs) : QString(),
        csvField(noSound),
        timeText(stoppedAt),
        outcomeText(outcome),
        csvField(output),
    };
    return fields.join(QLatin1Char(','));
}
