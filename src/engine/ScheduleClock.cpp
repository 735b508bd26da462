#include "ScheduleClock.h"

#include "engine/Amplifier.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/Weather.h"
#include "model/State.h"
#include "platform/Clock.h"
#include "platform/Delay.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/MediaPlayer.h"
#include "platform/TimeText.h"

#include <QBrush>
#include <cmath>

namespace {
const QString kMusic = QStringLiteral("放音乐");
const QString kRadio = QStringLiteral("播电台");
const QString kWeather = QStringLiteral("天气预报");
const QString kYes = QStringLiteral("是");
} // namespace

ScheduleClock::ScheduleClock(State& state, Clock& clock, Player& player, Radio& radio, Amplifier& amplifier,
                             Weather& weather, QObject* parent)
    : QObject(parent), m_state(state), m_clock(clock), m_player(player), m_radio(radio),
      m_amplifier(amplifier), m_weather(weather)
{
    m_timer1.setTimerType(Qt::PreciseTimer);
    connect(&m_timer1, &QTimer::timeout, this, &ScheduleClock::tick);
}

QTime ScheduleClock::addtime(const QTime& times, const QVariant& adtime)
{
    bool ok = false;
    const double seconds = adtime.typeId() == QMetaType::QString ? adtime.toString().trimmed().toDouble(&ok)
                                                                 : adtime.toDouble(&ok);
    const qint64 add = ok ? static_cast<qint64>(std::nearbyint(seconds)) : 0;
    const qint64 day = 24 * 3600;
    const qint64 total =
        ((times.hour() * 3600 + times.minute() * 60 + times.second() + add) % day + day) % day;
    return QTime(static_cast<int>(total / 3600), static_cast<int>(total / 60 % 60),
                 static_cast<int>(total % 60));
}

QString ScheduleClock::WeekChar(int n)
{
    static const QString chars[] = {QStringLiteral("日"), QStringLiteral("一"), QStringLiteral("二"),
                                    QStringLiteral("三"), QStringLiteral("四"), QStringLiteral("五"),
                                    QStringLiteral("六")};
    return n >= 1 && n <= 7 ? chars[n - 1] : QString();
}

void ScheduleClock::tick()
{
    State& s = m_state;
    if (s.lintick < 3)
        ++s.lintick;
    if (s.weekflag == 0)
        s.weeknum = static_cast<qint16>(m_clock.now().date().dayOfWeek() % 7 + 1); // Qt: Monday 1 .. Sunday 7
    s.label3 = QStringLiteral("周") + WeekChar(s.weeknum) + QStringLiteral("打铃");
    s.notify();

    if (s.lintick == 3) {
        const int day = s.weeknum - 1;
        // Every row is examined even after a firing; the called operations may reload the
        // timetable, so the bounds are read anew for each row.
        for (int i = 0; i < s.lincount && i < s.lintime.size() && i < s.linday.size(); ++i) {
            const bool today = day >= 0 && day < 7 && s.linday.at(i)[day] == kYes;
            if (today && m_clock.timeOfDay() == s.lintime.at(i))
                fire(i);
            if (i < s.lintime.size() && today && addtime(m_clock.timeOfDay(), 5) == s.lintime.at(i)) {
                s.lintick = 0;
                qCInfo(lcSchedule) << "amplifier on ahead of row" << i << longTimeText(s.lintime.at(i));
                m_amplifier.开电源();
            }
        }
    }

    if (s.linstop == m_clock.timeOfDay() && s.lintick == 3) {
        s.lintick = 0;
        qCInfo(lcSchedule) << "broadcast stop at" << longTimeText(s.linstop);
        m_player.stopt();
        m_amplifier.关电源();
    }
}

void ScheduleClock::fire(int i)
{
    State& s = m_state;
    s.lintick = 0;
    const QString bell = s.linbell.value(i);
    qCInfo(lcSchedule) << "fire row" << i << longTimeText(s.lintime.value(i)) << bell;
    m_player.playlin(s.bellFile(bell));

    emit scrollToRow(i + 1);
    clrcolor();
    colourRow(i + 1, colour::red);

    s.linstop = addtime(m_clock.timeOfDay(), m_player.mplayer1().duration() + 4);
    if (bell == kMusic) {
        m_player.playmu();
        s.linstop = addtime(m_clock.timeOfDay(), s.mutime);
    }
    if (bell == kRadio) {
        s.dianidx = Radio::电台名转指针(s.diantai, s.lindian);
        m_radio.start();
        s.linstop = addtime(m_clock.timeOfDay(), s.mutime);
    }
    if (bell == kWeather) {
        m_weather.天气预报();
        s.linstop = addtime(m_clock.timeOfDay(), 30);
    }
    s.notify();
}

void ScheduleClock::开作息表()
{
    setTimerInterval(m_timer1, kStartedInterval);
    m_state.zxb = colour::green;
    m_state.linstate = 1;
    IniFile(m_state.iniFile())
        .write(QStringLiteral("sysini"), QStringLiteral("打铃状态"), QStringLiteral("1"));
    qCInfo(lcSchedule) << "timetable started";
    m_state.notify();
}

void ScheduleClock::关作息表()
{
    setTimerInterval(m_timer1, 0);
    m_state.zxb = colour::black;
    m_state.linstate = 0;
    IniFile(m_state.iniFile())
        .write(QStringLiteral("sysini"), QStringLiteral("打铃状态"), QStringLiteral("0"));
    qCInfo(lcSchedule) << "timetable stopped";
    m_state.notify();
}

void ScheduleClock::chooseWeekday(int weeknum)
{
    if (weeknum < 1 || weeknum > 7)
        return;
    const bool wasChecked = m_state.weekChecked[weeknum - 1];
    m_state.weekChecked.fill(false);
    if (wasChecked) {
        m_state.weekflag = 0;
    } else {
        m_state.weekChecked[weeknum - 1] = true;
        m_state.weeknum = static_cast<qint16>(weeknum);
        m_state.weekflag = 1;
    }
    m_state.notify();
}

void ScheduleClock::cancelWeekOverride()
{
    m_state.weekflag = 0;
    m_state.weekChecked.fill(false);
    m_state.notify();
}

void ScheduleClock::clickRow(int viewRow)
{
    if (viewRow <= 0 || viewRow > m_state.grid.rowCount())
        return;
    const QStandardItem* item = m_state.grid.item(viewRow - 1, 0);
    m_state.mus = item ? item->text() : QString();
    clrcolor();
    colourRow(viewRow, colour::green);
    m_state.notify();
}

void ScheduleClock::clrcolor()
{
    for (int r = 1; r <= m_state.grid.rowCount(); ++r)
        colourRow(r, colour::gridBackground);
}

void ScheduleClock::colourRow(int viewRow, int value)
{
    QStandardItemModel& grid = m_state.grid;
    for (int c = 0; c < 2; ++c) {
        QStandardItem* item = grid.item(viewRow - 1, c);
        if (!item) {
            item = new QStandardItem;
            grid.setItem(viewRow - 1, c, item);
        }
        item->setBackground(colour::toQColor(value));
    }
}
