#include "PlaybackApi.h"

#include "engine/AmplifierSwitch.h"
#include "engine/Operations.h"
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

QObject* PlaybackApi::afterAmplifierAnswer(char command, const std::function<void(bool answered)>& done)
{
    auto* wait = new QObject(this);
    auto finish = [wait, done](bool answered) {
        if (wait->property("finished").toBool())
            return;
        wait->setProperty("finished", true);
        wait->deleteLater();
        done(answered);
    };
    connect(&m_operations.amplifier(), &AmplifierSwitch::switched, wait, [finish, command](bool on) {
        if (on == (command == 'B'))
            finish(true);
    });
    connect(&m_operations.amplifier(), &AmplifierSwitch::unanswered, wait,
            [finish, command](char unanswered) {
                if (unanswered == command)
                    finish(false);
            });
    QTimer::singleShot(kAmplifierWaitMs, wait, [finish] { finish(false); });
    return wait;
}

void PlaybackApi::ringBell(const WebCall& call)
{
    const QString name = call.object().value(QStringLiteral("name")).toString();
    // The bell plays at once; the answer waits for the amplifier, so the page can say when the
    // bell plays into an amplifier that is off.
    QObject* wait = afterAmplifierAnswer('B', [respond = call.respond](bool on) {
        respond(on ? HttpResponse::ok()
                   : HttpResponse::json(QJsonDocument(QJsonObject{
                         {QStringLiteral("warning"),
                          QStringLiteral("铃声已播放，但功放控制器没有应答：功放可能没有打开。")}})));
    });
    const OperationResult result = m_operations.ringBell(name, call.caller);
    if (!result.isDone()) {
        delete wait; // nothing was sent to the amplifier: no answer to wait for
        call.respond(answerTo(result));
    }
}

void PlaybackApi::setAmplifier(const WebCall& call)
{
    const QJsonValue on = call.object().value(QStringLiteral("on"));
    if (!on.isBool())
        return call.respond(badRequest(QStringLiteral("on 应为 true 或 false。")));
    const bool switchOn = on.toBool();
    QObject* wait = afterAmplifierAnswer(switchOn ? 'B' : 'A', [respond = call.respond,
                                                                switchOn](bool answered) {
        if (answered)
            return respond(HttpResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("on"), switchOn}})));
        respond(HttpResponse::error(
            502, QStringLiteral("功放控制器没有应答：请检查功放控制器的电源、串口线和“系统设置”中的串口。")));
    });
    const OperationResult result = m_operations.switchAmplifier(switchOn, call.caller);
    if (!result.isDone()) {
        delete wait; // refused: nothing was sent, no answer will come
        call.respond(answerTo(result));
    }
}

void PlaybackApi::setVolume(const WebCall& call)
{
    const QJsonObject body = call.object();
    if (body.contains(QStringLiteral("muted"))) {
        const QJsonValue muted = body.value(QStringLiteral("muted"));
        if (!muted.isBool())
            return call.respond(badRequest(QStringLiteral("muted 应为 true 或 false。")));
        return call.respond(answerTo(m_operations.setMuted(muted.toBool(), call.caller)));
    }
    const std::optional<int> volume = jsonbody::intField(body, QStringLiteral("volume"));
    if (!volume)
        return call.respond(badRequest(QStringLiteral("volume 应为 0 到 100 的整数。")));
    call.respond(answerTo(m_operations.setVolume(*volume, call.caller)));
}

void PlaybackApi::stop(const WebCall& call)
{
    call.respond(answerTo(m_operations.stop(call.caller)));
}

void PlaybackApi::playMusic(const WebCall& call)
{
    call.respond(answerTo(m_operations.playMusic(call.caller)));
}

void PlaybackApi::playRadio(const WebCall& call)
{
    call.respond(answerTo(m_operations.playRadio(call.caller)));
}

void PlaybackApi::speak(const WebCall& call)
{
    const QJsonValue text = call.object().value(QStringLiteral("text"));
    const std::optional<int> count = jsonbody::intField(call.object(), QStringLiteral("count"));
    if (!text.isString() || !count)
        return call.respond(badRequest(QStringLiteral("需要 text（文字）和 count（整数）。")));
    call.respond(answerTo(m_operations.speak(text.toString().trimmed(), *count, call.caller)));
}

void PlaybackApi::uploadRecording(const WebCall& call)
{
    const QString upload = call.request.bodyFile;
    if (!call.request.bodyFailure.isEmpty()) {
        QFile::remove(upload);
        return call.respond(
            answerTo(m_operations.recordingNotWritten(call.request.bodyFailure, call.caller)));
    }
    if (upload.isEmpty() || QFileInfo(upload).size() == 0) {
        if (!upload.isEmpty())
            QFile::remove(upload);
        return call.respond(badRequest(QStringLiteral("请求内容应为录音文件。")));
    }
    m_operations.storeRecording(
        upload, call.caller, this,
        [respond = call.respond](const OperationResult& result) { respond(answerTo(result)); });
}

void PlaybackApi::playRecording(const WebCall& call)
{
    const std::optional<int> count = jsonbody::intField(call.object(), QStringLiteral("count"));
    if (!count)
        return call.respond(badRequest(QStringLiteral("count 应为整数。")));
    call.respond(answerTo(m_operations.playRecording(*count, call.caller)));
}
