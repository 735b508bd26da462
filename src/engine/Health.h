#pragma once
// The health of everything that can silence a bell, checked before it costs one: the
// amplifier controller, the audio output, the clock (and a clock fault the schedule found
// today), the program folder's free space, the second clock, the timetable store, the
// timetable running on a school day, today's remaining bell files, the bell records, the
// stores a write could not replace, the plans the calendar names (作息方案), Set.ini's lines that are not
// read as written, and an emergency broadcast that cannot sound as chosen. Each item is ok, a warning or a
// problem with a line for the person reading it; every change of an item's level is logged once. Checked
// every kCheckIntervalMs (so a bell file missing at 07:00 is an alarm long before its 08:00 row), and at once
// when something it watches changes. UI thread; nothing here waits (the bell files are probed by their first
// bytes only).
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>
#include <optional>

class AmplifierSwitch;
class AudioOutputCheck;
class Clock;
class Playlist;
class ProgramFolder;
class RecordWriter;
class Schedule;
class SecondClock;
class Settings;
class Stations;
class TimeSync;
class Timetable;

class Health : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        const ProgramFolder& folder;
        const Settings& settings;
        const Timetable& timetable;
        const Schedule& schedule;
        const AmplifierSwitch& amplifier;
        const AudioOutputCheck& audio;
        const Clock& clock;
        const SecondClock& seconds;
        const TimeSync& timeSync;
        const RecordWriter& records;
        const Playlist& playlist; // what a 放音乐 row plays
        const Stations& stations; // what a 播电台 row plays
    };
    enum class Level
    {
        Ok,
        Warning,
        Problem,
    };
    struct Item
    {
        // amplifier, audio, clock, disk, seconds, store, timetable, plans, bells, records,
        // writes, settings, emergency, linkage
        QString key;
        QString title; // what the item is, for the person reading it
        Level level = Level::Ok;
        QString text; // what is wrong, or that it is fine
        bool operator==(const Item&) const = default;
    };

    explicit Health(const Parts& parts, QObject* parent = nullptr);

    // Checks everything now and from then on every kCheckIntervalMs.
    void start();
    void check();
    // The start-up load's verdict on the timetable store.
    void setStoreRead(bool read);
    // What keeps the emergency broadcast from sounding as chosen, or from being taken up after
    // a restart; empty when nothing does.
    void setEmergencyProblem(const QString& problem);
    // The contact inputs' supervision (ContactLinkage): the item 消防联动.
    void setLinkage(Level level, const QString& text);
    // A file that a save or a command wrote in one step (emergency.json, sys.mdb, the
    // recording): its failure raises the writes item until the same file is written again.
    // Set.ini and schedule.mark are watched here without being told.
    void storeWritten(const QString& file, const std::optional<QString>& failure);

    const QVector<Item>& items() const { return m_items; }
    // The items that are not ok, problems before warnings, each kind in the items' order.
    QVector<Item> notOk() const;
    // The first of notOk().
    std::optional<Item> firstProblem() const;

    static QString levelText(Level level); // ok, warning, problem
    // The clock's offset after the last time check (clock minus the time page, ms): as
    // measured while NTP keeps the clock, 0 once the check set it; none before the first.
    std::optional<qint64> clockOffsetMs() const { return m_clockOffsetMs; }

    static constexpr int kCheckIntervalMs = 10000;
    static constexpr qint64 kLowSpaceBytes = 100LL * 1024 * 1024;
    // The second clock is stuck when its last second is older than this.
    static constexpr int kSecondsStaleSeconds = 5;
    // The controller is a problem after this many unanswered commands in a row.
    static constexpr int kUnansweredInARow = 1;
    static constexpr qint64 kClockOffsetMs = 1000;
    // The store item names this many timetable rows whose time cannot be read, and counts the rest.
    static constexpr int kUnreadRowsNamed = 5;
    // The bells item names this many of today's rows that will not ring, and counts the rest.
    static constexpr int kSilentRowsNamed = 5;

signals:
    void changed();

private:
    Item amplifierItem() const;
    Item audioItem() const;
    Item clockItem() const;
    Item diskItem() const;
    Item secondsItem() const;
    Item storeItem() const;
    Item timetableItem() const;
    // A school day of the coming week whose plan rings no row, a date that names a plan that
    // does not exist (problems), plan ranges that overlap (a warning): planProblems.
    Item plansItem() const;
    Item bellsItem() const;
    Item recordsItem() const;
    Item writesItem() const;
    Item settingsItem() const;
    Item emergencyItem() const;
    Item linkageItem() const;

    Parts m_parts;
    QVector<Item> m_items;
    QTimer m_timer;
    bool m_storeRead = true;
    int m_unansweredInARow = 0;
    bool m_timeSyncFailed = false;
    std::optional<qint64> m_clockOffsetMs;
    QString m_recordsFailure;
    QString m_emergencyProblem;
    Level m_linkageLevel = Level::Ok;
    QString m_linkageText = QStringLiteral("没有联动输入");
    QMap<QString, QString> m_writeFailures; // a file's name: why its last write failed
};
