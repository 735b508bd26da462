/*
 * Judges the state of the system as a fixed list of items, each with a level and a text. Signals
 * from the parts, the setters and a timer all lead to check(), which builds the whole list anew,
 * compares it with m_items, logs changes of level and emits changed() when anything differs. What
 * cannot be asked for later, such as unanswered switches or a failed record, is kept in members
 * when it is reported; the rest is read from the parts at each check. The item methods are const
 * and only judge.
 */
#include "Health.h"

#include "engine/AmplifierSwitch.h"
#include "engine/AudioOutputCheck.h"
#include "engine/Schedule.h"
#include "engine/SecondClock.h"
#include "engine/TimeSync.h"
#include "model/BellFolder.h"
#include "model/PlanInForce.h"
#include "model/Playlist.h"
#include "model/ProgramFolder.h"
#include "model/RecordWriter.h"
#include "model/Settings.h"
#include "model/Stations.h"
#include "model/Timetable.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SerialLine.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <cstdlib>

namespace {

// The key identifies an item from one check to the next: check() finds the earlier item by it, so
// it must be unique in the list.
Health::Item item(const char* key, const QString& title, Health::Level level, const QString& text)
{
    return {QString::fromLatin1(key), title, level, text};
}

// "8 小时", "2 小时 5 分钟", "7 分钟": to the nearest minute.
QString hoursAndMinutes(qint64 seconds)
{
    // Adding 30 before dividing rounds to the nearest minute: 7500 seconds give 7530 / 60 = 125,
    // shown as 2 小时 5 分钟, and 3570 give 60, shown as 1 小时. Under 30 seconds it says 0 分钟.
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60)
        return QStringLiteral("%1 分钟").arg(minutes);
    if (minutes % 60 == 0)
        return QStringLiteral("%1 小时").arg(minutes / 60);
    return QStringLiteral("%1 小时 %2 分钟").arg(minutes / 60).arg(minutes % 60);
}

} // namespace

Health::Health(const Parts& parts, QObject* parent) : QObject(parent), m_parts(parts)
{
    // The timer catches what sends no signal here, such as the disk filling up, a serial device
    // vanishing or the second clock standing still.
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &Health::check);
    // One answered switch ends the row of failures, so the counter holds consecutive failures and
    // not a total.
    connect(&parts.amplifier, &AmplifierSwitch::switched, this, [this] {
        m_unansweredInARow = 0;
        check();
    });
    connect(&parts.amplifier, &AmplifierSwitch::unanswered, this, [this] {
        ++m_unansweredInARow;
        check();
    });
    connect(&parts.audio, &AudioOutputCheck::changed, this, &Health::check);
    connect(&parts.timetable, &Timetable::changed, this, &Health::check);
    connect(&parts.schedule.calendar(), &SchoolCalendar::changed, this, &Health::check);
    connect(&parts.playlist, &Playlist::changed, this, &Health::check);
    connect(&parts.stations, &Stations::changed, this, &Health::check);
    connect(&parts.schedule, &Schedule::runningChanged, this, &Health::check);
    connect(&parts.schedule, &Schedule::clockFaultFound, this, &Health::check);
    // Stored without a check: the new offset shows at the next check(), for instance the one that
    // finished() makes.
    connect(&parts.timeSync, &TimeSync::offsetMeasured, this, [this](qint64 ms) { m_clockOffsetMs = ms; });
    connect(&parts.timeSync, &TimeSync::finished, this, [this](bool clockSet) {
        m_timeSyncFailed = !clockSet;
        // A clock the check set (or found within its tolerance) is off by no more than that.
        if (clockSet && !m_parts.timeSync.clockState().ntpSynchronising())
            m_clockOffsetMs = 0;
        check();
    });
    // The failure stands until a record is written successfully; the written() handler below
    // clears it.
    connect(&parts.records, &RecordWriter::failed, this, [this](const QString& why) {
        m_recordsFailure = why;
        check();
    });
    connect(&parts.settings, &Settings::written, this, &Health::check);
    connect(&parts.settings, &Settings::fileProblemsChanged, this, &Health::check);
    // Leaves at once when no failure stands, which spares a full check for each record written.
    connect(&parts.records, &RecordWriter::written, this, [this] {
        if (m_recordsFailure.isEmpty())
            return;
        m_recordsFailure.clear();
        check();
    });
}

void Health::start()
{
    // The first result is there at once instead of one timer interval later.
    check();
    m_timer.start();
}

void Health::setStoreRead(bool read)
{
    m_storeRead = read;
    check();
}

void Health::setEmergencyProblem(const QString& problem)
{
    m_emergencyProblem = problem;
    check();
}

void Health::setLinkage(Level level, const QString& text)
{
    m_linkageLevel = level;
    m_linkageText = text;
    check();
}

// Failures are kept by bare file name, so a later success for the same name takes the entry away.
// A success with no failure before it changes nothing and skips the check.
void Health::storeWritten(const QString& file, const std::optional<QString>& failure)
{
    const QString name = QFileInfo(file).fileName();
    if (failure)
        m_writeFailures.insert(name, *failure);
    else if (!m_writeFailures.remove(name))
        return;
    check();
}

void Health::check()
{
    // This order is also the order within a level in notOk(), and so decides which item
    // firstProblem() returns.
    const QVector<Item> items{amplifierItem(), audioItem(),     clockItem(),     diskItem(),   secondsItem(),
                              storeItem(),     timetableItem(), plansItem(),     bellsItem(),  recordsItem(),
                              writesItem(),    settingsItem(),  emergencyItem(), linkageItem()};
    // Texts are compared too, so a changed figure reaches the listeners even where the log below
    // stays quiet.
    if (items == m_items)
        return;
    for (const Item& now : items) {
        const auto before = std::find_if(m_items.cbegin(), m_items.cend(),
                                         [&now](const Item& i) { return i.key == now.key; });
        // Logged when its level changes: a text that follows a figure would fill the log.
        if (before != m_items.cend() && before->level == now.level)
            continue;
        if (before == m_items.cend() && now.level == Level::Ok)
            continue; // fine from the start: nothing to tell
        // A return to Ok is logged as information; a change to Warning or Problem, in either
        // direction, as a warning.
        if (now.level == Level::Ok)
            qCInfo(lcApp).noquote() << "health:" << now.key << "ok:" << now.text;
        else
            qCWarning(lcApp).noquote() << "health:" << now.key << levelText(now.level) + ':' << now.text;
    }
    // Stored before the signal, so that a listener calling notOk() gets the new items.
    m_items = items;
    emit changed();
}

QVector<Health::Item> Health::notOk() const
{
    QVector<Item> found;
    // Two passes put problems ahead of warnings: a disk warning and a store problem come out as
    // store, disk, although disk stands first in the list.
    for (const Level level : {Level::Problem, Level::Warning})
        for (const Item& i : m_items)
            if (i.level == level)
                found << i;
    return found;
}

std::optional<Health::Item> Health::firstProblem() const
{
    const QVector<Item> found = notOk();
    // Despite the method's name this can be a warning, namely when no item is at Problem.
    return found.isEmpty() ? std::nullopt : std::optional<Item>(found.first());
}

QString Health::levelText(Level level)
{
    switch (level) {
    case Level::Ok:
        return QStringLiteral("ok");
    case Level::Warning:
        return QStringLiteral("warning");
    case Level::Problem:
        return QStringLiteral("problem");
    }
    return {};
}

Health::Item Health::amplifierItem() const
{
    const QString title = QStringLiteral("功放控制器");
    const QString device = SerialLine::deviceFor(m_parts.settings.comPort(), m_parts.settings.serialDevice());
    // A missing device is told first, since a count of unanswered commands would say less about
    // the cause.
    if (!QFileInfo::exists(device))
        return item("amplifier", title, Level::Problem, QStringLiteral("找不到串口 %1").arg(device));
    // Fewer failures in a row than the limit leave the item Ok, so a single lost answer raises no
    // alarm when the limit is above one.
    if (m_unansweredInARow >= kUnansweredInARow)
        return item("amplifier", title, Level::Problem,
                    QStringLiteral("%1 无应答（连续 %2 次）").arg(device).arg(m_unansweredInARow));
    return item("amplifier", title, Level::Ok, device);
}

Health::Item Health::audioItem() const
{
    const QString title = QStringLiteral("音频输出");
    // Unknown counts as Ok, so that start-up does not report a fault before the check has a
    // result. Silent leaves the switch for the return at the end.
    switch (m_parts.audio.state()) {
    case AudioOutputCheck::State::Unknown:
        return item("audio", title, Level::Ok, QStringLiteral("正在检查"));
    case AudioOutputCheck::State::Working:
        return item("audio", title, Level::Ok, m_parts.audio.output());
    case AudioOutputCheck::State::Silent:
        break;
    }
    return item("audio", title, Level::Problem, QStringLiteral("声卡无法打开，声音没有输出"));
}

// The first condition that holds decides the text: a clock fault found today, then a measured
// offset, then an unsynchronised NTP service, then a failed time sync.
Health::Item Health::clockItem() const
{
    const QString title = QStringLiteral("时钟");
    // A clock that was wrong today: the bells of that time rang early or not at all.
    if (const std::optional<Schedule::ClockFault>& fault = m_parts.schedule.clockFault();
        fault && fault->found.date() == m_parts.clock.now().date()) {
        // Found at start, there is no moment of the jump to name, just how far ahead the last
        // run's clock was; otherwise the time it was noticed is given as well.
        const QString what =
            fault->atStart
                ? QStringLiteral("启动时发现上次运行时的时间比现在快 %1").arg(hoursAndMinutes(fault->seconds))
                : QStringLiteral("%1 时钟往回调了 %2")
                      .arg(fault->found.toString(QStringLiteral("HH:mm:ss")),
                           hoursAndMinutes(fault->seconds));
        return item("clock", title, Level::Problem,
                    what + QStringLiteral("：之前的时间不对，此后按现在的时间打铃，没响的铃见今日打铃记录"));
    }
    const ClockState state = m_parts.timeSync.clockState();
    // An offset counts in both directions, and none measured yet passes. The text keeps the sign:
    // -90500 ms, when over the limit, shows as -90.5.
    if (m_clockOffsetMs && std::abs(*m_clockOffsetMs) > kClockOffsetMs)
        return item("clock", title, Level::Problem,
                    QStringLiteral("时钟与校时网址相差 %1 秒").arg(*m_clockOffsetMs / 1000.0, 0, 'f', 1));
    if (state.ntpService && !state.synchronised)
        return item("clock", title, Level::Warning, QStringLiteral("NTP 服务还没有同步时钟"));
    // A failed time sync matters here only when no NTP service is present; with one, its own
    // synchronised state was judged above.
    if (!state.ntpService && m_timeSyncFailed)
        return item("clock", title, Level::Warning, QStringLiteral("上次校时失败"));
    return item("clock", title, Level::Ok,
                state.ntpSynchronising() ? QStringLiteral("NTP 同步中") : QStringLiteral("正常"));
}

Health::Item Health::diskItem() const
{
    const QString title = QStringLiteral("磁盘空间");
    // This looks at the volume that holds the program folder, which need not be the system's own.
    const QStorageInfo storage(m_parts.folder.path());
    if (!storage.isValid())
        return item("disk", title, Level::Problem, QStringLiteral("程序文件夹不可用"));
    const qint64 free = storage.bytesAvailable();
    // The figure is whole megabytes, rounded down, so 1.9 MB free reads as 1.
    if (free < kLowSpaceBytes)
        return item("disk", title, Level::Warning, QStringLiteral("只剩 %1 MB").arg(free / (1024 * 1024)));
    return item("disk", title, Level::Ok, QStringLiteral("空间充足"));
}

Health::Item Health::secondsItem() const
{
    const QString title = QStringLiteral("秒钟");
    // Invalid until the clock has handed out its first second, which is normal during start-up.
    const QDateTime& last = m_parts.seconds.lastHanded();
    if (!last.isValid())
        return item("seconds", title, Level::Ok, QStringLiteral("尚未开始"));
    // Measures how far the handed seconds lag behind the clock. If the clock was set back the
    // difference is negative and this item stays Ok.
    if (last.secsTo(m_parts.clock.now()) > kSecondsStaleSeconds)
        return item("seconds", title, Level::Problem,
                    QStringLiteral("最后处理的是 %1").arg(last.toString(QStringLiteral("HH:mm:ss"))));
    return item("seconds", title, Level::Ok, QStringLiteral("正常"));
}

Health::Item Health::storeItem() const
{
    const QString title = QStringLiteral("作息表数据");
    // Without a successful read the rows say nothing about the file, so this comes before the row
    // checks.
    if (!m_storeRead)
        return item("store", title, Level::Problem,
                    QStringLiteral("作息表文件 %1 无法读取")
                        .arg(QFileInfo(m_parts.folder.databaseFile()).fileName()));
    if (const QVector<Timetable::UnreadRow>& unread = m_parts.timetable.unreadRows(); !unread.isEmpty()) {
        QStringList named;
        // Names the first rows up to the limit and counts the rest: with 5 unread rows and a limit
        // of 3, three are named and 另有 2 行 follows.
        for (qsizetype i = 0; i < std::min<qsizetype>(unread.size(), kUnreadRowsNamed); ++i)
            named << QStringLiteral("第 %1 行（%2）的时间 %3")
                         .arg(unread.at(i).number)
                         .arg(unread.at(i).action, unread.at(i).storedTime);
        if (unread.size() > kUnreadRowsNamed)
            named << QStringLiteral("另有 %1 行").arg(unread.size() - kUnreadRowsNamed);
        return item(
            "store", title, Level::Problem,
            QStringLiteral(
                "%1 行的时间无法读取，不会响：%2。请在“数据编辑”或网页控制台的作息表中改正时间或删除这些行")
                .arg(unread.size())
                .arg(named.join(QStringLiteral("；"))));
    }
    // Reached when no unread rows are listed, so a timetable whose rows could not be read is told
    // as that and not as empty.
    if (m_parts.timetable.isEmpty())
        return item("store", title, Level::Problem, QStringLiteral("作息表是空的"));
    return item("store", title, Level::Ok, QStringLiteral("%1 行").arg(m_parts.timetable.size()));
}

Health::Item Health::timetableItem() const
{
    const QString title = QStringLiteral("作息表运行");
    // A stopped timetable is a problem when rows would ring today; on other days it is a warning.
    const bool schoolDay = m_parts.schedule.ringsAnyRowOn(m_parts.clock.now().date());
    if (!m_parts.schedule.isRunning())
        return item("timetable", title, schoolDay ? Level::Problem : Level::Warning,
                    schoolDay ? QStringLiteral("作息表已停止，今天有铃声") : QStringLiteral("作息表已停止"));
    return item("timetable", title, Level::Ok, QStringLiteral("运行中"));
}

Health::Item Health::plansItem() const
{
    const QString title = QStringLiteral("作息方案");
    const QVector<PlanProblem> problems =
        planProblems(m_parts.clock.now().date(), m_parts.timetable, m_parts.schedule.calendar());
    if (problems.isEmpty())
        return item("plans", title, Level::Ok, QStringLiteral("正常"));
    QStringList texts;
    bool silences = false;
    // One plan that silences bells lifts the whole item to Problem, while the texts of the milder
    // ones are still shown beside it.
    for (const PlanProblem& problem : problems) {
        texts << problem.text;
        silences = silences || problem.silences;
    }
    return item("plans", title, silences ? Level::Problem : Level::Warning, texts.join(QStringLiteral("；")));
}

Health::Item Health::bellsItem() const
{
    // Read once, so that the date and the time of day below belong to the same moment even around
    // midnight.
    const QDateTime now = m_parts.clock.now();
    // Today's remaining rows of the plan in force: a bell file that will not play, or an action
    // with nothing to act on.
    QStringList faults;
    if (const RowsInForce today = rowsInForceOn(now.date(), m_parts.timetable, m_parts.schedule.calendar());
        !today.day.isHoliday()) {
        // Gives the reason a row would stay silent, or empty when it can sound. Words known to
        // rowActions have no bell file, so their requirements are tested instead.
        const auto whySilent = [this](const QString& action) -> QString {
            if (!rowActions::words().contains(action))
                return bells::unplayableReason(m_parts.folder.bellFile(action));
            if (const std::optional<rowActions::Unmet> unmet =
                    rowActions::unmet(action, {m_parts.playlist, m_parts.stations, m_parts.settings}))
                return rowActions::text(*unmet);
            return {};
        };
        // Each bell's file is looked at once, however many rows ring it.
        QHash<QString, QString> reasons;
        int silent = 0;
        // Looks from now to the last millisecond of the day. The weekday may be dereferenced
        // because the holiday case was ruled out above.
        for (const RowIndex::Entry& entry : m_parts.schedule.rowIndex().ringing(
                 today.day.plan, *today.day.weekday, now.time(), QTime(23, 59, 59, 999))) {
            const Timetable::Row& row = today.rows->at(entry.row);
            // Empty reasons are kept too, so a bell that plays is also looked up just once.
            auto reason = reasons.constFind(row.action);
            if (reason == reasons.cend())
                reason = reasons.insert(row.action, whySilent(row.action));
            if (const QString& why = *reason; why.isEmpty())
                continue;
            // Counting goes on past the limit, though no more rows are named: 7 silent rows with a
            // limit of 5 end in 另有 2 行.
            if (++silent <= kSilentRowsNamed)
                faults << QStringLiteral("%1 %2：%3")
                              .arg(row.time.toString(QStringLiteral("HH:mm")), row.action, *reason);
        }
        if (silent > kSilentRowsNamed)
            faults << QStringLiteral("另有 %1 行").arg(silent - kSilentRowsNamed);
    }
    const QString title = QStringLiteral("铃声文件");
    return faults.isEmpty() ? item("bells", title, Level::Ok, QStringLiteral("今天的铃声文件都在"))
                            : item("bells", title, Level::Problem, faults.join(QStringLiteral("；")));
}

Health::Item Health::recordsItem() const
{
    const QString title = QStringLiteral("打铃记录");
    // The stored reason serves as the flag; it is not shown in the text.
    if (!m_recordsFailure.isEmpty())
        return item("records", title, Level::Problem, QStringLiteral("记录无法写入"));
    return item("records", title, Level::Ok, QStringLiteral("正常"));
}

Health::Item Health::emergencyItem() const
{
    const QString title = QStringLiteral("紧急广播");
    // Set by Emergency, which passes an empty text when a broadcast ends or a new one starts
    // without trouble.
    if (!m_emergencyProblem.isEmpty())
        return item("emergency", title, Level::Problem, m_emergencyProblem);
    return item("emergency", title, Level::Ok, QStringLiteral("正常"));
}

Health::Item Health::linkageItem() const
{
    return item("linkage", QStringLiteral("消防联动"), m_linkageLevel, m_linkageText);
}

Health::Item Health::writesItem() const
{
    // A copy, because the settings and mark failures added below are asked for afresh at each
    // check and must vanish once their writes succeed. The map sorts by file name, which keeps the
    // joined text the same from check to check.
    QMap<QString, QString> failures = m_writeFailures;
    if (const QString& why = m_parts.settings.writeFailure(); !why.isEmpty())
        failures.insert(QFileInfo(m_parts.settings.iniFile()).fileName(), why);
    const ScheduleMark& mark = m_parts.schedule.markFile();
    if (const QString why = mark.failure(); !why.isEmpty())
        failures.insert(QFileInfo(mark.file()).fileName(), why);
    const QString title = QStringLiteral("文件写入");
    if (failures.isEmpty())
        return item("writes", title, Level::Ok, QStringLiteral("正常"));
    QStringList texts;
    for (auto it = failures.cbegin(); it != failures.cend(); ++it)
        texts << QStringLiteral("%1 无法写入（%2）").arg(it.key(), *it);
    return item("writes", title, Level::Problem, texts.join(QStringLiteral("；")));
}

Health::Item Health::settingsItem() const
{
    const QString title = QStringLiteral("设置文件");
    const QString file = QFileInfo(m_parts.settings.iniFile()).fileName();
    QStringList texts;
    // Each finding is a warning at most, and the line numbers tell people where to look in the
    // file.
    for (const IniFile::Problem& p : m_parts.settings.fileProblems()) {
        switch (p.kind) {
        case IniFile::Problem::Kind::NotText:
            texts << QStringLiteral("%1 不是文本文件（第 %2 行有控制字符）").arg(file).arg(p.line);
            break;
        case IniFile::Problem::Kind::NotEncoded:
            texts << QStringLiteral("第 %1 行“%2”既不是 GBK 也不是 UTF-8 编码").arg(p.line).arg(p.key);
            break;
        case IniFile::Problem::Kind::UnknownKey:
            texts << QStringLiteral("第 %1 行“%2”不是本系统的设置，没有使用").arg(p.line).arg(p.key);
            break;
        case IniFile::Problem::Kind::RepeatedKey:
            texts << QStringLiteral("第 %1 行“%2”与第 %3 行重复，使用第 %3 行的值")
                         .arg(p.line)
                         .arg(p.key)
                         .arg(p.firstLine);
            break;
        }
    }
    if (texts.isEmpty())
        return item("settings", title, Level::Ok, QStringLiteral("正常"));
    return item("settings", title, Level::Warning,
                file + QStringLiteral("：") + texts.join(QStringLiteral("；")));
}
