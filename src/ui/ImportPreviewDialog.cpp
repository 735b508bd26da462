/*
 * Shows an import preview in two tables and writes the operator's choices straight back into the
 * ImportPreview it was given. The constructor builds the widgets, then fills both tables from the
 * preview and works out the warning about make-up days that would not ring. A change in a weekday
 * box updates the matching change and recomputes that warning; a tick updates the matching
 * left-out event. Both the preview and the timetable are held by reference, so they must outlive
 * the dialog.
 */
#include "ImportPreviewDialog.h"

#include "ui/CalendarLook.h"
#include "ui/ImportPreview.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The warning names this many make-up days at most, so that it never pushes the dialog
// off the screen.
constexpr int kMostSilentDaysNamed = 5;

// Makes an item that is enabled but neither editable nor selectable, because the tables only show
// these texts. The table takes ownership when the item is set.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

// Starts with no rows; the fill methods set the row count before they place items, since an item
// set outside the table's rows would not be shown.
QTableWidget* table(const QStringList& headers, QWidget* parent)
{
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    return table;
}

// Joins arrangement and note with a space, and leaves the space out when there is no note.
QString entryText(const CalendarDay& day)
{
    return day.note.isEmpty() ? day.arrangement.text() : day.arrangement.text() + QLatin1Char(' ') + day.note;
}

// Gives one date when the last day is missing or equals the first, and a range otherwise. For
// example, 1 to 3 May gives both dates joined by 至, while 1 May alone gives just that date.
QString datesText(const holidays::LeftOut& event)
{
    if (!event.first.isValid())
        return QStringLiteral("（没有日期）");
    if (!event.last.isValid() || event.last == event.first)
        return CalendarDay::dateText(event.first);
    return CalendarDay::dateText(event.first) + QStringLiteral(" 至 ") + CalendarDay::dateText(event.last);
}

} // namespace

ImportPreviewDialog::ImportPreviewDialog(ImportPreview& preview, const Timetable& timetable, QWidget* parent)
    : QDialog(parent), m_preview(preview), m_timetable(timetable)
{
    setWindowTitle(QStringLiteral("导入日历预览"));

    QString about = QStringLiteral("%1：%2 个日期将更改，%3 个事件没有导入。")
                        .arg(m_preview.fileName)
                        .arg(m_preview.changes.size())
                        .arg(m_preview.leftOut.size());
    // The encoding is mentioned only when it is known and is not UTF-8, so that the operator can
    // look out for misread names.
    if (!m_preview.encoding.isEmpty() && m_preview.encoding != QLatin1String("UTF-8"))
        about += QStringLiteral("文件按 %1 编码读取。").arg(m_preview.encoding);
    about += QStringLiteral("按“导入”放进校历列表，再按校历窗口的“保存”生效。");
    auto* summary = new QLabel(about, this);
    // The text holds the file's name, which must not be interpreted as markup.
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);

    m_changes = table({QStringLiteral("日期"), QStringLiteral("星期"), QStringLiteral("安排"),
                       QStringLiteral("说明"), QStringLiteral("替换现有的安排")},
                      this);
    m_leftOut = table({QStringLiteral("未导入的事件"), QStringLiteral("日期"), QStringLiteral("原因"),
                       QStringLiteral("按放假导入")},
                      this);
    auto* leftOutAbout =
        new QLabel(QStringLiteral("以下事件没有导入；勾选“按放假导入”把它的日期设为放假。"), this);
    m_silent = new QLabel(this);
    m_silent->setTextFormat(Qt::PlainText);
    m_silent->setWordWrap(true);
    m_silent->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("导入"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(m_changes, 3);
    layout->addWidget(leftOutAbout);
    layout->addWidget(m_leftOut, 2);
    layout->addWidget(m_silent);
    layout->addWidget(buttons);

    // The tables are filled before the visibility is set and the warning is computed; an import
    // that left nothing out hides the second table and its heading.
    fillChanges();
    fillLeftOut();
    leftOutAbout->setVisible(!m_preview.leftOut.isEmpty());
    m_leftOut->setVisible(!m_preview.leftOut.isEmpty());
    showSilentDays();
    // The tables scroll, so the dialog fits any screen.
    resize(QSize(760, 520).boundedTo(screen()->availableGeometry().size()));
}

// Row r of the table stands for changes[r]. The weekday boxes keep that index, so neither the rows
// nor the list may be reordered while the dialog is open.
void ImportPreviewDialog::fillChanges()
{
    m_changes->setRowCount(static_cast<int>(m_preview.changes.size()));
    for (int r = 0; r < m_preview.changes.size(); ++r) {
        const holidays::Change& change = m_preview.changes.at(r);
        m_changes->setItem(r, ChangeDate, cell(CalendarDay::dateText(change.day.date)));
        m_changes->setItem(r, ChangeWeekday, cell(holidays::weekdayText(change.day.date)));
        m_changes->setItem(r, ChangeNote, cell(change.day.note));
        m_changes->setItem(r, ChangeReplaces,
                           cell(change.replaced ? entryText(*change.replaced) : QString()));
        QTableWidgetItem* arrangement = cell(change.day.arrangement.text());
        calendarlook::paint(arrangement, change.day.arrangement);
        m_changes->setItem(r, ChangeArrangement, arrangement);
        // A holiday has no weekday to ring as, so it gets no box, and ringsAs is dereferenced
        // below only for make-up days.
        if (change.day.arrangement.isHoliday())
            continue;
        // A make-up day rings the weekday the operator picks: 按周一 .. 按周日.
        auto* box = new QComboBox(m_changes);
        // Counting from 1 and taking the remainder puts Monday first and Sunday last: with seven
        // weekdays, i = 1 gives 1 (Monday) and i = 7 gives 0 (Sunday).
        for (int i = 1; i <= weekdays::kCount; ++i) {
            const Arrangement makeUp{static_cast<Weekday>(i % weekdays::kCount)};
            box->addItem(makeUp.text(), weekdays::index(*makeUp.ringsAs));
        }
        // The entry is found by its weekday number, not its position, because the two differ:
        // Sunday is number 0 but stands last. This happens before the connect, so the first
        // selection is not taken for an operator's change.
        box->setCurrentIndex(box->findData(weekdays::index(*change.day.arrangement.ringsAs)));
        connect(box, &QComboBox::currentIndexChanged, this, [this, r, box] {
            // Only the arrangement is replaced; the date and note of the change stay as they were.
            m_preview.changes[r].day.arrangement =
                Arrangement{static_cast<Weekday>(box->currentData().toInt())};
            showSilentDays();
        });
        m_changes->setCellWidget(r, ChangeArrangement, box);
    }
    m_changes->resizeColumnsToContents();
}

void ImportPreviewDialog::fillLeftOut()
{
    m_leftOut->setRowCount(static_cast<int>(m_preview.leftOut.size()));
    for (int r = 0; r < m_preview.leftOut.size(); ++r) {
        const holidays::LeftOut& event = m_preview.leftOut.at(r).event;
        m_leftOut->setItem(r, LeftOutName, cell(event.name));
        m_leftOut->setItem(r, LeftOutDates, cell(datesText(event)));
        m_leftOut->setItem(r, LeftOutReason, cell(event.reason));
        // This item is made without cell() because it needs a check box, and with it the
        // user-checkable flag for events that have dates.
        auto* take = new QTableWidgetItem(QStringLiteral("按放假导入"));
        take->setCheckState(m_preview.leftOut.at(r).asHoliday ? Qt::Checked : Qt::Unchecked);
        if (event.hasDates())
            take->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        else {
            take->setFlags(Qt::NoItemFlags);
            take->setToolTip(QStringLiteral("这个事件没有可用的日期"));
        }
        m_leftOut->setItem(r, LeftOutAsHoliday, take);
    }
    m_leftOut->resizeColumnsToContents();
    // Connected after the rows are filled, so that placing the items does not run the handler.
    // itemChanged fires for every column, hence the column test.
    connect(m_leftOut, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == LeftOutAsHoliday)
            m_preview.leftOut[item->row()].asHoliday = item->checkState() == Qt::Checked;
    });
}

// Looks at the changes as they stand after the operator's edits, and so runs once at the start and
// again after each new weekday choice.
void ImportPreviewDialog::showSilentDays()
{
    QVector<CalendarDay> days;
    for (const holidays::Change& change : std::as_const(m_preview.changes))
        days << change.day;
    const QVector<CalendarDay> silent = holidays::silentMakeUpDays(days, m_timetable);
    QStringList named;
    // first() must not be asked for more entries than there are, hence the minimum. With 7 silent
    // days, 5 are named and the text ends in 等共 7 天; with 5 or fewer, all are named and no total
    // is added.
    for (const CalendarDay& day : silent.first(std::min<qsizetype>(silent.size(), kMostSilentDaysNamed)))
        named << CalendarDay::dateText(day.date) + QLatin1Char(' ') + holidays::weekdayText(day.date) +
                     QLatin1Char(' ') + day.arrangement.text();
    if (silent.size() > kMostSilentDaysNamed)
        named << QStringLiteral("等共 %1 天").arg(silent.size());
    m_silent->setText(QStringLiteral("注意：作息表中没有这些调休上班日所按星期的打铃行，这些天将不会打铃：") +
                      named.join(QStringLiteral("；")));
    m_silent->setVisible(!silent.isEmpty());
}
