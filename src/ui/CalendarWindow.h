#pragma once
// The school calendar window `校历`: a month view marking 放假 and 按周X days with a legend,
// the list of entries (日期, 星期, 安排, 说明), adding or changing a date or a range of dates
// (shift-click in the month, or several rows of the list), deleting them, removing the dates
// already past, importing a published holiday calendar (.ics) through a preview, and the
// next five special days. Works on its own copy; nothing reaches sys.mdb or the schedule
// until "保存".
// The window remembers the stored calendar it was loaded from. When the calendar in force
// changes (a save elsewhere reaches it within a minute), a window without unsaved edits
// reloads and one with edits keeps them and says so; its save never overwrites a change
// made elsewhere without asking, and closing it with unsaved edits asks first. UI thread.
#include "model/HolidayImport.h"
#include "model/SchoolCalendar.h"

#include <QWidget>
#include <functional>

struct ImportPreview;
class Operations;
class QCalendarWidget;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QTableWidget;

class CalendarWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CalendarWindow(Operations& operations, QWidget* parent = nullptr);

    enum class ConflictAnswer
    {
        Reload,
        Overwrite,
        Cancel
    };
    enum class CloseAnswer
    {
        Save,
        Discard,
        Cancel
    };

    // The operator's side of the dialogs; tests answer them.
    std::function<QString()> askIcsPath;
    // Shows what an import would change, for the operator to adjust; false when cancelled.
    std::function<bool(ImportPreview&)> confirmImport;
    // The stored calendar changed since the window loaded it: 重新载入, 覆盖保存 or 取消.
    std::function<ConflictAnswer()> askOnConflict;
    // Closing with unsaved edits: 保存, 不保存 or 取消.
    std::function<CloseAnswer()> askOnClose;
    std::function<void(const QString&)> inform;
    std::function<void(const QString&)> warn;

    const QVector<CalendarDay>& days() const { return m_days; }
    bool hasUnsavedEdits() const { return m_days != m_base; }
    QCalendarWidget* month() const { return m_month; }
    QTableWidget* list() const { return m_list; }
    QLabel* upcoming() const { return m_upcoming; }
    // "校历已在别处更改…", shown while the stored calendar differs from the one edited here.
    QFrame* notice() const { return m_notice; }

    // The edit strip: first and last date, arrangement, note.
    void setRange(const QDate& first, const QDate& last);
    void setArrangement(const Arrangement& arrangement, const QString& note);
    QDate rangeFirst() const;
    QDate rangeLast() const;
    Arrangement arrangement() const;
    QString note() const;

    void apply();      // "添加/更改": the arrangement on every date of the range
    void remove();     // "删除": the entries of the range
    void removePast(); // "删除过去的日期": the entries before today
    // "导入日历": the file is read on a worker thread; importFinished() when its preview is
    // answered, or its failure shown.
    void importFile();
    bool save();   // "保存"; whether the calendar was written
    void reload(); // the stored calendar in force, edits dropped

    // The list's columns.
    enum Column
    {
        DateColumn,
        WeekdayColumn,
        ArrangementColumn,
        NoteColumn
    };
    static constexpr int kLongestRangeDays = 400;

signals:
    void importFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showImport(const QString& fileName, const std::optional<holidays::Import>& import,
                    const QString& error);
    void load(const QVector<CalendarDay>& stored);
    void showDays(QVector<CalendarDay> days);
    void followStoredCalendar();
    void saved();
    void pick(const QDate& date);
    void pickInMonth(const QDate& date);
    void pickInList();
    void selectInList(const QDate& first, const QDate& last);
    QDate today() const;

    Operations& m_operations;
    QVector<CalendarDay> m_base; // the stored calendar the window was loaded from
    QVector<CalendarDay> m_days;
    QDate m_anchor;           // where a shift-click's range starts
    bool m_importing = false; // a file is being read
    QCalendarWidget* m_month = nullptr;
    QTableWidget* m_list = nullptr;
    QDateEdit* m_first = nullptr;
    QDateEdit* m_last = nullptr;
    QComboBox* m_arrangement = nullptr;
    QLineEdit* m_note = nullptr;
    QLabel* m_upcoming = nullptr;
    QFrame* m_notice = nullptr;
};
