#pragma once
// The health of everything that can silence a bell, checked before it costs one: the
// amplifier controller, the audio output, the clock, the program folder's free space, the
// second clock, the timetable store, the timetable running on a school day, today's
// remaining bell files, and the bell records. Each item is ok, a warning or a problem with
// a line for the person reading it; every change of an item's level is logged once. Checked every
// kCheckIntervalMs (so a bell file missing at 07:00 is an alarm long before its 08:00 row),
// and at once when something it watches changes. UI thread; nothing here waits (the bell
// files are probed by their first bytes only).
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>
#include <optional>

class AmplifierSwitch;
class AudioOutputCheck;
class Clock;
class ProgramFolder;
class RecordWriter;
class Schedule;
class SecondClock;
class Settings;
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
    };
    enum class Level
    {
        Ok,
        Warning,
        Problem,
    };
    struct Item
    {
        QString key;   // amplifier, audio, clock, disk, seconds, store, timetable, bells, records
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

    const QVector<Item>& items() const { return m_items; }
    // The first item that is not ok, problems before warnings.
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
    Item bellsItem() const;
    Item recordsItem() const;

    Parts m_parts;
    QVector<Item> m_items;
    QTimer m_timer;
    bool m_storeRead = true;
    int m_unansweredInARow = 0;
    bool m_timeSyncFailed = false;
    std::optional<qint64> m_clockOffsetMs;
    QString m_recordsFailure;
};
