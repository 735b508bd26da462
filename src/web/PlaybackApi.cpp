/*
 * Turns web calls about sound into operations: each method checks its fields, asks m_operations
 * for the action and passes the result to call.respond. Most answer before they return. Ringing a
 * bell and switching the amplifier answer later, through afterAmplifierAnswer(), and storing a
 * recording answers from a callback. Those later answers hold their own copy of respond, since the
 * WebCall is only a reference and may be gone by then.
 */
#include "PlaybackApi.h"

#include "engine/AmplifierSwitch.h"
#include "engine/Operations.h"
#include "model/BellFolder.h"
#include "web/JsonBody.h"
#include "web/WebAnswers.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

using webanswers::answerTo;
using webanswers::badRequest;

PlaybackApi::PlaybackApi(Operations& operations, QObject* parent) : QObject(parent), m_operations(operations)
{}

void PlaybackApi::getBells(const WebCall& call)
{
    call.respond(HttpResponse::json(QJsonDocument(QJsonArray::fromStringList(m_operations.bellNames()))));
}

// Three things can end the wait: a switched signal with the wanted state, an unanswered signal for
// this command, or the timer. Whichever comes first calls done, and the others find the wait
// finished.
void PlaybackApi::afterAmplifierAnswer(char command, const std::function<void(bool answered)>& done)
{
    // The context of both connections and of the timer: deleting it removes all three together,
    // and as a child of this object it cannot outlive the API.
    auto* wait = new QObject(this);
    auto finish = [wait, done](bool answered) {
        // deleteLater() acts only once control is back in the event loop, so another signal could
        // still arrive before then; the flag keeps done to a single call.
        if (wait->property("finished").toBool())
            return;
        wait->setProperty("finished", true);
        wait->deleteLater();
        done(answered);
    };
    connect(&m_operations.amplifier(), &AmplifierSwitch::switched, wait, [finish, command](bool on) {
        // For 'A' the comparison with 'B' is false, so the wait ends on switched(false); for 'B'
        // it ends on switched(true).
        if (on == (command == 'B'))
            finish(true);
    });
    connect(&m_operations.amplifier(), &AmplifierSwitch::unanswered, wait,
            [finish, command](char unanswered) {
                if (unanswered == command)
                    finish(false);
            });
    QTimer::singleShot(kAmplifierWaitMs, wait, [finish] { finish(false); });
}

void PlaybackApi::ringBell(const WebCall& call)
{
    const QString name = call.object().value(QStringLiteral("name")).toString();
    // The name comes from the client and must be a plain name before it is used to find a bell. A
    // missing or non-string name arrives as an empty string.
    if (!bells::isPlainName(name))
        return call.respond(badRequest(QStringLiteral("铃声名称无效。")));
    // The bell plays at once; the answer waits for the amplifier, so the page can say when the
    // bell plays into an amplifier that is off.
    auto answered = std::make_shared<std::optional<bool>>();
    // Shared because the lambda outlives this method. After a refusal the wait still runs to its
    // end, at the latest by the timer, and must not answer a second time.
    afterAmplifierAnswer('B', [respond = call.respond, answered](bool on) {
        if (*answered == std::optional<bool>(false))
            return; // refused: already answered
        respond(on ? HttpResponse::ok()
                   : HttpResponse::json(QJsonDocument(QJsonObject{
                         {QStringLiteral("warning"),
                          QStringLiteral("铃声已播放，但功放控制器没有应答：功放可能没有打开。")}})));
    });
    if (const Operations::Refusal refusal = m_operations.ringBell(name, call.caller)) {
        *answered = false;
        return call.respond(HttpResponse::error(404, *refusal));
    }
}

void PlaybackApi::setAmplifier(const WebCall& call)
{
    const QJsonValue on = call.object().value(QStringLiteral("on"));
    if (!on.isBool())
        return call.respond(badRequest(QStringLiteral("on 应为 true 或 false。")));
    const bool switchOn = on.toBool();
    // Only switching off is held back during an emergency; switching on goes through.
    if (!switchOn)
        if (const Operations::Refusal held = m_operations.refusedWhileEmergency())
            return call.respond(HttpResponse::error(409, *held));
    afterAmplifierAnswer(switchOn ? 'B' : 'A', [respond = call.respond, switchOn](bool answered) {
        if (answered)
            return respond(HttpResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("on"), switchOn}})));
        respond(HttpResponse::error(
            502, QStringLiteral("功放控制器没有应答：请检查功放控制器的电源、串口线和“系统设置”中的串口。")));
    });
    // Asked for last, when the wait is already listening, because the answer may come during this
    // call.
    m_operations.switchAmplifier(switchOn, call.caller);
}

void PlaybackApi::setVolume(const WebCall& call)
{
    const QJsonObject body = call.object();
    // "muted" takes precedence: {"muted": true, "volume": 30} mutes and leaves the volume as it
    // was.
    if (body.contains(QStringLiteral("muted"))) {
        const QJsonValue muted = body.value(QStringLiteral("muted"));
        if (!muted.isBool())
            return call.respond(badRequest(QStringLiteral("muted 应为 true 或 false。")));
        return call.respond(answerTo(m_operations.setMuted(muted.toBool(), call.caller), 409));
    }
    const std::optional<int> volume = jsonbody::intField(body, QStringLiteral("volume"), 0, 100);
    if (!volume)
        return call.respond(badRequest(QStringLiteral("volume 应为 0 到 100 的整数。")));
    m_operations.setVolume(*volume, call.caller);
    call.respond(HttpResponse::ok());
}

void PlaybackApi::stop(const WebCall& call)
{
    call.respond(answerTo(m_operations.stop(call.caller), 409));
}

void PlaybackApi::playMusic(const WebCall& call)
{
    call.respond(answerTo(m_operations.playMusic(call.caller), 409));
}

void PlaybackApi::playRadio(const WebCall& call)
{
    call.respond(answerTo(m_operations.playRadio(call.caller), 409));
}

void PlaybackApi::speak(const WebCall& call)
{
    const QString text = call.object().value(QStringLiteral("text")).toString().trimmed();
    // A count that is missing, not an integer or out of range gives none, which is refused below
    // together with an empty text.
    const std::optional<int> count =
        jsonbody::intField(call.object(), QStringLiteral("count"), 1, Operations::kMaxRepeat);
    if (text.isEmpty() || !count)
        return call.respond(badRequest(
            QStringLiteral("请填写要播报的文字，次数为 1 到 %1 次。").arg(Operations::kMaxRepeat)));
    call.respond(answerTo(m_operations.speak(text, *count, call.caller), 400));
}

void PlaybackApi::uploadRecording(const WebCall& call)
{
    const QString upload = call.request.bodyFile;
    // The body did not reach the disk whole, so what there is of it is removed and the failure is
    // reported through the operations, which supply the words for the answer.
    if (!call.request.bodyFailure.isEmpty()) {
        QFile::remove(upload);
        return call.respond(HttpResponse::error(
            500, m_operations.recordingNotWritten(call.request.bodyFailure, call.caller)));
    }
    // size() is also 0 for a file that does not exist, so a vanished upload is refused like an
    // empty one.
    if (upload.isEmpty() || QFileInfo(upload).size() == 0) {
        if (!upload.isEmpty())
            QFile::remove(upload);
        return call.respond(badRequest(QStringLiteral("请求内容应为录音文件。")));
    }
    // From here the upload belongs to storeRecording(), and nothing in this method touches the
    // file again.
    m_operations.storeRecording(
        upload, call.caller, this,
        [respond = call.respond](const Operations::Refusal& refusal) { respond(answerTo(refusal, 500)); });
}

void PlaybackApi::playRecording(const WebCall& call)
{
    const std::optional<int> count =
        jsonbody::intField(call.object(), QStringLiteral("count"), 1, Operations::kMaxRepeat);
    if (!count)
        return call.respond(
            badRequest(QStringLiteral("播放次数应为 1 到 %1 次。").arg(Operations::kMaxRepeat)));
    call.respond(answerTo(m_operations.playRecording(*count, call.caller), 404));
}
