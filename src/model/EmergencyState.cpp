#include "EmergencyState.h"

#include "platform/FileReplacement.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

QString EmergencyState::modeWord(Mode mode)
{
    return mode == Mode::Drill ? QStringLiteral("drill") : QStringLiteral("emergency");
}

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

std::optional<EmergencyState> load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    const std::optional<EmergencyState::Mode> mode =
        EmergencyState::modeFrom(o.value(QStringLiteral("mode")).toString());
    const QString sound = o.value(QStringLiteral("sound")).toString();
    if (!mode || sound.isEmpty())
        return std::nullopt;
    return EmergencyState{*mode, sound, o.value(QStringLiteral("startedBy")).toString(),
                          QDateTime::fromString(o.value(QStringLiteral("since")).toString(), Qt::ISODate),
                          o.value(QStringLiteral("message")).toString()};
}

std::optional<QString> save(const QString& path, const EmergencyState& state)
{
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
    if (!file.exists() || file.remove())
        return std::nullopt;
    return QStringLiteral("remove: ") + file.errorString();
}

} // namespace emergencyfile
