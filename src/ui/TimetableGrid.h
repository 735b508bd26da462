#pragma once
// The main window's timetable on the left: today's rows and their times, the row that fired
// in red, a row clicked in green (its bell becomes "now playing"). It follows the timetable
// and the schedule. UI thread.
#include "ui/TimetableView.h"

#include <QTableView>

class Operations;

class TimetableGrid : public QTableView
{
    Q_OBJECT
public:
    TimetableGrid(Operations& operations, QWidget* parent);

    static constexpr int kInitialViewRows = 27;
    const TimetableView& view() const { return m_view; }
    // A mouse press on view row `row` (0-based): the row's bell becomes "now playing".
    void clickRow(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTimetable();
    // Colours `row` and every other row back to the background.
    void markRow(int row, int colour);

    Operations& m_operations;
    TimetableView m_view;
};
