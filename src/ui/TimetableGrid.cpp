/*
 * Copies the timetable into a TimetableView held by the grid and shows that through a
 * TimetableTableModel. Timetable changes refill the copy, while a fired row or a mouse press only
 * recolours it. The table never edits or selects, because presses are taken from the viewport
 * before QTableView sees them.
 */
#include "TimetableGrid.h"

#include "TimetableTableModel.h"
#include "engine/Operations.h"
#include "engine/Schedule.h"
#include "model/Timetable.h"
#include "platform/TimeText.h"

#include <QHeaderView>
#include <QMouseEvent>

TimetableGrid::TimetableGrid(Operations& operations, QWidget* parent)
    : QTableView(parent), m_operations(operations)
{
    // The view gets its rows before the model is made, since the model takes its row count on
    // construction.
    m_view.reset(kInitialViewRows);
    showTimetable();
    setModel(new TimetableTableModel(m_view, this));
    setGeometry(10, 10, 200, 440);
    verticalHeader()->hide();
    setColumnWidth(0, 100);
    setColumnWidth(1, 80);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setStyleSheet(QStringLiteral("QTableView { background-color: %1; color: white; }")
                      .arg(toQColor(colour::gridBackground).name()));
    viewport()->installEventFilter(this);

    connect(&operations.timetable(), &Timetable::changed, this, &TimetableGrid::showTimetable);
    // The grid shows 默认: a row of another plan is not one of its rows.
    connect(&operations.schedule(), &Schedule::rowFired, this,
            [this](int row, const QDateTime&, const QString& plan) {
                // Row numbers count within their own plan, so row 3 of another plan would mark an
                // unrelated bell here.
                if (plan != Timetable::defaultPlan())
                    return;
                scrollTo(model()->index(row, 0), QAbstractItemView::PositionAtTop);
                markRow(row, colour::red);
            });
}

void TimetableGrid::showTimetable()
{
    // The view keeps its length (it grows with a longer timetable, never shrinks).
    const Timetable& timetable = m_operations.timetable();
    // This also resets the colours, so a red or green mark goes when the timetable changes. With
    // 27 rows and a timetable of 20, rows 20 to 26 stay blank; a timetable of 30 grows the view to
    // 30.
    m_view.clearCells();
    m_view.ensureRows(timetable.size());
    for (int i = 0; i < timetable.size(); ++i)
        m_view.setCells(i, timetable.at(i).action, longTimeText(timetable.at(i).time));
}

void TimetableGrid::markRow(int row, int colour)
{
    // Clearing all rows first leaves at most one marked.
    for (int r = 0; r < m_view.rowCount(); ++r)
        m_view.setColour(r, colour::gridBackground);
    m_view.setColour(row, colour);
}

void TimetableGrid::clickRow(int row)
{
    // Past the end the view would return a blank row, and its empty action would become "now
    // playing".
    if (row < 0 || row >= m_view.rowCount())
        return;
    m_operations.setNowPlaying(m_view.row(row).action);
    markRow(row, colour::green);
}

bool TimetableGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = indexAt(mouse->position().toPoint());
        if (index.isValid())
            clickRow(index.row());
        // The press is consumed even below the last row, so QTableView does no press handling of
        // its own.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}
