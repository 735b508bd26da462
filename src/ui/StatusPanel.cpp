/*
 * Lays out fixed labels and two small coloured squares once, then keeps them current through
 * signals from the engine objects reached by Operations. The weekday, the timetable light and the
 * plan have show methods that read the present state afresh, whichever signal called them, and
 * followEngine also calls them once to fill in the starting state. The clock, the forecast and the
 * playing title take their text from the signal itself. Both lights go through paint, which keeps
 * the last colour on the widget.
 */
#include "StatusPanel.h"

#include "TimetableTableModel.h"
#include "TimetableView.h"
#include "engine/AmplifierSwitch.h"
#include "engine/Operations.h"
#include "engine/Player.h"
#include "engine/Schedule.h"
#include "engine/SecondClock.h"
#include "engine/WeatherReport.h"
#include "model/Settings.h"
#include "model/Timetable.h"
#include "model/Vocabulary.h"
#include "platform/Clock.h"
#include "platform/TimeText.h"

#include <QFrame>
#include <QLabel>

namespace {

// The 作息表运行 light on a 放假 day: running, but nothing rings today.
constexpr int kHolidayOrange = 42495; // red 255, green 165, blue 0

// Restyles an indicator only when its colour changes: a style sheet set re-polishes the
// widget, and the window renders five times a second while music plays.
void paint(QFrame* box, int value)
{
    // The last colour lives on the widget as a dynamic property. The isValid test matters on the
    // first call: an unset property reads as 0, which is also colour::black, so a light that
    // starts black would otherwise get no style.
    const QVariant shown = box->property("colour");
    if (shown.isValid() && shown.toInt() == value)
        return;
    box->setProperty("colour", value);
    // name() gives the #rrggbb form: 42495 splits into red 255, green 165, blue 0 and becomes
    // #ffa500.
    box->setStyleSheet(
        QStringLiteral("background-color: %1; border: 1px solid gray;").arg(toQColor(value).name()));
}

} // namespace

StatusPanel::StatusPanel(const Operations& operations, QWidget* parent)
    : QWidget(parent), m_operations(operations)
{
    // The panel's own coordinates start at the window's (230, 10).
    setGeometry(230, 10, 640, 284);
    // build must come first: followEngine writes to the widgets at once, and until build has run
    // their pointers are null.
    build();
    followEngine();
}

QString StatusPanel::planText(const QString& today, const std::optional<PlanChange>& next, bool hasPlans)
{
    // Either reason is enough to show the line. With plans but no coming change it ends after
    // today's plan, without brackets; with neither, the label goes blank.
    if (!hasPlans && !next)
        return {};
    QString text = QStringLiteral("作息方案：") + today;
    if (next)
        text += QStringLiteral("（") + next->text() + QStringLiteral("）");
    return text;
}

void StatusPanel::build()
{
    // The panel is the parent, so Qt deletes the labels with it, and captions whose text stays
    // fixed need no member.
    auto label = [this](const QString& text, int x, int y, int w, int h) {
        auto* l = new QLabel(text, this);
        // Titles, notes, forecasts and stream titles come from files and the network: shown
        // as written, never as markup.
        l->setTextFormat(Qt::PlainText);
        l->setGeometry(x, y, w, h);
        l->setStyleSheet(QStringLiteral("color: white;"));
        return l;
    };
    m_title = label({}, 0, 0, 640, 50);
    m_title->setAlignment(Qt::AlignCenter);
    // This replaces the style sheet set by label(), so the white has to be repeated.
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 28px; font-weight: bold;"));
    m_clock = label({}, 0, 60, 400, 24);
    m_weekday = label({}, 410, 54, 230, 36);
    m_weekday->setWordWrap(true);
    m_forecast = label({}, 0, 90, 640, 120);
    m_forecast->setWordWrap(true);
    m_forecast->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label(QStringLiteral("作息表运行"), 0, 220, 80, 20);
    m_timetableLight = new QFrame(this);
    m_timetableLight->setObjectName(QStringLiteral("timetableLight"));
    m_timetableLight->setGeometry(80, 222, 16, 16);
    label(QStringLiteral("功放电源"), 120, 220, 80, 20);
    m_amplifierLight = new QFrame(this);
    m_amplifierLight->setObjectName(QStringLiteral("amplifierLight"));
    m_amplifierLight->setGeometry(190, 222, 16, 16);
    m_plan = label({}, 220, 220, 420, 20);
    m_plan->setObjectName(QStringLiteral("planInForce"));
    m_nowPlaying = label({}, 0, 260, 640, 24);
}

void StatusPanel::followEngine()
{
    const Operations& e = m_operations;
    connect(&e.seconds(), &SecondClock::second, this,
            [this](const QDateTime& second) { m_clock->setText(clockText(second)); });
    connect(&e.settings(), &Settings::changed, this,
            [this] { m_title->setText(m_operations.settings().title()); });
    m_title->setText(e.settings().title());
    connect(&e.timetable(), &Timetable::weekdayChanged, this, &StatusPanel::showWeekday);
    // Whether the day is a holiday shows in both the weekday text and the light, so this signal
    // drives both.
    connect(&e.timetable(), &Timetable::weekdayChanged, this, &StatusPanel::showTimetableLight);
    showWeekday();
    connect(&e.weather(), &WeatherReport::forecastChanged, m_forecast, &QLabel::setText);
    connect(&e.player(), &Player::nowPlayingChanged, m_nowPlaying, &QLabel::setText);
    m_nowPlaying->setText(e.player().nowPlaying());
    connect(&e.schedule(), &Schedule::runningChanged, this, &StatusPanel::showTimetableLight);
    showTimetableLight();
    // The day's plan changes with the date, the plans and the calendar.
    connect(&e.seconds(), &SecondClock::second, this, [this](const QDateTime& second) {
        // Checked at every second signal, but the plan is worked out again only once the date
        // differs from the one showPlan recorded, as after midnight. Changes within a day come
        // through the two connections below.
        if (second.date() != m_planShownFor)
            showPlan();
    });
    connect(&e.timetable(), &Timetable::changed, this, &StatusPanel::showPlan);
    connect(&e.calendar(), &SchoolCalendar::changed, this, &StatusPanel::showPlan);
    showPlan();
    connect(&e.amplifier(), &AmplifierSwitch::switched, this,
            [this](bool on) { paint(m_amplifierLight, on ? colour::green : colour::black); });
    // Dark blue stands until the first switched signal, distinct from green for on and black for
    // off.
    paint(m_amplifierLight, colour::darkBlue);
}

void StatusPanel::showWeekday()
{
    const Timetable& timetable = m_operations.timetable();
    // May hold no value; the style below therefore tests the day before its arrangement, and such
    // a day gets the plain white text.
    const std::optional<CalendarDay> day = timetable.calendarDay();
    m_weekday->setText(vocabulary::dayText(timetable.weekday(), day));
    // A day without bells must not pass unnoticed: white bold on red.
    m_weekday->setStyleSheet(
        day && day->arrangement.isHoliday()
            ? QStringLiteral("color: white; background-color: #c00000; font-weight: bold; padding: 0 4px;")
            : QStringLiteral("color: white;"));
}

void StatusPanel::showTimetableLight()
{
    const std::optional<CalendarDay> day = m_operations.timetable().calendarDay();
    // Stopped is tested before the holiday, so a stopped timetable shows black on a 放假 day too.
    // The tooltip is set beside the colour in each branch so that the two agree.
    if (!m_operations.schedule().isRunning()) {
        paint(m_timetableLight, colour::black);
        m_timetableLight->setToolTip(QStringLiteral("作息表已关闭"));
    } else if (day && day->arrangement.isHoliday()) {
        paint(m_timetableLight, kHolidayOrange);
        m_timetableLight->setToolTip(QStringLiteral("今天放假，作息表不打铃"));
    } else {
        paint(m_timetableLight, colour::green);
        m_timetableLight->setToolTip(QStringLiteral("作息表运行中"));
    }
}

void StatusPanel::showPlan()
{
    const Operations& e = m_operations;
    const QDate today = e.clock().now().date();
    // The per-second check compares against this date; if it were not recorded, the plan would be
    // worked out again every second.
    m_planShownFor = today;
    m_plan->setText(planText(e.schedule().planOn(today).plan,
                             nextPlanChange(today, e.timetable(), e.calendar()),
                             !e.timetable().plans().isEmpty()));
}
