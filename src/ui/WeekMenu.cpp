/*
 * Turns a click on a weekday into an operation made as the desktop caller. The check marks come
 * from the timetable, not from the click: showChoice sets them once at construction and again on
 * each weekdayChanged.
 */
#include "WeekMenu.h"

#include "engine/Operations.h"
#include "model/Timetable.h"

WeekMenu::WeekMenu(Operations& operations, QWidget* parent)
    : QMenu(QStringLiteral("临时切换星期"), parent), m_operations(operations)
{
    // Menu order Monday .. Sunday.
    for (const Weekday day : {Weekday::Monday, Weekday::Tuesday, Weekday::Wednesday, Weekday::Thursday,
                              Weekday::Friday, Weekday::Saturday, Weekday::Sunday}) {
        QAction* a = addAction(QStringLiteral("星期") + weekdays::character(day));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this,
                [this, day] { m_operations.chooseWeekdayFromMenu(day, Caller::desktop()); });
        // Stored by weekday index, not by menu position, so that showChoice can cast an array
        // position straight back to a Weekday.
        m_items[static_cast<std::size_t>(weekdays::index(day))] = a;
    }
    connect(&operations.timetable(), &Timetable::weekdayChanged, this, &WeekMenu::showChoice);
    showChoice();
}

void WeekMenu::showChoice()
{
    const Timetable& timetable = m_operations.timetable();
    for (std::size_t i = 0; i < m_items.size(); ++i)
        m_items[i]->setChecked(timetable.isWeekdayOverridden() &&
                               timetable.weekday() == static_cast<Weekday>(i));
}
