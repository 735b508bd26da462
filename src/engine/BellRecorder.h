#pragma once
// Puts every bell and broadcast on record: a row's firing, a row skipped or missed, and each
// broadcast started by hand (through the operations). A record follows its broadcast: the
// amplifier's switch-on and the controller's verdict, the first audio frame (its lateness
// after the due moment) and the output it played on, or why none came or reached a
// loudspeaker (the null fallback), and the stop. It is written when
// it is asked for (as unfinished, so that a qcring that ends meanwhile leaves it on record),
// again once both the sound and the amplifier are known, again should its sound be cut short
// (the output failed, the file ended far too soon), then its stop. Keeps today's records for the
// windows and the web console, in due order as the store keeps them (read back from the store
// at start, so a restart loses none), and the counts the metrics report. UI thread; nothing
// here waits.
#include "model/BellRecord.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVector>
#include <array>
#include <functional>
#include <optional>

class AmplifierSwitch;
class Clock;
class Player;
class ProgramFolder;
class RecordWriter;
class Schedule;
class SpeechVoice;
class Timetable;

class BellRecorder : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        const Clock& clock;
        const ProgramFolder& folder;
        const Timetable& timetable;
        Schedule& schedule;
        Player& player;
        SpeechVoice& voice;
        AmplifierSwitch& amplifier;
        RecordWriter& writer;
    };
    explicit BellRecorder(const Parts& parts, QObject* parent = nullptr);

    // How a hand-started broadcast is heard: a file (its path, checked for existence), a
    // stream or a list that may take longer to start, or the speech voice.
    enum class Heard
    {
        File,
        Stream,
        Speech,
    };
    // What a broadcast started by hand is, beside what it plays.
    enum class Kind
    {
        Broadcast, // played as asked; the amplifier is left as it is
        // A broadcast that switches the amplifier on itself (a bell from the web console, an
        // emergency): its own "B" and the controller's answer to it are on record, not an
        // earlier one's.
        SwitchingOn,
        // 试听: the operator listens to what the next row plays. On record as "试听：<what>" and
        // counted apart from the bells.
        Audition,
    };
    // A broadcast `what` asked for now by `caller`; `file` is the file it plays, if any.
    void started(const QString& caller, const QString& what, Heard heard, const QString& file = {},
                 Kind kind = Kind::Broadcast);

    // The broadcast on record ended (the operator's stop; a row's stop is seen by itself).
    void stopped();

    // The stored records due from `from` to `to` (whole days), read off the UI thread;
    // `done(records, ok)` follows here while `context` lives.
    void find(const QDate& from, const QDate& to, QObject* context,
              const std::function<void(const QVector<BellRecord>&, bool ok)>& done) const;

    // Today's records in due order (at most the latest kTodayLimit; the store has them all).
    const QVector<BellRecord>& today() const { return m_today; }
    // Reads today's records from the store once (those of an earlier run today), off the UI
    // thread, into today(); `todayRead` follows.
    void readToday();
    // Counts each record made and each one changed afterwards (a sound cut short), so a
    // reader that follows it sees both.
    int revision() const { return m_revision; }

    // The counts since start for the metrics.
    struct Counts
    {
        std::array<qint64, 5> byOutcome{}; // indexed by BellRecord::Outcome
        // Lateness of the bells heard: counts at or under each bound, and the sum.
        std::array<qint64, 7> latenessAtMost{};
        qint64 latenessCount = 0;
        double latenessSumSeconds = 0;
        qint64 amplifierAnswers = 0;
        qint64 amplifierUnanswered = 0;
        std::array<qint64, 5> auditionsByOutcome{}; // 试听, not in the counts above
    };
    const Counts& counts() const { return m_counts; }
    static constexpr std::array<double, 7> kLatenessBounds{0.05, 0.1, 0.25, 0.5, 1, 2, 5};

    static constexpr int kFileWindowMs = 3000;    // a file not heard by then failed
    static constexpr int kStreamWindowMs = 15000; // a stream, the music list or speech
    // A switch-on sent this long before a broadcast is its switch-on (the lead and a margin).
    static constexpr int kSwitchOnBeforeMs = 7000;
    // A record waits this long for the controller's verdict after its sound is known.
    static constexpr int kAmplifierWaitMs = 1000;
    static constexpr int kTodayLimit = 2000;

signals:
    // A record was made (written or being written); the web console and the desktop show it.
    void recorded(const BellRecord& record);
    // Today's records from the store are in today() (`ok`), or could not be read.
    void todayRead(bool ok);

private:
    // The action of row `row` of `plan`; empty when the plans were replaced and it is gone.
    QString actionOf(int row, const QString& plan) const;
    struct Open
    {
        BellRecord record;
        Heard heard = Heard::File;
        bool soundKnown = false;
        bool amplifierKnown = true;
        bool written = false;
        bool audition = false;
        QString heardUrl{}; // what was heard first: only its own loss changes the record
    };
    struct SwitchOn
    {
        QDateTime sentAt;
        qint64 sentAtMs = 0; // monotonic
        std::optional<BellRecord::Amplifier> verdict;
        QDateTime answeredAt;
    };
    void open(BellRecord record, Heard heard, const QString& file, bool switchesAmplifier,
              bool audition = false);
    void heard(const QString& url, const QString& output);
    // The open record's sound did not reach a loudspeaker, or no longer does.
    void soundLost(const QString& url, const QString& output, const QString& why);
    void windowEnded();
    // The latest switch-on has its verdict: the open record takes it.
    void amplifierVerdict();
    void writeIfComplete(bool amplifierWaitOver = false);
    void finish(BellRecord record, bool audition = false);
    // Puts `record` among today's in due order, after those due at the same moment.
    void keepToday(const BellRecord& record);

    Parts m_parts;
    std::optional<Open> m_open;
    std::optional<SwitchOn> m_switchOn; // the latest switch-on, until a switch-off went out
    bool m_awaitingSwitchOn = false;    // the open record waits for a switch-on not yet sent
    QTimer m_window;
    QTimer m_amplifierWait;
    QVector<BellRecord> m_today;
    Counts m_counts;
    int m_revision = 0;
};
