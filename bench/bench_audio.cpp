// Time from playlin to the first audio frame, beside plain libmpv playing the same file,
// and the idle CPU and memory of the running system beside a bare Qt event loop.
#include "BenchSupport.h"
#include "TestSupport.h"
#include "engine/Player.h"
#include "model/Playlist.h"
#include "model/ProgramFolder.h"
#include "platform/MediaPlayer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <mpv/client.h>

namespace {

// Plain libmpv with the same options: loadfile until the first playback position.
double plainMpvFirstFrameMs(const QString& file)
{
    mpv_handle* mpv = mpv_create();
    // Set before mpv_initialize, since an option such as "config" has no effect afterwards.
    for (auto [k, v] :
         {std::pair{"vid", "no"}, {"ao", "null"}, {"ytdl", "no"}, {"config", "no"}, {"idle", "yes"}})
        mpv_set_option_string(mpv, k, v);
    mpv_initialize(mpv);
    mpv_observe_property(mpv, 1, "time-pos", MPV_FORMAT_DOUBLE);
    // Started after initialisation, so the figure holds loading and decoding but not the cost of
    // creating the player.
    QElapsedTimer t;
    t.start();
    const QByteArray path = file.toUtf8();
    const char* cmd[] = {"loadfile", path.constData(), nullptr};
    mpv_command(mpv, cmd);
    double ms = -1;
    // Each wait lasts at most a second, so the 5 s limit is checked even when no event comes. On a
    // timeout the result stays -1.
    while (ms < 0 && t.elapsed() < 5000) {
        mpv_event* e = mpv_wait_event(mpv, 1);
        if (e->event_id == MPV_EVENT_PROPERTY_CHANGE) {
            auto* p = static_cast<mpv_event_property*>(e->data);
            // Until a file is loaded the property has no value, and its event arrives without a
            // double to read; the format must be checked before the data. A position of exactly 0
            // does not count as playing yet.
            if (p->format == MPV_FORMAT_DOUBLE && *static_cast<double*>(p->data) > 0)
                ms = t.nsecsElapsed() / 1e6;
        }
    }
    mpv_terminate_destroy(mpv);
    return ms;
}

// Takes the difference of two CPU totals 10 s apart: going from 2.40 s to 2.45 s prints 0.50 %,
// where 100 % is one core fully used. The process must already be started, as its id is read here.
void measureIdle(const char* label, QProcess& process)
{
    QTest::qWait(3000); // past start-up
    const double cpu0 = cpuSeconds(process.processId());
    QTest::qWait(10000);
    const double cpu1 = cpuSeconds(process.processId());
    std::printf("%-46s cpu=%5.2f %%  rss=%6.1f MiB\n", label, (cpu1 - cpu0) / 10.0 * 100.0,
                rssMiB(process.processId()));
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Handled before the benchmark's own application object is made, because main starts this same
    // executable again with the switch and a process may hold only one such object.
    if (argc == 2 && qstrcmp(argv[1], "--idle-reference") == 0) {
        // The reference process: a bare Qt GUI event loop with the schedule clock's timer.
        QGuiApplication app(argc, argv);
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [] {});
        timer.start(350);
        return app.exec();
    }
    QGuiApplication app(argc, argv);
    // Comes after QGuiApplication, which takes the locale from the environment, and before the
    // first player: libmpv refuses to be created unless numbers use the C locale.
    std::setlocale(LC_NUMERIC, "C");
    const QString file = fixture(QStringLiteral("tone3s.mp3"));

    TestFolder folder;
    const ProgramFolder programFolder(folder.path());
    Playlist playlist;
    MediaPlayer mplayer1(nullOutput()), luyin(nullOutput());
    RecordingVoice voice;
    Player player(programFolder, playlist, mplayer1, luyin, voice);
    QList<double> ours, plain;
    // The two measurements alternate within each round, so a slow spell of the machine falls on
    // both and not on one alone.
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        double firstFrame = -1;
        QTimer probe;
        // The position is polled about every millisecond, so this figure can be late by roughly
        // that much. The check for a negative value keeps the first hit only.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (firstFrame < 0 && mplayer1.currentPosition() > 0)
                firstFrame = t.nsecsElapsed() / 1e6;
        });
        probe.start(1);
        player.playFile(file);
        waitFor([&] { return firstFrame >= 0; }, 5000);
        probe.stop();
        ours << firstFrame;
        player.stopAll();
        plain << plainMpvFirstFrameMs(file);
    }
    std::printf("first audio frame of a 3 s MP3 (null audio output)\n");
    printStats("  playFile -> first frame (qcring)", ours);
    printStats("  loadfile -> first frame (plain libmpv)", plain);

    std::printf("idle figures over 10 s, offscreen\n");
    InstalledSystem sys(QStringLiteral(QCRING_STAGE_DIR));
    sys.folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")}});
    if (!sys.start()) {
        std::printf("qcring did not start\n");
        return 1;
    }
    measureIdle("  qcring, timetable running", *sys.process);
    QProcess reference;
    // Setting an environment replaces the whole of it, so it starts from a copy of this process's
    // own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    reference.setProcessEnvironment(env);
    reference.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--idle-reference")});
    reference.waitForStarted();
    measureIdle("  reference: bare Qt loop, 350 ms timer", reference);
    // The reference's event loop has no end of its own, so it is killed, then waited for before
    // its QProcess is destroyed.
    reference.kill();
    reference.waitForFinished();
    return 0;
}
