#include "CalendarWindow.h"

#include "engine/Engine.h"
#include "model/CalendarStore.h"
#include "model/HolidayImport.h"
#include "platform/IcsEvents.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace {

QVector<Arrangement> allArrangements()
{
    QVector<Arrangement> all{Arrangement{}};
    // 按周一 .. 按周六, then 按周日: the school week's order.
    for (int i = 1; i <= weekdays::kCount; ++i)
        all << Arrangement{static_cast<Weekday>(i % weekdays::kCount)};
    return all;
}

QComboBox* arrangementBox(QWidget* parent, bool holidays = true)
{
    auto* box = new QComboBox(parent);
    for (const Arrangement& a : allArrangements())
        if (holidays || !a.isHoliday())
            box->addItem(a.text());
    return box;
}

// The operator's choice of weekday for each make-up day of an import.
bool askMakeUpWeekdays(QWidget* parent, QVector<CalendarDay>& makeUpDays)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("补班日按哪天的作息表打铃"));
    auto* form = new QFormLayout;
    QVector<QComboBox*> boxes;
    for (const CalendarDay& day : makeUpDays) {
        QComboBox* box = arrangementBox(&dialog, false);
        box->setCurrentText(day.arrangement.text());
        form->addRow(CalendarDay::dateText(day.date) + QLatin1Char(' ') + day.note, box);
        boxes << box;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    for (int i = 0; i < makeUpDays.size(); ++i)
        makeUpDays[i].arrangement = *Arrangement::parse(boxes.at(i)->currentText());
    return true;
}

} // namespace

CalendarWindow::CalendarWindow(Engine& engine, QWidget* parent) : QWidget(parent), m_engine(engine)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("校历"));

    m_month = new QCalendarWidget(this);
    m_month->setFirstDayOfWeek(Qt::Monday);
    m_list = new QTableWidget(0, 3, this);
    m_list->setHorizontalHeaderLabels(
        {QStringLiteral("日期"), QStringLiteral("安排"), QStringLiteral("说明")});
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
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
    m_upcoming->setWordWrap(true);

    auto* strip = new QHBoxLayout;
    strip->addWidget(new QLabel(QStringLiteral("从"), this));
    strip->addWidget(m_first);
    strip->addWidget(new QLabel(QStringLiteral("到"), this));
    strip->addWidget(m_last);
    strip->addWidget(m_arrangement);
    strip->addWidget(m_note, 1);
    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const QString& text, void (CalendarWindow::*slot)()) {
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button(QStringLiteral("添加/更改"), &CalendarWindow::apply);
    button(QStringLiteral("删除"), &CalendarWindow::remove);
    button(QStringLiteral("删除过去的日期"), &CalendarWindow::removePast);
    button(QStringLiteral("导入日历"), &CalendarWindow::importFile);
    button(QStringLiteral("保存"), &CalendarWindow::save);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_month, 0, 0);
    grid->addWidget(m_list, 0, 1);
    grid->addLayout(strip, 1, 0, 1, 2);
    grid->addLayout(buttons, 2, 0, 1, 2);
    grid->addWidget(m_upcoming, 3, 0, 1, 2);
    resize(860, 460);

    connect(m_month, &QCalendarWidget::clicked, this, &CalendarWindow::pick);
    connect(m_list, &QTableWidget::cellClicked, this, [this](int row) { pick(m_days.value(row).date); });

    askIcsPath = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("导入日历"), QString(),
                                            QStringLiteral("iCalendar 日历 (*.ics)"));
    };
    confirmMakeUpDays = [this](QVector<CalendarDay>& makeUpDays) {
        return askMakeUpWeekdays(this, makeUpDays);
    };
    showMessage = [this](const QString& text) { QMessageBox::information(this, QString(), text); };

    setRange(today(), today());
    showDays(m_engine.calendar.days());
}

QDate CalendarWindow::today() const
{
    return m_engine.clock.now().date();
}

void CalendarWindow::setRange(const QDate& first, const QDate& last)
{
    m_first->setDate(first);
    m_last->setDate(last);
}

void CalendarWindow::setArrangement(const Arrangement& arrangement, const QString& note)
{
    m_arrangement->setCurrentText(arrangement.text());
    m_note->setText(note);
}

void CalendarWindow::pick(const QDate& date)
{
    setRange(date, date);
    const auto it =
        std::find_if(m_days.cbegin(), m_days.cend(), [&](const CalendarDay& d) { return d.date == date; });
    if (it != m_days.cend())
        setArrangement(it->arrangement, it->note);
}

void CalendarWindow::showDays(QVector<CalendarDay> days)
{
    std::sort(days.begin(), days.end(),
              [](const CalendarDay& a, const CalendarDay& b) { return a.date < b.date; });
    for (const CalendarDay& old : m_days)
        m_month->setDateTextFormat(old.date, {});
    m_days = std::move(days);

    m_list->setRowCount(static_cast<int>(m_days.size()));
    QTextCharFormat holiday;
    holiday.setForeground(Qt::red);
    holiday.setFontWeight(QFont::Bold);
    QTextCharFormat makeUp;
    makeUp.setForeground(Qt::blue);
    makeUp.setFontWeight(QFont::Bold);
    for (int r = 0; r < m_days.size(); ++r) {
        const CalendarDay& day = m_days.at(r);
        m_list->setItem(r, 0, new QTableWidgetItem(CalendarDay::dateText(day.date)));
        m_list->setItem(r, 1, new QTableWidgetItem(day.arrangement.text()));
        m_list->setItem(r, 2, new QTableWidgetItem(day.note));
        m_month->setDateTextFormat(day.date, day.arrangement.isHoliday() ? holiday : makeUp);
    }

    QStringList next;
    for (const CalendarDay& day : m_days)
        if (day.date >= today() && next.size() < 5)
            next << CalendarDay::dateText(day.date) + QLatin1Char(' ') + day.arrangement.text() +
                        (day.note.isEmpty() ? QString() : QLatin1Char(' ') + day.note);
    m_upcoming->setText(next.isEmpty() ? QStringLiteral("接下来没有特殊日期。")
                                       : QStringLiteral("接下来：") + next.join(QStringLiteral("；")));
}

void CalendarWindow::apply()
{
    const QDate first = m_first->date();
    const QDate last = m_last->date();
    if (last < first || first.daysTo(last) >= kLongestRangeDays) {
        showMessage(
            QStringLiteral("日期范围无效：结束日期不能早于开始日期，且最多 %1 天。").arg(kLongestRangeDays));
        return;
    }
    const Arrangement arrangement = *Arrangement::parse(m_arrangement->currentText());
    QVector<CalendarDay> range;
    for (QDate date = first; date <= last; date = date.addDays(1))
        range << CalendarDay{date, arrangement, m_note->text().trimmed()};
    showDays(holidays::merged(m_days, range));
}

void CalendarWindow::remove()
{
    const QDate first = m_first->date();
    const QDate last = m_last->date();
    QVector<CalendarDay> kept;
    for (const CalendarDay& day : m_days)
        if (day.date < first || day.date > last)
            kept << day;
    showDays(kept);
}

void CalendarWindow::removePast()
{
    QVector<CalendarDay> kept;
    for (const CalendarDay& day : m_days)
        if (day.date >= today())
            kept << day;
    showDays(kept);
}

void CalendarWindow::importFile()
{
    const QString path = askIcsPath();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showMessage(QStringLiteral("无法打开 %1：%2").arg(path, file.errorString()));
        return;
    }
    QString error;
    const std::optional<QVector<IcsEvent>> events = readIcsEvents(file.read(kLargestIcsBytes + 1), &error);
    if (!events) {
        showMessage(error + QStringLiteral(" 校历没有改变。"));
        return;
    }
    QVector<CalendarDay> imported = holidays::daysFrom(*events, std::nullopt);
    QVector<CalendarDay> makeUpDays;
    for (const CalendarDay& day : imported)
        if (!day.arrangement.isHoliday())
            makeUpDays << day;
    if (!makeUpDays.isEmpty() && !confirmMakeUpDays(makeUpDays))
        return;
    imported = holidays::merged(imported, makeUpDays);
    showDays(holidays::merged(m_days, imported));
    showMessage(QStringLiteral("从日历文件导入了 %1 天，保存后生效。").arg(imported.size()));
}

void CalendarWindow::save()
{
    if (auto failure = CalendarStore::save(m_engine.folder.connectionText(), m_days)) {
        showMessage(*failure);
        return;
    }
    m_engine.calendarRefresh.refresh();
    showMessage(CalendarStore::kSaved);
}
