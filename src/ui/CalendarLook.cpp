/*
 * Keeps the colours of special dates in one place and turns them into text formats. The month view
 * uses such a format directly, a list cell takes its brushes from it through paint(), and the
 * legend rebuilds it as a style sheet, so a colour changed here changes in all three.
 */
#include "CalendarLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTableWidgetItem>

namespace calendarlook {

namespace {

const QColor kHolidayText(0xc0, 0x00, 0x00);
const QColor kHolidayBackground(0xff, 0xe0, 0xe0);
const QColor kMakeUpText(0x00, 0x40, 0xc0);
const QColor kMakeUpBackground(0xdc, 0xe8, 0xff);
const QColor kWeekendText(Qt::red);

// Translates a text format into a style sheet, since a label cannot take a QTextCharFormat. Only
// foreground, bold and background are carried over.
QLabel* sample(const QString& text, const QTextCharFormat& format, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QString style =
        QStringLiteral("QLabel { color: %1; padding: 1px 6px;").arg(format.foreground().color().name());
    if (format.fontWeight() == QFont::Bold)
        style += QStringLiteral(" font-weight: bold;");
    // A weekend format has no background brush, and asking it for a colour would give black, so
    // the label keeps its own background.
    if (format.background().style() != Qt::NoBrush)
        style += QStringLiteral(" background: %1;").arg(format.background().color().name());
    label->setStyleSheet(style + QStringLiteral(" }"));
    return label;
}

} // namespace

QTextCharFormat dayFormat(const Arrangement& arrangement)
{
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setForeground(arrangement.isHoliday() ? kHolidayText : kMakeUpText);
    format.setBackground(arrangement.isHoliday() ? kHolidayBackground : kMakeUpBackground);
    return format;
}

QTextCharFormat weekendFormat()
{
    QTextCharFormat format;
    format.setForeground(kWeekendText);
    return format;
}

void paint(QTableWidgetItem* item, const Arrangement& arrangement)
{
    const QTextCharFormat format = dayFormat(arrangement);
    item->setForeground(format.foreground());
    item->setBackground(format.background());
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
}

QWidget* legend(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("图例："), row));
    // A default Arrangement is a holiday; Monday in the next sample merely stands for whichever
    // weekday a make-up day follows.
    layout->addWidget(sample(QStringLiteral("放假"), dayFormat(Arrangement{}), row));
    layout->addWidget(sample(QStringLiteral("按周X 调休上班"), dayFormat(Arrangement{Weekday::Monday}), row));
    layout->addWidget(sample(QStringLiteral("周末"), weekendFormat(), row));
    layout->addStretch(1);
    return row;
}

} // namespace calendarlook
