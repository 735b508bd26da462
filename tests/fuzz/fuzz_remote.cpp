// libFuzzer target over the remote-control message handler and the upload chunk handler,
// with the real subsystems behind them (players on a null output, a missing serial device,
// a shell that runs nothing). The first input byte picks the handler.
#include "engine/AmplifierSwitch.h"
#include "engine/Player.h"
#include "engine/Radio.h"
#include "engine/ScheduleClock.h"
#include "engine/WeatherReport.h"
#include "model/State.h"
#include "model/StoreLoader.h"
#include "platform/Clock.h"
#include "platform/MediaPlayer.h"
#include "platform/Shell.h"
#include "platform/SpeechVoice.h"
#include "remote/RemoteServer.h"
#include "remote/UploadReceiver.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <clocale>

namespace {

class NullShell final : public Shell
{
public:
    bool run(const QString&) override { return true; } // never powers anything off
    bool openDocument(const QString&) override { return true; }
};

class SilentVoice final : public SpeechVoice
{
public:
    int queued = 0;
    void speak(const QString& text, int flags) override
    {
        queued = (flags & kPurgeBeforeSpeak) ? 0 : queued;
        queued += text.isEmpty() ? 0 : 1;
    }
    bool isSpeaking() const override { return queued > 0; }
};

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 14), QTime(8, 0)); }
    bool setSystemDateTime(const QDateTime&) override { return false; }
};

struct System
{
    QTemporaryDir dir;
    State state;
    FixedClock clock;
    NullShell shell;
    SilentVoice voice;
    MediaPlayer mplayer1{{QStringLiteral("auto"), QStringLiteral("null")}};
    MediaPlayer luyinplayer{{QStringLiteral("auto"), QStringLiteral("null")}};
    Player player{state, mplayer1, luyinplayer, voice};
    Radio radio{state, player};
    WeatherReport weather{state, voice};
    AmplifierSwitch amplifier{state};
    ScheduleClock schedule{state, clock, player, radio, amplifier, weather};
    QStringList bellNames{QStringLiteral("上课")};
    RemoteServer remote{{state, player, radio, amplifier, schedule, weather, voice, shell, bellNames}};
    UploadReceiver upload{state, luyinplayer};

    System()
    {
        state.apppath = dir.path();
        QDir(dir.path()).mkdir(QStringLiteral("录音"));
        QDir(dir.path()).mkdir(QStringLiteral("铃声"));
        state.serialDevice = dir.filePath(QStringLiteral("no-such-tty"));
        state.weatherUrl = QStringLiteral("http://127.0.0.1:1/");
        state.forecastText = QStringLiteral("晴");
        StoreLoader::formatGrid(state.timetableView);
        // The handlers are fuzzed directly; the port only sets up the receiver's file.
        [[maybe_unused]] const bool listening = upload.listen(0);
    }
};

System* g_system = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qcring.*=false");
    static QGuiApplication app(*argc, *argv);
    std::setlocale(LC_NUMERIC, "C");
    g_system = new System;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    auto sink = [](const QByteArray&) { return true; };
    if (data[0] & 1)
        g_system->upload.handleChunk(bytes, sink);
    else
        g_system->remote.handleMessage(bytes, sink);
    QCoreApplication::processEvents();
    return 0;
}
