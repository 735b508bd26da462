/*
 * Holds the rows and emits changed after each alteration, leaving listeners to gather bursts.
 */
#include "TimetableView.h"

void TimetableView::reset(int rows)
{
    m_rows = QVector<Row>(rows);
    emit changed();
}

void TimetableView::clearCells()
{
    m_rows.fill(Row{});
    emit changed();
}

void TimetableView::ensureRows(int rows)
{
    if (rows > rowCount()) {
        m_rows.resize(rows);
        emit changed();
    }
}

void TimetableView::setCells(int row, const QString& action, const QString& time)
{
    // The row must be 0 or more, as only the upper end is extended. The row's colour is kept.
    ensureRows(row + 1);
    m_rows[row].action = action;
    m_rows[row].time = time;
    emit changed();
}

void TimetableView::setColour(int row, int colour)
{
    if (row < 0 || row >= rowCount())
        return;
    m_rows[row].colour = colour;
    emit changed();
}
