#pragma once
// One bell or broadcast on record: when it was due, who asked, what, what the amplifier
// controller did, when the sound was first heard and how late, when it stopped, and the
// outcome. Written by the engine's recorder, kept in RecordStore, read by the web console,
// the desktop and the metrics. Any thread.
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

struct BellRecord
{
    enum class Outcome
    {
        Rang,
        RangLate, // first heard more than kLateMs after it was due
        Failed,   // no sound, or none that reached a loudspeaker, or cut short: see noSound
        Skipped,  // due, but 放假, the timetable stopped or the weekday arrangement
        Missed,   // passed over by a clock step, a stall or a restart
    };
    enum class Amplifier
    {
        NotSwitched,  // nothing switched it (a skipped or missed row, a remote bell)
        Answered,     // the controller answered the switch-on
        Unanswered,   // the switch-on was sent and the controller stayed silent
        NoController, // no controller could be opened
    };

    QString key;    // unique, given when it is made: its stop is stored by it
    QDateTime due;  // the row's second, or the moment it was asked for
    QString caller; // "timetable row 3", "web 10.0.0.5", ...
    QString what;   // the bell's name or the action (放音乐, 讲话, ...)
    Amplifier amplifier = Amplifier::NotSwitched;
    QDateTime switchOnSentAt;
    QDateTime answeredAt;
    QDateTime soundAt;                // the first audio frame
    std::optional<qint64> latenessMs; // soundAt after due
    QString noSound;                  // why nothing was heard, or why it was skipped or missed
    QString output;                   // the audio output it played on ("pulse", "null"), if any
    QString plan; // a timetable row's plan (作息方案: 默认, 夏季作息); empty for others
    QDateTime stoppedAt;
    Outcome outcome = Outcome::Failed;

    static constexpr qint64 kLateMs = 1000;

    // The stored words: rang, late, failed, skipped, missed.
    static QString outcomeText(Outcome outcome);
    static std::optional<Outcome> outcomeFrom(const QString& text);
    // answered, unanswered, no controller, not switched.
    static QString amplifierText(Amplifier amplifier);
    static std::optional<Amplifier> amplifierFrom(const QString& text);

    // The CSV columns, and one record as a CSV line (RFC 4180 quoting; a text that a
    // spreadsheet would run as a formula is prefixed with an apostrophe).
    static QString csvHeader();
    QString csvLine() const;
};

Q_DECLARE_METATYPE(BellRecord)
