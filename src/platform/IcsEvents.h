#pragma once
// Reads the events of an iCalendar (.ics) file with libical: each VEVENT's summary,
// description and the local dates it covers, recurrences expanded. What a calendar file holds
// but cannot be used is listed with the reason, and the rest is read:
// - all-day dates (VALUE=DATE) as written, DTEND exclusive (an older file's DTEND equal to
//   DTSTART, or none, means that one day); an event marked all-day by Outlook
//   (X-MICROSOFT-CDO-ALLDAYEVENT) and written midnight to midnight is whole days as written;
// - date-times converted to `localZone` (UTC, a TZID of the file's VTIMEZONE, else of the
//   system zone database, Windows zone names too) and counted on every local date they
//   touch; an end at local midnight is not a day of the event;
// - RRULE, RDATE and EXDATE expanded over [from, to], and a RECURRENCE-ID event replacing the
//   occurrence it names; at most kMostIterations steps per rule and kMostStepsPerFile per
//   file, so an endless or absurd rule costs bounded time;
// - left out: STATUS:CANCELLED, no valid start, an end before the start, longer than
//   kLongestEventDays, rules repeating more often than daily, VTODO and VJOURNAL.
// The bytes are UTF-8 (a byte-order mark is dropped), else read as GB18030 when they are valid
// GB18030, which Chinese Windows tools write. Refused with a message: too large, not
// iCalendar, vCalendar 1.0, cut short (no END:VCALENDAR), a syntax error, no event at all.
// Any thread; nothing is kept between calls.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTimeZone>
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

// An event (or to-do, journal entry) of the file that is not read, and why.
struct IcsLeftOut
{
    QString name; // the summary, or "（无标题）"
    QDate first;  // invalid when the entry has no usable start
    QDate last;   // inclusive; invalid when unknown
    QString reason;
};

struct IcsCalendar
{
    QVector<IcsEvent> events; // one per occurrence, in file order
    QVector<IcsLeftOut> leftOut;
    QString encoding; // "UTF-8" or "GB18030"
};

constexpr int kLongestEventDays = 400;
constexpr qsizetype kLargestIcsBytes = 4 * 1024 * 1024;
constexpr int kMostIterations = 20000;
constexpr int kMostOccurrences = 5000; // of one event within the window
// A whole file: rule steps, and days of the events read (each event's days added up); what
// lies beyond is left out with the reason, so no file costs more than a fraction of a second.
constexpr int kMostStepsPerFile = 200000;
constexpr qint64 kMostDaysPerFile = 20000;

// The calendar's events on local dates of `localZone`, recurrences within [from, to]; none
// with *error when the file is refused.
[[nodiscard]] std::optional<IcsCalendar> readIcsCalendar(const QByteArray& bytes, const QTimeZone& localZone,
                                                         const QDate& from, const QDate& to, QString* error);
