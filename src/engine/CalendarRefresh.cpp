/*
 * Reads the calendar days and the plan dates from the database and puts them into the shared
 * SchoolCalendar. A direct read and a stored result go straight through the take functions. The
 * minute's read runs on a pool thread and comes back as a queued call, so the SchoolCalendar is
 * changed only on the object's own thread. A generation number tells that call whether its days
 * are still the newest.
 */
#include "CalendarRefresh.h"

#include "model/CalendarStore.h"
#include "model/ProgramFolder.h"
#include "platform/Log.h"

CalendarRefresh::CalendarRefresh(const ProgramFolder& folder, SchoolCalendar& calendar, QObject* parent)
    : QObject(parent), m_folder(folder), m_calendar(calendar)
{
    // With a single thread, two reads from this object never overlap.
    m_reader.setMaxThreadCount(1);
}

void CalendarRefresh::refresh()
{
    QString error;
    take(CalendarStore::read(m_folder.databaseFile(), &error), error);
    takePlanDates(CalendarStore::readPlanDates(m_folder.databaseFile(), &error), error);
}

void CalendarRefresh::apply(const QVector<CalendarDay>& days)
{
    take(days, {});
}

void CalendarRefresh::take(const std::optional<QVector<CalendarDay>>& days, const QString& error)
{
    // No value means the read failed, which differs from an empty list: an empty calendar that was
    // read does replace the one in force.
    if (!days) {
        qCWarning(lcDb) << "calendar not read, the one in force stays:" << error;
        return;
    }
    if (*days != m_calendar.days())
        qCInfo(lcSchedule) << "school calendar in force:" << days->size() << "entries";
    m_calendar.replace(*days);
    // Counted even when the days are unchanged, since a read begun earlier may still carry older
    // ones.
    ++m_generation;
}

void CalendarRefresh::takePlanDates(const std::optional<QVector<PlanDates>>& planDates, const QString& error)
{
    if (!planDates) {
        qCWarning(lcDb) << "calendar not read (its plans), the plans in force stay:" << error;
        return;
    }
    if (*planDates != m_calendar.planDates())
        qCInfo(lcSchedule) << "calendar plans in force:" << planDates->size() << "entries";
    m_calendar.replacePlanDates(*planDates);
}

void CalendarRefresh::handleSecond(const QDateTime& second)
{
    if (second.time().second() != 30 || m_reading)
        return;
    // Set before the task starts and cleared in the queued call, both on this object's thread, so
    // the flag needs no lock.
    m_reading = true;
    // The path and the generation are copied here, so the task reads no member from its own
    // thread.
    m_reader.start([this, file = m_folder.databaseFile(), startedAt = m_generation] {
        QString error;
        const std::optional<QVector<CalendarDay>> days = CalendarStore::read(file, &error);
        QString planError;
        const std::optional<QVector<PlanDates>> planDates = CalendarStore::readPlanDates(file, &planError);
        QMetaObject::invokeMethod(
            this,
            [this, days, error, planDates, planError, startedAt] {
                m_reading = false;
                // For example, a read begins at generation 4 and a save raises it to 5: 4 is not
                // 5, so the days read are dropped.
                if (startedAt == m_generation)
                    take(days, error);
                takePlanDates(planDates, planError);
                emit readEnded();
            },
            Qt::QueuedConnection);
    });
}
