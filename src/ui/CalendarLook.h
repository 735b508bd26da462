#pragma once
// How the calendar windows mark a date, the same in the month view, the lists and the
// legend: 放假 bold red on light red, a make-up day (按周X) bold blue on light blue, a
// weekend plain red. UI thread.
#include "model/SchoolCalendar.h"

#include <QTextCharFormat>

class QTableWidgetItem;
class QWidget;

namespace calendarlook {

QTextCharFormat dayFormat(const Arrangement& arrangement);
QTextCharFormat weekendFormat();
// Colours a list cell that shows `arrangement`.
void paint(QTableWidgetItem* item, const Arrangement& arrangement);
// A row of three samples saying what the marks mean.
QWidget* legend(QWidget* parent);

} // namespace calendarlook
