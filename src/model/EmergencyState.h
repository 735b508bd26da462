#pragma once
// The emergency broadcast that runs, kept in the program folder (emergency.json) so a
// restarted qcring (a crash, the watchdog, a power cut with a UPS) takes it up again: the
// mode, the sound (and the message between its loops), who started it and since when. Written whole in one
// step (FileReplacement: on a full disk the old file stays). Any thread.
#include <QDateTime>
#include <QString>
#include <optional>

struct EmergencyState
{
    enum class Mode
    {
        Emergency, // 紧急广播
        Drill,     // 演练
    };
    Mode mode = Mode::Emergency;
    QString sound; // the name of a sound in 应急/, or 录音 for the uploaded recording
    QString startedBy;
    QDateTime since;
    // A second sound played between the loops of the first (a spoken message such as
    // 疏散广播 between the sirens), by the same kind of name; empty for none.
    QString message;

    // The sound and its message as people read them: "防空警报" or "防空警报＋疏散广播".
    QString soundText() const;

    // "emergency" or "drill", as the file, the web console and the log name them.
    static QString modeWord(Mode mode);
    static std::optional<Mode> modeFrom(const QString& word);
    // 紧急广播 or 演练, for the people who see it.
    static QString modeTitle(Mode mode);
};

namespace emergencyfile {

// The state stored at `path`, or none: no file, or one that is no complete state, which
// `unreadable` (when given) then says in words; it stays empty when there is no file.
std::optional<EmergencyState> load(const QString& path, QString* unreadable = nullptr);
// A state is a few hundred bytes; a larger file is none.
constexpr qint64 kMostBytes = 64 * 1024;
// Replaces the file whole (FileReplacement): none, or why it failed (the old file stays).
[[nodiscard]] std::optional<QString> save(const QString& path, const EmergencyState& state);
// No emergency runs: the file is gone; none when it is, else why not.
[[nodiscard]] std::optional<QString> clear(const QString& path);

} // namespace emergencyfile
