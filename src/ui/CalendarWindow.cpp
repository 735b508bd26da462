/*
 * Edits a private copy of the calendar, m_days, beside m_base, the state it was loaded from;
 * unsaved edits are simply a difference between the two. Loading, the edit buttons and an accepted
 * import all hand a new list of days to showDays, which sorts it and redraws the list, the month's
 * marks and the upcoming line. Month and list both feed the strip's date range and select each
 * other's dates, so signals are blocked wherever one updates the other. Saving sends m_days with
 * the revision of m_base, so that a calendar changed elsewhere is noticed before it is replaced.
 */
#include "CalendarWindow.h"

#include "engine/Operations.h"
#include "model/CalendarStore.h"
#include "model/HolidayImport.h"
#include "model/Timetable.h"
#include "model/Vocabulary.h"
#include "platform/Clock.h"
#include "platform/FileRead.h"
#include "platform/IcsEvents.h"
#include "ui/CalendarLook.h"
#include "ui/ImportPreview.h"
#include "ui/ImportPreviewDialog.h"
#include "ui/Prompts.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeZone>
#include <QtConcurrentRun>
#include <algorithm>

namespace {

// Starts with a space because it is appended to a finished sentence or an error text.
const QString kUnchanged = QStringLiteral(" 校历没有改变。");

// The box is not editable, so its text is one of the vocabulary's arrangements; arrangement()
// relies on that.
QComboBox* arrangementBox(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->addItems(vocabulary::arrangements());
    return box;
}

} // namespace

CalendarWindow::CalendarWindow(Operations& operations, QWidget* parent)
    : QWidget(parent), m_operations(operations)
{
    // An accepted close deletes the window; closeEvent keeps it alive by ignoring the event.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("校历"));

    m_month = new QCalendarWidget(this);
    m_month->setFirstDayOfWeek(Qt::Monday);
    // Set once per weekday. The formats showDays sets belong to single dates, and Qt lays those
    // over the weekday's, so a marked Saturday still shows its mark.
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
        m_month->setWeekdayTextFormat(day, calendarlook::weekendFormat());
    m_list = new QTableWidget(0, 4, this);
    m_list->setHorizontalHeaderLabels(
        {QStringLiteral("日期"), QStringLiteral("星期"), QStringLiteral("安排"), QStringLiteral("说明")});
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_first = new QDateEdit(this);
    m_last = new QDateEdit(this);
    for (QDateEdit* edit : {m_first, m_last}) {
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
    }
    m_arrangement = arrangementBox(this);
    m_note = new QLineEdit(this);
    m_note->setPlaceholderText(QStringLiteral("说明，例如 国庆节"));
    m_upcoming = new QLabel(this);
    m_upcoming->setTextFormat(Qt::PlainText);
    m_upcoming->setWordWrap(true);

    m_notice = new QFrame(this);
    m_notice->setObjectName(QStringLiteral("changedElsewhere"));
    // The selector names this one frame: QLabel is a QFrame too, and a plain QFrame rule would
    // draw a border round the notice's text as well.
    m_notice->setStyleSheet(
        QStringLiteral("QFrame#changedElsewhere { background: #fff3c4; border: 1px solid #d8b040; }"));
    auto* noticeText = new QLabel(QStringLiteral("校历已在别处更改（网页控制台、命令行或另一个窗口），"
                                                 "这里的修改还没有保存。保存时可以选择重新载入或覆盖。"),
                                  m_notice);
    noticeText->setWordWrap(true);
    auto* reloadButton = new QPushButton(QStringLiteral("重新载入（放弃这里的修改）"), m_notice);
    connect(reloadButton, &QPushButton::clicked, this, &CalendarWindow::reload);
    auto* noticeRow = new QHBoxLayout(m_notice);
    noticeRow->addWidget(noticeText, 1);
    noticeRow->addWidget(reloadButton);
    m_notice->hide();

    auto* strip = new QHBoxLayout;
    strip->addWidget(new QLabel(QStringLiteral("从"), this));
    strip->addWidget(m_first);
    strip->addWidget(new QLabel(QStringLiteral("到"), this));
    strip->addWidget(m_last);
    strip->addWidget(m_arrangement);
    strip->addWidget(m_note, 1);
    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const QString& text, auto slot) {
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button(QStringLiteral("添加/更改"), &CalendarWindow::apply);
    button(QStringLiteral("删除"), &CalendarWindow::remove);
    button(QStringLiteral("删除过去的日期"), &CalendarWindow::removePast);
    button(QStringLiteral("导入日历"), &CalendarWindow::importFile);
    button(QStringLiteral("保存"), [this] { save(); });

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_month, 0, 0);
    grid->addWidget(m_list, 0, 1);
    grid->addWidget(calendarlook::legend(this), 1, 0, 1, 2);
    grid->addWidget(m_notice, 2, 0, 1, 2);
    grid->addLayout(strip, 3, 0, 1, 2);
    grid->addLayout(buttons, 4, 0, 1, 2);
    grid->addWidget(m_upcoming, 5, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    resize(900, 500);

    // The month's selection follows the keyboard as well as clicks; a click on the date
    // already selected only clicks.
    connect(m_month, &QCalendarWidget::clicked, this, &CalendarWindow::pickInMonth);
    // A click on a new date raises both signals and picks it twice. That does no harm: a plain
    // pick repeats itself, and a Shift pick leaves m_anchor alone, so the range comes out the
    // same.
    connect(m_month, &QCalendarWidget::selectionChanged, this,
            [this] { pickInMonth(m_month->selectedDate()); });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CalendarWindow::pickInList);
    connect(&m_operations.calendar(), &SchoolCalendar::changed, this, &CalendarWindow::followStoredCalendar);

    askIcsPath = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("导入日历"), QString(),
                                            QStringLiteral("iCalendar 日历 (*.ics)"));
    };
    confirmImport = [this](ImportPreview& preview) {
        ImportPreviewDialog dialog(preview, m_operations.timetable(), this);
        return dialog.exec() == QDialog::Accepted;
    };
    // The answers in the order of the enumerations.
    askOnConflict = [this] {
        return static_cast<ConflictAnswer>(prompts::ask(
            this,
            QStringLiteral("这个窗口打开以后，校历已在别处更改并保存（网页控制台、命令行或另一个窗口）。\n"
                           "重新载入：放弃这里的修改，显示已保存的校历。\n"
                           "覆盖保存：用这里的校历替换别处保存的校历。"),
            {QStringLiteral("重新载入"), QStringLiteral("覆盖保存"), QStringLiteral("取消")}));
    };
    askOnClose = [this] {
        return static_cast<CloseAnswer>(
            prompts::ask(this, QStringLiteral("校历有未保存的修改，关闭前要保存吗？"),
                         {QStringLiteral("保存"), QStringLiteral("不保存"), QStringLiteral("取消")}));
    };
    inform = [this](const QString& text) { prompts::inform(this, text); };
    warn = [this](const QString& text) { prompts::warn(this, text); };

    load(m_operations.calendar().days());
    {
        // Setting the date that is already selected raises no signal, so the strip cannot depend
        // on one here; it is filled by the explicit calls that follow, and the signal is kept
        // quiet.
        const QSignalBlocker quiet(m_month);
        m_month->setSelectedDate(today());
    }
    pick(today());
    selectInList(today(), today());
}

// The date by the operations' clock, not the system's directly; it decides what counts as past or
// upcoming and is the day an import is worked out from.
QDate CalendarWindow::today() const
{
    return m_operations.clock().now().date();
}

// The order of the two dates is not checked here: apply() refuses a reversed range, and remove()
// finds nothing in one.
void CalendarWindow::setRange(const QDate& first, const QDate& last)
{
    m_first->setDate(first);
    m_last->setDate(last);
}

void CalendarWindow::setArrangement(const Arrangement& arrangement, const QString& note)
{
    // On a box that is not editable this selects the matching entry; a text that is not in the
    // list would leave the previous choice standing.
    m_arrangement->setCurrentText(arrangement.text());
    m_note->setText(note);
}

QDate CalendarWindow::rangeFirst() const
{
    return m_first->date();
}

QDate CalendarWindow::rangeLast() const
{
    return m_last->date();
}

Arrangement CalendarWindow::arrangement() const
{
    // Dereferenced unchecked: each word of vocabulary::arrangements() must be one that
    // Arrangement::parse accepts, so a word added there has to be parsed as well.
    return *Arrangement::parse(m_arrangement->currentText());
}

QString CalendarWindow::note() const
{
    return m_note->text().trimmed();
}

// A date with an entry shows that entry in the strip; a date without one keeps the strip's
// arrangement and note, so that one arrangement can be given to scattered dates one after
// another (the date fields always show what 添加/更改 will write to).
void CalendarWindow::pick(const QDate& date)
{
    // Moved only by a plain pick, so one Shift-click after another measures from the same date.
    m_anchor = date;
    setRange(date, date);
    const auto it =
        std::find_if(m_days.cbegin(), m_days.cend(), [&](const CalendarDay& d) { return d.date == date; });
    if (it != m_days.cend())
        setArrangement(it->arrangement, it->note);
}

void CalendarWindow::pickInMonth(const QDate& date)
{
    // The calendar's signals carry no modifiers, so Shift is read from the keyboard state. With
    // the 10th as anchor, Shift on the 14th gives 10 to 14, and then Shift on the 7th gives 7 to
    // 10. The strip's arrangement and note stay as they are.
    if ((QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) && m_anchor.isValid())
        setRange(std::min(m_anchor, date), std::max(m_anchor, date));
    else
        pick(date);
    selectInList(rangeFirst(), rangeLast());
}

// One row picks its date; several set the range from the first to the last selected date.
void CalendarWindow::pickInList()
{
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // Clearing the selection leaves the strip's range as it was.
    if (rows.isEmpty())
        return;
    // The selected rows come in no promised order, so the outermost are searched for. List rows
    // and m_days share their indexes and date order, so the lowest row is the earliest date. Rows
    // of the 1st and the 5th give the whole range 1 to 5, including dates between them that are
    // not selected or have no entry.
    const auto [low, high] =
        std::minmax_element(rows.cbegin(), rows.cend(),
                            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    const QDate first = m_days.at(low->row()).date;
    if (low->row() == high->row())
        pick(first);
    else
        setRange(first, m_days.at(high->row()).date);
    // Unblocked, the month would answer with pickInMonth, which replaces a range just taken from
    // several rows and selects the list anew.
    const QSignalBlocker quiet(m_month);
    m_month->setSelectedDate(first);
}

// Selects the rows of the list within [first, last] without picking them again.
void CalendarWindow::selectInList(const QDate& first, const QDate& last)
{
    // Keeps pickInList from running for a selection made by the program. The view does not hear of
    // the change either, hence the explicit repaint at the end.
    const QSignalBlocker quiet(m_list->selectionModel());
    m_list->clearSelection();
    QModelIndex top;
    for (int r = 0; r < m_days.size(); ++r) {
        if (m_days.at(r).date < first || m_days.at(r).date > last)
            continue;
        const QModelIndex index = m_list->model()->index(r, 0);
        m_list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (!top.isValid())
            top = index;
    }
    if (top.isValid()) {
        // The keyboard goes on from the picked date.
        m_list->selectionModel()->setCurrentIndex(top, QItemSelectionModel::NoUpdate);
        m_list->scrollTo(top);
    }
    m_list->viewport()->update();
}

// Makes `stored` both the edited copy and its base, dropping any edits. The base is copied after
// showDays has sorted the days; otherwise a mere difference in order would count as an unsaved
// edit.
void CalendarWindow::load(const QVector<CalendarDay>& stored)
{
    showDays(stored);
    m_base = m_days; // in the list's date order
    m_notice->hide();
}

void CalendarWindow::reload()
{
    m_operations.rereadCalendar();
    // Called whatever the reread brought: followStoredCalendar alone would keep a window that has
    // edits as it is.
    load(m_operations.calendar().days());
}

void CalendarWindow::followStoredCalendar()
{
    const QVector<CalendarDay>& stored = m_operations.calendar().days();
    if (stored != m_base && !hasUnsavedEdits())
        load(stored);
    // Compared afresh, because load may just have moved m_base. The notice also goes away when the
    // stored calendar returns to what this window was loaded from.
    m_notice->setVisible(stored != m_base);
}

// The one place that replaces m_days, so that list, month and upcoming line cannot drift from it.
// Change the days through here.
void CalendarWindow::showDays(QVector<CalendarDay> days)
{
    std::sort(days.begin(), days.end(),
              [](const CalendarDay& a, const CalendarDay& b) { return a.date < b.date; });
    // Must come before m_days is replaced: the old entries are the record of which dates are
    // marked, and a deleted date would otherwise keep its colour.
    for (const CalendarDay& old : std::as_const(m_days))
        m_month->setDateTextFormat(old.date, {});
    m_days = std::move(days);

    {
        // Removing selected rows changes the selection, and pickInList would then rewrite the
        // strip's range in the middle of the update.
        const QSignalBlocker quiet(m_list->selectionModel());
        m_list->setRowCount(static_cast<int>(m_days.size()));
    }
    for (int r = 0; r < m_days.size(); ++r) {
        const CalendarDay& day = m_days.at(r);
        m_list->setItem(r, DateColumn, new QTableWidgetItem(CalendarDay::dateText(day.date)));
        m_list->setItem(r, WeekdayColumn, new QTableWidgetItem(holidays::weekdayText(day.date)));
        auto* arrangement = new QTableWidgetItem(day.arrangement.text());
        calendarlook::paint(arrangement, day.arrangement);
        m_list->setItem(r, ArrangementColumn, arrangement);
        m_list->setItem(r, NoteColumn, new QTableWidgetItem(day.note));
        m_month->setDateTextFormat(day.date, calendarlook::dayFormat(day.arrangement));
    }
    // Entries may have moved to other rows, so the selection is made again from the strip's dates.
    selectInList(rangeFirst(), rangeLast());

    QStringList next;
    // Today counts as upcoming. The days are sorted, so the first five found are the nearest.
    for (const CalendarDay& day : std::as_const(m_days))
        if (day.date >= today() && next.size() < 5)
            next << CalendarDay::dateText(day.date) + QLatin1Char(' ') + day.arrangement.text() +
                        (day.note.isEmpty() ? QString() : QLatin1Char(' ') + day.note);
    m_upcoming->setText(next.isEmpty() ? QStringLiteral("接下来没有特殊日期。")
                                       : QStringLiteral("接下来：") + next.join(QStringLiteral("；")));
}

void CalendarWindow::apply()
{
    const QDate first = rangeFirst();
    const QDate last = rangeLast();
    // daysTo leaves out the first day: the 1st to the 7th is 6 but covers 7 dates. Hence >=, which
    // lets 400 dates through (a difference of 399) and refuses 401.
    if (last < first || first.daysTo(last) >= kLongestRangeDays) {
        warn(QStringLiteral("日期范围无效：结束日期不能早于开始日期，且最多 %1 天。").arg(kLongestRangeDays));
        return;
    }
    QVector<CalendarDay> range;
    for (QDate date = first; date <= last; date = date.addDays(1))
        range << CalendarDay{date, arrangement(), note()};
    showDays(holidays::merged(m_days, range));
}

void CalendarWindow::remove()
{
    // Both ends of the range are removed too. Dates in it without an entry do not matter.
    QVector<CalendarDay> kept;
    for (const CalendarDay& day : std::as_const(m_days))
        if (day.date < rangeFirst() || day.date > rangeLast())
            kept << day;
    showDays(kept);
}

void CalendarWindow::removePast()
{
    QVector<CalendarDay> kept;
    for (const CalendarDay& day : std::as_const(m_days))
        if (day.date >= today())
            kept << day;
    showDays(kept);
}

namespace {

// A calendar file read and its import worked out: a file of megabytes with thousands of rules
// takes a second or two, so this runs on a worker thread, never the bell's.
struct ImportRead
{
    // Empty when the file could not be read or understood; `error` is then what the operator is
    // shown.
    std::optional<holidays::Import> import;
    QString error;
};

// Gets today as an argument, so the worker thread touches neither the window nor the operations.
ImportRead readImport(const QString& path, const QDate& today)
{
    ImportRead read;
    const std::optional<QByteArray> bytes = readWholeFile(path, kLargestIcsBytes, &read.error);
    if (!bytes)
        return read;
    const std::optional<IcsCalendar> calendar =
        readIcsCalendar(*bytes, QTimeZone::systemTimeZone(), holidays::firstRecurrenceDate(today),
                        holidays::lastRecurrenceDate(today), &read.error);
    if (calendar)
        read.import = holidays::importOf(*calendar, std::nullopt);
    return read;
}

} // namespace

void CalendarWindow::importFile()
{
    if (m_importing)
        return; // one file at a time
    const QString path = askIcsPath();
    if (path.isEmpty())
        return;
    m_importing = true;
    // A child of the window: if the window goes away during the read, so does the watcher, and the
    // result is dropped unseen.
    auto* watcher = new QFutureWatcher<ImportRead>(this);
    connect(watcher, &QFutureWatcher<ImportRead>::finished, this, [this, watcher, path] {
        // Deferred, since the watcher is still emitting its signal and its result is read below.
        watcher->deleteLater();
        m_importing = false;
        showImport(QFileInfo(path).fileName(), watcher->result().import, watcher->result().error);
        emit importFinished();
    });
    // Set after the connection is made, so that a read that finishes at once is not missed.
    watcher->setFuture(QtConcurrent::run(readImport, path, today()));
}

void CalendarWindow::showImport(const QString& fileName, const std::optional<holidays::Import>& import,
                                const QString& error)
{
    if (!import) {
        warn(error + kUnchanged);
        return;
    }
    // Compared with the days as they are now, including unsaved edits and those made while the
    // file was being read.
    ImportPreview preview = ImportPreview::of(fileName, *import, m_days);
    if (preview.isEmpty()) {
        inform(QStringLiteral("日历文件中的日期都已在校历中。") + kUnchanged);
        return;
    }
    if (!confirmImport(preview))
        return;
    // Taken after the confirmation, because the operator can adjust the preview there.
    const QVector<CalendarDay> accepted = preview.accepted();
    showDays(holidays::merged(m_days, accepted));
    inform(QStringLiteral("从日历文件导入了 %1 天，保存后生效。").arg(accepted.size()));
}

// Tries until the calendar is written, the write fails or the operator gives way; only an answer
// of Overwrite goes round again. Loaded from A while B is stored, the first try conflicts;
// Overwrite then tries against B, and if C has been saved by then, the question comes again.
bool CalendarWindow::save()
{
    QString revision = CalendarStore::revisionOf(m_base);
    for (;;) {
        CalendarStore::Outcome outcome = m_operations.saveCalendarOver(revision, m_days, Caller::desktop());
        if (outcome.kind == CalendarStore::Outcome::Kind::Saved) {
            saved();
            return true;
        }
        if (outcome.kind == CalendarStore::Outcome::Kind::Failed) {
            warn(outcome.failure);
            return false;
        }
        // The stored calendar is in force already (the save put it there); the window says
        // it changed.
        m_notice->show();
        switch (askOnConflict()) {
        case ConflictAnswer::Reload:
            // Still false, as nothing was written: a close that asked for the save stays open and
            // shows the reloaded calendar.
            reload();
            return false;
        case ConflictAnswer::Cancel:
            return false;
        case ConflictAnswer::Overwrite:
            // Over the calendar just seen: one saved meanwhile again is asked about again.
            revision = outcome.revision;
            break;
        }
    }
}

void CalendarWindow::saved()
{
    // The base moves up to what was written, so the window has no unsaved edits. The notice is
    // hidden after that, as a change signal during the save would have been compared with the old
    // base.
    m_base = m_days;
    m_notice->hide();
    inform(CalendarStore::kSaved);
}

void CalendarWindow::closeEvent(QCloseEvent* event)
{
    if (hasUnsavedEdits()) {
        switch (askOnClose()) {
        case CloseAnswer::Save:
            // A failed write or a conflict answered without overwriting keeps the window, and with
            // it the operator's chance to act.
            if (!save()) {
                event->ignore();
                return;
            }
            break;
        case CloseAnswer::Discard:
            // Brings copy and base together again, so a further close has nothing to ask about.
            reload();
            break;
        case CloseAnswer::Cancel:
            event->ignore();
            return;
        }
    }
    QWidget::closeEvent(event);
}
