/*
 * Translates web calls into emergency operations made in the name of the call's own caller, and
 * their results into answers. Input is checked for its shape here; whether a start or an end is
 * possible is left to the operations, whose result goes to answerTo with 409.
 */
#include "EmergencyApi.h"

#include "engine/Emergency.h"
#include "engine/Operations.h"
#include "web/WebAnswers.h"

#include <QJsonArray>
#include <QJsonDocument>

using webanswers::answerTo;
using webanswers::badRequest;

EmergencyApi::EmergencyApi(Operations& operations, QObject* parent)
    : QObject(parent), m_operations(operations)
{}

void EmergencyApi::getEmergencySounds(const WebCall& call)
{
    call.respond(
        HttpResponse::json(QJsonDocument(QJsonArray::fromStringList(m_operations.emergency().sounds()))));
}

void EmergencyApi::startEmergency(const WebCall& call)
{
    const QJsonObject body = call.object();
    const std::optional<EmergencyState::Mode> mode =
        EmergencyState::modeFrom(body.value(QStringLiteral("mode")).toString());
    const QJsonValue sound = body.value(QStringLiteral("sound"));
    const QJsonValue message = body.value(QStringLiteral("message")); // optional
    // A missing sound fails too, since an undefined value is no string. A null message counts as
    // none given: toString makes it empty, just as for an absent one.
    if (!mode || !sound.isString() || !(message.isUndefined() || message.isNull() || message.isString()))
        return call.respond(badRequest(QStringLiteral("需要 mode（emergency 或 drill）和 sound。")));
    call.respond(
        answerTo(m_operations.startEmergency(*mode, sound.toString(), call.caller, message.toString()), 409));
}

void EmergencyApi::endEmergency(const WebCall& call)
{
    call.respond(answerTo(m_operations.endEmergency(call.caller), 409));
}
