#pragma once
// Reads the events of an iCalendar (.ics) text with libical: each VEVENT's summary,
// description and the dates it covers. All-day events end the day before their DTEND
// (an older file's DTEND equal to DTSTART, or none, means that one day); a timed event
// covers the dates from its start to its end. A text that is not iCalendar, has a
// parse error, an event without a valid start, ending before it starts or longer than
// kLongestEventDays, or no event at all, is refused with a message.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QVector>
#include <optional>

struct IcsEvent
{
    QString summary;
    QString description;
    QDate first;
    QDate last; // inclusive
    bool allDay = false;
};

constexpr int kLongestEventDays = 400;
constexpr qsizetype kLargestIcsBytes = 4 * 1024 * 1024;

// The events in file order; none with *error when the text is refused.
[[nodiscard]] std::optional<QVector<IcsEvent>> readIcsEvents(const QByteArray& text, QString* error);
