/*
 * Converts times of day between text and QTime; parsing checks the shape first, then the ranges.
 */
#include "TimeText.h"

#include <QRegularExpression>

std::optional<QTime> parseTimeOfDay(const QString& text)
{
    // A leading date is matched but neither captured nor checked. One-digit fields pass, so "8:5"
    // gives 08:05:00.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(?:\d{4}[-/]\d{1,2}[-/]\d{1,2}[ T])?(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    // Two digits still allow 24:00 or 12:60, which are refused here.
    if (h > 23 || min > 59 || s > 59)
        return std::nullopt;
    return QTime(h, min, s);
}

QString longTimeText(const QTime& time)
{
    return time.toString(QStringLiteral("H:mm:ss"));
}

QString storedTimeText(const QTime& time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QString clockText(const QDateTime& instant)
{
    return instant.date().toString(QStringLiteral("yyyy/M/d")) + ' ' + longTimeText(instant.time());
}
