// Takes the pictures of the user manual from a copy of a program folder: the main window
// and the editor, settings and music-list windows, each saved as a PNG into the output
// folder. scripts/screenshot.sh runs it under Xvfb.
//   manual_shots <program folder> <output folder>
#include "engine/Engine.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "ui/EditorWindow.h"
#include "ui/MainWindow.h"
#include "ui/SettingsWindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <clocale>
#include <cstdio>

namespace {
// Lets the window system map and paint what was just shown.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget* window, const QDir& out, const QString& name)
{
    settle(1500);
    if (!window || !window->grab().save(out.filePath(name))) {
        std::fprintf(stderr, "manual_shots: could not take %s\n", qPrintable(name));
        return false;
    }
    std::printf("%s\n", qPrintable(out.filePath(name)));
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // libmpv needs the C locale for numbers
    if (argc != 3) {
        std::fprintf(stderr, "usage: manual_shots <program folder> <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir out(QString::fromLocal8Bit(argv[2]));
    out.mkpath(QStringLiteral("."));

    SystemClock clock;
    ProcessShell shell;
    Engine app({folder, QStringLiteral("null"), {}}, clock, shell);
    // A few entries so that the music list shows what it holds.
    if (!app.musicList.replace({QStringLiteral("/opt/qcring/音乐/运动员进行曲.mp3"),
                                QStringLiteral("/opt/qcring/音乐/课间操.mp3"),
                                QStringLiteral("/opt/qcring/音乐/校歌.mp3")}))
        qWarning("manual_shots: the music list could not be written; its picture shows it empty");
    MainWindow form1(app);
    form1.move(0, 0);
    form1.show();
    app.start();

    bool ok = save(&form1, out, QStringLiteral("main.png"));
    form1.openEditor();
    ok &= save(form1.findChild<EditorWindow*>(), out, QStringLiteral("editor.png"));
    form1.findChild<EditorWindow*>()->close();
    form1.openSettings();
    ok &= save(form1.findChild<SettingsWindow*>(), out, QStringLiteral("settings.png"));
    form1.findChild<SettingsWindow*>()->close();
    form1.toggleMusicList();
    ok &= save(form1.musicListWindow(), out, QStringLiteral("musiclist.png"));
    std::fflush(stdout);
    return ok ? 0 : 1;
}
