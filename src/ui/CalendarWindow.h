#pragma once
// The school calendar window `校历`: a month view marking 放假 and 按周X days, the list of
// entries, adding or changing a date or a range of dates, deleting them, removing the dates
// already past, importing a published holiday calendar (.ics), and the next five special
// days. Works on its own copy; nothing reaches sys.mdb or the schedule until "保存".
// UI thread.
#include "model/SchoolCalendar.h"

#include <QWidget>
#include <functional>

class Engine;
class QCalendarWidget;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTableWidget;

class CalendarWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CalendarWindow(Engine& engine, QWidget* parent = nullptr);

    // The operator's side of the dialogs; tests answer them.
    std::function<QString()> askIcsPath;
    // Shows the make-up days of an import with the weekday each follows, for the operator
    // to change; false when the import is cancelled.
    std::function<bool(QVector<CalendarDay>& makeUpDays)> confirmMakeUpDays;
    std::function<void(const QString&)> showMessage;

    const QVector<CalendarDay>& days() const { return m_days; }
    QTableWidget* list() const { return m_list; }
    QLabel* upcoming() const { return m_upcoming; }
    // The edit strip: first and last date, arrangement, note.
    void setRange(const QDate& first, const QDate& last);
    void setArrangement(const Arrangement& arrangement, const QString& note);

    void apply();      // "添加/更改": the arrangement on every date of the range
    void remove();     // "删除": the entries of the range
    void removePast(); // "删除过去的日期": the entries before today
    void importFile(); // "导入日历"
    void save();       // "保存"

    static constexpr int kLongestRangeDays = 400;

private:
    void showDays(QVector<CalendarDay> days);
    void pick(const QDate& date);
    QDate today() const;

    Engine& m_engine;
    QVector<CalendarDay> m_days;
    QCalendarWidget* m_month = nullptr;
    QTableWidget* m_list = nullptr;
    QDateEdit* m_first = nullptr;
    QDateEdit* m_last = nullptr;
    QComboBox* m_arrangement = nullptr;
    QLineEdit* m_note = nullptr;
    QLabel* m_upcoming = nullptr;
};
