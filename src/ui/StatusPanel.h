#pragma once
// The main window's upper right: the title, the clock, the day the bells ring by, the
// forecast, the 作息表运行 and 功放电源 lights, the plan in force (作息方案) and what plays now. Each follows
// the signal of what it shows, so only what changed is redrawn. UI thread.
#include "model/PlanInForce.h"
#include "model/SchoolCalendar.h"
#include "model/Weekday.h"

#include <QWidget>
#include <optional>

class Operations;
class QFrame;
class QLabel;

class StatusPanel : public QWidget
{
    Q_OBJECT
public:
    StatusPanel(const Operations& operations, QWidget* parent);

    // The plan line: "作息方案：夏季作息（10月1日起冬季作息）"; empty while the school has 默认
    // only and no date names another plan.
    static QString planText(const QString& today, const std::optional<PlanChange>& next, bool hasPlans);

private:
    void build();
    void followEngine();
    void showWeekday();
    // The 作息表运行 light: black while stopped, orange on a 放假 day, else green.
    void showTimetableLight();
    void showPlan();

    const Operations& m_operations;
    QLabel* m_clock = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_weekday = nullptr;
    QLabel* m_forecast = nullptr;
    QLabel* m_nowPlaying = nullptr;
    QLabel* m_plan = nullptr;
    QDate m_planShownFor;
    QFrame* m_timetableLight = nullptr;
    QFrame* m_amplifierLight = nullptr;
};
