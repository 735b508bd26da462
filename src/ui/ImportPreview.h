#pragma once
// What importing a calendar file would do to the calendar window's list, for the operator to
// adjust before anything changes: the dates it changes (a make-up day's weekday can be
// changed) with the entries they replace, and the events it leaves out, each of which can
// be taken in as 放假. UI thread.
#include "model/HolidayImport.h"

#include <QSet>
#include <QString>
#include <QVector>

struct ImportPreview
{
    struct LeftOutEvent
    {
        holidays::LeftOut event;
        bool asHoliday = false; // taken in as 放假; only for an event with dates
    };

    QString fileName;
    QString encoding;
    QVector<holidays::Change> changes;
    QVector<LeftOutEvent> leftOut;
    QSet<QDate> fileDates; // every date the file sets, changed or not

    // The import of a file into `current`, the window's entries.
    static ImportPreview of(const QString& fileName, const holidays::Import& import,
                            const QVector<CalendarDay>& current);
    bool isEmpty() const { return changes.isEmpty() && leftOut.isEmpty(); }
    // The entries accepting it sets, in date order: the changes, and the dates of the ticked
    // events as 放假 where the file itself sets nothing.
    QVector<CalendarDay> accepted() const;
};
