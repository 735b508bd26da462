/*
 * Keeps the state of a running emergency broadcast or drill in a small JSON file and supplies the
 * words and titles for it. save() writes the mode as a fixed word that load() turns back through
 * modeFrom(), and clear() removes the file, after which load() finds no state.
 */
#include "EmergencyState.h"

#include "platform/FileReplacement.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

QString EmergencyState::modeWord(Mode mode)
{
    return mode == Mode::Drill ? QStringLiteral("drill") : QStringLiteral("emergency");
}

// Matches the exact words modeWord() writes; other text, including a missing value, gives nullopt,
// which load() treats as an unreadable file.
std::optional<EmergencyState::Mode> EmergencyState::modeFrom(const QString& word)
{
    if (word == QLatin1String("emergency"))
        return Mode::Emergency;
    if (word == QLatin1String("drill"))
        return Mode::Drill;
    return std::nullopt;
}

QString EmergencyState::modeTitle(Mode mode)
{
    return mode == Mode::Drill ? QStringLiteral("演练") : QStringLiteral("紧急广播");
}

QString EmergencyState::soundText() const
{
    return message.isEmpty() ? sound : sound + QStringLiteral("＋") + message;
}

namespace emergencyfile {

// A missing file returns nullopt and leaves *unreadable alone, whereas other failures put a reason
// there, if the pointer is not null. A caller that tells the two apart should pass an empty
// string.
std::optional<EmergencyState> load(const QString& path, QString* unreadable)
{
    const auto none = [unreadable](const QString& why) -> std::optional<EmergencyState> {
        if (unreadable)
            *unreadable = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return none(file.errorString());
    if (file.size() > kMostBytes)
        return none(QStringLiteral("%1 字节，太大").arg(file.size()));
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMostBytes), &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject())
        return none(QStringLiteral("不是 JSON 对象"));
    const QJsonObject o = document.object();
    const std::optional<EmergencyState::Mode> mode =
        EmergencyState::modeFrom(o.value(QStringLiteral("mode")).toString());
    const QString sound = o.value(QStringLiteral("sound")).toString();
    // Mode and sound are required. The other fields may be missing: the texts are then empty and
    // since is an invalid time.
    if (!mode || sound.isEmpty())
        return none(QStringLiteral("缺少方式或声音"));
    return EmergencyState{*mode, sound, o.value(QStringLiteral("startedBy")).toString(),
                          QDateTime::fromString(o.value(QStringLiteral("since")).toString(), Qt::ISODate),
                          o.value(QStringLiteral("message")).toString()};
}

std::optional<QString> save(const QString& path, const EmergencyState& state)
{
    // This ISO format has no milliseconds, so a start at 08:00:00.750 is read back as 08:00:00.
    const QJsonObject o{{QStringLiteral("mode"), EmergencyState::modeWord(state.mode)},
                        {QStringLiteral("sound"), state.sound},
                        {QStringLiteral("startedBy"), state.startedBy},
                        {QStringLiteral("since"), state.since.toString(Qt::ISODate)},
                        {QStringLiteral("message"), state.message}};
    return FileReplacement::replace(path, QJsonDocument(o).toJson());
}

std::optional<QString> clear(const QString& path)
{
    QFile file(path);
    // A file that is already gone counts as cleared, so a repeated call succeeds.
    if (!file.exists() || file.remove())
        return std::nullopt;
    return QStringLiteral("remove: ") + file.errorString();
}

} // namespace emergencyfile
