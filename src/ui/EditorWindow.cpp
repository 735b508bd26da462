#include "EditorWindow.h"

#include "engine/Operations.h"
#include "model/CalendarStore.h"
#include "model/ProgramFolder.h"
#include "model/Timetable.h"
#include "ui/Prompts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

namespace {
// Layout in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height)
{
    // Whole-number division, so a remainder is cut off: a width of 9150 becomes 610 pixels, and a
    // left edge of 1000 becomes 66.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

const QStringList kHeaders = {QStringLiteral("时间"), QStringLiteral("铃声"), QStringLiteral("周一"),
                              QStringLiteral("周二"), QStringLiteral("周三"), QStringLiteral("周四"),
                              QStringLiteral("周五"), QStringLiteral("周六"), QStringLiteral("周日")};
const QString kFilter = QStringLiteral("作息表备份 (*.ls)");
const int kTimeWidth = 80;
const int kWeekdayWidth = 46;     // "周一" and a check mark; 铃声 takes the rest of the width
const int kListedSilentRows = 10; // rows named in the warning after a save; the rest are counted

// The weekday (its index in a row's cells) whose column of the grid is `column`: 2 = 周一 .. 8 = 周日.
std::size_t dayOf(int column)
{
    // The grid starts its week on Monday at column 2, so column 2 gives 0 for mondayFirst. The
    // order of the cells inside a row is left to weekdays::index, and code that moves days between
    // grid and row should go through here.
    return static_cast<std::size_t>(weekdays::index(weekdays::mondayFirst(column - 2)));
}
} // namespace

EditorWindow::EditorWindow(Operations& operations, QWidget* parent)
    : QWidget(parent), m_operations(operations)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("数据编辑"));
    setFixedSize(twips(0, 0, 9150, 7095).size());
    setObjectName(QStringLiteral("editor"));
    setStyleSheet(QStringLiteral("QWidget#editor { background-color: rgb(98, 136, 149); }"));

    m_grid = new QTableWidget(this);
    m_grid->setGeometry(twips(0, 120, 9135, 4425));
    m_grid->verticalHeader()->hide();
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->viewport()->installEventFilter(this);

    m_timeEdit = new QLineEdit(this);
    m_timeEdit->setGeometry(twips(0, 4920, 975, 270));
    m_bellCombo = new QComboBox(this);
    m_bellCombo->setEditable(true);
    m_bellCombo->setInsertPolicy(QComboBox::NoInsert);
    m_bellCombo->setGeometry(twips(1000, 4920, 1575, 300));
    // The weekday boxes and their labels 一 .. 日 go under their columns: see placeWeekdayBoxes.
    const QString dayCharacters = QStringLiteral("一二三四五六日");
    for (int k = 0; k < 7; ++k) {
        m_weekdayLabels[k] = new QLabel(dayCharacters.at(k), this);
        m_weekdayLabels[k]->setGeometry(twips(0, 4575, 0, 270));
        m_weekdayLabels[k]->setAlignment(Qt::AlignCenter);
        m_weekdayLabels[k]->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
        m_weekdayChecks[k] = new QCheckBox(this);
        m_weekdayChecks[k]->setGeometry(
            QRect(twips(0, 4920, 0, 330).topLeft(), m_weekdayChecks[k]->sizeHint()));
        connect(m_weekdayChecks[k], &QCheckBox::toggled, this, [this, k](bool ticked) {
            if (!m_loadingStrip && rowCount() > 0)
                setCell(m_selectedRow, 2 + k, dayCells::of(ticked));
        });
    }
    connect(m_timeEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_loadingStrip && rowCount() > 0)
            setCell(m_selectedRow, 0, text);
    });
    connect(m_bellCombo, &QComboBox::activated, this, [this] {
        if (rowCount() > 0)
            setCell(m_selectedRow, 1, m_bellCombo->currentText());
    });
    // Enter on a name that is not in the list, Tab, or a click elsewhere: the box picks nothing
    // from its list, so what was typed is taken here.
    connect(m_bellCombo->lineEdit(), &QLineEdit::editingFinished, this, &EditorWindow::takeTypedBell);

    // The link opens the bell folder itself: a bell copied anywhere else is never read.
    auto* folderHint =
        new QLabel(QStringLiteral("     铃声为程序目录里铃声目录里的MP3文件，要想修改或加入铃声，直接该目录改"
                                  "文件名或把MP3拷贝过来，然后关闭该窗口，重新打开即可。"
                                  "<a href=\"bells\">打开铃声目录</a>"),
                   this);
    folderHint->setObjectName(QStringLiteral("folderHint"));
    folderHint->setTextFormat(Qt::RichText);
    folderHint->setGeometry(twips(240, 5520, 7000, 735));
    folderHint->setWordWrap(true);
    folderHint->setStyleSheet(QStringLiteral("color: red;"));
    connect(folderHint, &QLabel::linkActivated, this, [this] {
        prompts::openFolder(this, m_operations.folder().bellFolder(), QStringLiteral("铃声目录"));
    });

    auto button = [this](const QString& text, QRect place, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setGeometry(place);
        connect(b, &QPushButton::clicked, this, slot);
    };
    button(QStringLiteral("新增一行"), twips(240, 6360, 1335, 495), &EditorWindow::newRow);
    button(QStringLiteral("删除一行"), twips(1800, 6360, 1455, 495), &EditorWindow::deleteRow);
    button(QStringLiteral("保存"), twips(3480, 6360, 1695, 495), &EditorWindow::save);
    button(QStringLiteral("备份"), twips(5400, 6360, 1695, 495), &EditorWindow::backup);
    button(QStringLiteral("导入备份"), twips(7440, 6360, 1455, 495), &EditorWindow::restore);
    button(QStringLiteral("校历"), twips(7440, 5640, 1455, 495), &EditorWindow::calendarRequested);

    // Both start in the backup folder, where the saves keep the tables they replaced.
    askBackupPath = [this] {
        QDir().mkpath(backupFolder());
        return QFileDialog::getSaveFileName(this, QStringLiteral("备份"), backupFolder(), kFilter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    askRestorePath = [this] {
        QDir().mkpath(backupFolder());
        return QFileDialog::getOpenFileName(this, QStringLiteral("导入备份"), backupFolder(), kFilter);
    };
    askOnClose = [this] {
        return static_cast<CloseAnswer>(
            prompts::ask(this, QStringLiteral("作息表有未保存的修改，关闭前要保存吗？"),
                         {QStringLiteral("保存"), QStringLiteral("不保存"), QStringLiteral("取消")}));
    };
    showMessage = [this](const QString& text) { prompts::inform(this, text); };
    showWarning = [this](const QString& text) { prompts::warn(this, text); };
    load();
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionResized, this, &EditorWindow::placeWeekdayBoxes);
}

// Section positions are relative to the viewport, so they are mapped to the window, where labels
// and boxes live. The label takes the column's full width and the box is centred: in a column of
// 46 pixels a box 16 wide starts (46 - 16) / 2 = 15 pixels in.
void EditorWindow::placeWeekdayBoxes()
{
    const QHeaderView* header = m_grid->horizontalHeader();
    for (int k = 0; k < 7; ++k) {
        const int column = 2 + k;
        const int left =
            m_grid->viewport()->mapTo(this, QPoint(header->sectionViewportPosition(column), 0)).x();
        const int width = header->sectionSize(column);
        QLabel* label = m_weekdayLabels[k];
        label->setGeometry(left, label->y(), width, label->height());
        QCheckBox* box = m_weekdayChecks[k];
        box->move(left + (width - box->width()) / 2, box->y());
    }
}

int EditorWindow::rowCount() const
{
    return m_grid->rowCount();
}

bool EditorWindow::hasUnsavedEdits() const
{
    return rowCount() > 0 && (rows() != m_base || m_restoredCalendar);
}

QString EditorWindow::backupFolder() const
{
    return m_operations.folder().timetableBackupFolder();
}

// A cell that has no item yet reads as empty text, so callers need not care whether it was ever
// written.
QString EditorWindow::cellText(int r, int column) const
{
    const QTableWidgetItem* item = m_grid->item(r - 1, column);
    return item ? item->text() : QString();
}

// Returns what the grid shows now, unsaved changes included; there is no second copy of the rows
// to keep in step.
QList<EditedRow> EditorWindow::rows() const
{
    QList<EditedRow> list;
    for (int r = 1; r <= rowCount(); ++r) {
        EditedRow row{cellText(r, 0), cellText(r, 1), {}};
        for (int c = 2; c < 9; ++c)
            row.days[dayOf(c)] = cellText(r, c);
        list << row;
    }
    return list;
}

void EditorWindow::setCell(int r, int column, const QString& text)
{
    QTableWidgetItem* item = m_grid->item(r - 1, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(column == 1 ? Qt::Alignment(Qt::AlignLeft | Qt::AlignBottom)
                                           : Qt::Alignment(Qt::AlignCenter));
        m_grid->setItem(r - 1, column, item);
    }
    item->setText(text);
    if (column == 0) {
        // A time that is no time of day (typed, or a row of sys.mdb the load left out) is shown
        // in red with the reason: the row does not ring, and the save refuses it.
        const bool time = TimetableStore::isTimeOfDay(text);
        item->setToolTip(
            time ? QString()
            : text.isEmpty()
                ? QStringLiteral("这一行没有时间，不会响：请填写时间（例如 8:00:00）或删除这一行")
                : QStringLiteral("时间“%1”不是有效的时间，这一行不会响：请改正（例如 8:00:00）或删除这一行")
                      .arg(text));
        item->setForeground(time ? palette().color(QPalette::Text) : QColor(176, 58, 46));
    }
    if (column == 1) {
        // A bell whose file is missing, or an action with nothing to act on (an empty music
        // list, no station, no weather city), is stored (the file or the music may come later)
        // but shown in red with the reason, as the web console shows it.
        const std::optional<QString> silent = text.isEmpty() ? std::nullopt : m_operations.whySilent(text);
        item->setToolTip(silent.value_or(QString()));
        item->setForeground(silent ? QColor(176, 58, 46) : palette().color(QPalette::Text));
    }
}

void EditorWindow::paintRow(int r, const QColor& colour)
{
    // The background belongs to the item, so a cell without one gets an empty item first.
    for (int c = 0; c < 9; ++c) {
        if (!m_grid->item(r - 1, c))
            setCell(r, c, QString());
        m_grid->item(r - 1, c)->setBackground(colour);
    }
}

void EditorWindow::clearRowColours()
{
    for (int r = 1; r <= rowCount(); ++r)
        paintRow(r, palette().color(QPalette::Base));
}

void EditorWindow::loadStrip(int r)
{
    // Showing a row is no edit: the strip's change handlers must not write it back.
    m_loadingStrip = true;
    m_timeEdit->setText(cellText(r, 0));
    m_bellCombo->setEditText(cellText(r, 1));
    // The flag matters most here: a toggled box would write the text from dayCells::of into the
    // cell and replace what stood there, merely because the row was shown.
    for (int k = 0; k < 7; ++k)
        m_weekdayChecks[k]->setChecked(dayCells::rings(cellText(r, 2 + k)));
    m_loadingStrip = false;
}

// Paints the new row but does not clear an old one. Its callers have none left: deleteRow has just
// removed the yellow row, and fill() has emptied the cells. The row must exist, since paintRow
// creates items in it.
void EditorWindow::selectRow(int r)
{
    m_selectedRow = r;
    paintRow(r, QColor(255, 255, 0));
    loadStrip(r);
}

void EditorWindow::load()
{
    m_grid->setColumnCount(9);
    m_grid->setHorizontalHeaderLabels(kHeaders);
    // All nine columns fit the window's width: the time and the weekdays at fixed widths,
    // the bell name stretched over the rest.
    QHeaderView* header = m_grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    m_grid->setColumnWidth(0, kTimeWidth);
    for (int c = 2; c < 9; ++c)
        m_grid->setColumnWidth(c, kWeekdayWidth);
    m_selectedRow = 1;
    // The bell list is filled first: adding items must not replace the strip's text.
    m_bellCombo->addItems(rowActions::words());
    m_bellCombo->addItems(m_operations.bellNames());
    m_bellCombo->setEditText(QString());
    // The rows whose time the load could not read stand where they are in sys.mdb, their time
    // cell as stored: mended or deleted before the table can be saved.
    QList<EditedRow> rows;
    m_operations.timetable().forEachStored([&rows](const Timetable::Row& row) { rows << EditedRow::of(row); },
                                           [&rows](const Timetable::UnreadRow& row) {
                                               rows << EditedRow{row.time, row.action, row.days};
                                           });
    fill(rows);
    m_base = this->rows();
}

void EditorWindow::takeTypedBell()
{
    // Only what was typed: passing through the box changes no row, not even a stored name
    // with spaces around it.
    if (m_loadingStrip || rowCount() == 0 || m_bellCombo->currentText() == cellText(m_selectedRow, 1))
        return;
    // A name in the list is taken as listed (whatever the case typed), any other as typed: a
    // missing file is marked and saved, a name that leaves the bell folder is refused by the save.
    const QString typed = m_bellCombo->currentText().trimmed();
    int listed = m_bellCombo->findText(typed);
    if (listed < 0)
        listed = m_bellCombo->findText(typed, Qt::MatchFixedString);
    const QString bell = listed >= 0 ? m_bellCombo->itemText(listed) : typed;
    if (m_bellCombo->currentText() != bell) {
        m_loadingStrip = true;
        m_bellCombo->setEditText(bell);
        m_loadingStrip = false;
    }
    setCell(m_selectedRow, 1, bell);
}

bool EditorWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport moves and narrows as the grid lays out and its vertical scroll bar comes
    // and goes; the boxes follow their columns.
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
        placeWeekdayBoxes();
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A press below the last row gives -1 and changes nothing.
        const int row = m_grid->rowAt(mouse->position().toPoint().y());
        if (row >= 0) {
            // The number is set before the strip is filled, because the strip's handlers write to
            // m_selectedRow. The colours of the whole grid are then reset, as the previously
            // selected row is not remembered.
            m_selectedRow = row + 1;
            loadStrip(m_selectedRow);
            clearRowColours();
            paintRow(m_selectedRow, QColor(255, 255, 0));
        }
        // The press is used up here, so the table does not act on it with a current cell of its
        // own.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void EditorWindow::newRow()
{
    if (rowCount() == 0)
        m_selectedRow = 1;
    m_grid->insertRow(m_selectedRow - 1);
    clearRowColours();
    paintRow(m_selectedRow, QColor(255, 255, 0));
    setCell(m_selectedRow, 0, QString());
    setCell(m_selectedRow, 1, QString());
    for (int c = 2; c <= 8; ++c)
        setCell(m_selectedRow, c, dayCells::of(c <= 6));
    m_loadingStrip = true;
    // The new row has no bell yet: leaving the box must not give it the last row's.
    m_bellCombo->setEditText(QString());
    for (int k = 0; k < 7; ++k)
        m_weekdayChecks[k]->setChecked(k < 5);
    m_loadingStrip = false;
}

void EditorWindow::deleteRow()
{
    const int n = rowCount();
    // The last row is not deleted, because the selected number must still name a row afterwards.
    // With five rows, deleting row 4 moves row 5 up into its place and selects it, while a request
    // for row 5 does nothing.
    if (!(n > m_selectedRow && n > 1))
        return;
    m_grid->removeRow(m_selectedRow - 1);
    selectRow(m_selectedRow);
}

bool EditorWindow::save()
{
    takeTypedBell();
    if (rowCount() == 0)
        return false;
    // A restored backup's calendar is saved with its timetable (and kept for another try
    // while either cannot be stored).
    const QList<EditedRow> saved = rows();
    QString backupFailure;
    if (auto failure =
            m_operations.saveTimetable(saved, Caller::desktop(), m_restoredCalendar, &backupFailure)) {
        showWarning(*failure);
        return false;
    }
    m_restoredCalendar.reset();
    m_base = saved;
    showMessage(TimetableStore::kSaved);
    // As the web console does: saved, then what will not ring.
    if (const QString warning = savedWithWarnings(saved, backupFailure); !warning.isEmpty())
        showWarning(warning);
    return true;
}

QString EditorWindow::savedWithWarnings(const QList<EditedRow>& saved, const QString& backupFailure) const
{
    QStringList silent;
    for (int i = 0; i < saved.size(); ++i)
        if (const auto why = m_operations.whySilent(saved.at(i).action))
            silent << QStringLiteral("第 %1 行：%2").arg(i + 1).arg(*why);
    QStringList lines;
    if (!silent.isEmpty()) {
        lines << QStringLiteral("有 %1 行不会响（已照样保存；把铃声文件拷贝到铃声目录，或添加音乐、电台、"
                                "设置天气预报城市后就会响）：")
                     .arg(silent.size());
        lines << silent.mid(0, kListedSilentRows);
        if (silent.size() > kListedSilentRows)
            lines << QStringLiteral("……另有 %1 行").arg(silent.size() - kListedSilentRows);
    }
    if (!backupFailure.isEmpty())
        lines << backupFailure;
    return lines.join('\n');
}

void EditorWindow::backup()
{
    takeTypedBell();
    if (rowCount() == 0)
        return;
    const QString answer = askBackupPath();
    if (answer.isEmpty())
        return;
    // 导入备份 lists only .ls files.
    const QString path = TimetableStore::withBackupExtension(answer);
    const auto failure = TimetableStore::backup(path, rows(), m_operations.calendar().days());
    if (failure)
        showWarning(*failure);
    else
        showMessage(TimetableStore::backedUpTo(path));
}

// Only fills the window; nothing is stored until 保存. A file that cannot be read leaves the grid
// and a calendar kept from an earlier restore as they were.
void EditorWindow::restore()
{
    const QString path = askRestorePath();
    if (path.isEmpty())
        return;
    QString error;
    std::optional<QVector<CalendarDay>> calendar;
    const auto restored = TimetableStore::restore(path, &error, &calendar);
    if (!restored) {
        showWarning(error);
        return;
    }
    fill(*restored);
    // Assigned even when the backup held no calendar: that clears one left from an earlier
    // restore, which would otherwise be saved with the wrong timetable.
    m_restoredCalendar = calendar;
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    takeTypedBell(); // the close button takes no focus from the bell box
    if (hasUnsavedEdits()) {
        switch (askOnClose()) {
        case CloseAnswer::Save:
            if (!save()) {
                event->ignore();
                return;
            }
            break;
        case CloseAnswer::Discard:
            m_restoredCalendar.reset();
            fill(m_base);
            break;
        case CloseAnswer::Cancel:
            event->ignore();
            return;
        }
    }
    QWidget::closeEvent(event);
}

void EditorWindow::fill(const QList<EditedRow>& rows)
{
    // Deletes the old items together with their colours and tooltips, so neither a yellow row nor
    // a red bell carries over to the new rows.
    m_grid->clearContents();
    m_grid->setRowCount(static_cast<int>(rows.size()));
    m_grid->setHorizontalHeaderLabels(kHeaders);
    for (int r = 1; r <= rows.size(); ++r) {
        const EditedRow& row = rows.at(r - 1);
        setCell(r, 0, row.time);
        setCell(r, 1, row.action);
        for (int c = 2; c < 9; ++c)
            setCell(r, c, row.days[dayOf(c)]);
    }
    // Set for an empty list too, so that a row added next is row 1; selectRow is called only when
    // there is a row to paint.
    m_selectedRow = 1;
    if (!rows.isEmpty())
        selectRow(1);
}
