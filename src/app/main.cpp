// qcring: school bell and campus broadcast controller.
#include "Version.h"
#include "app/App.h"
#include "app/BackupCommand.h"
#include "app/CalendarCommand.h"
#include "app/CertificateCommand.h"
#include "app/CommandLine.h"
#include "app/FolderChoice.h"
#include "app/LaterStart.h"
#include "app/Restart.h"
#include "app/SecretCommands.h"
#include "app/SingleInstance.h"
#include "app/Translation.h"
#include "model/ProgramFolder.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/Log.h"
#include "platform/LogFile.h"
#include "platform/Shell.h"
#include "ui/MainWindow.h"
#include "ui/RunningElsewhereWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <clocale>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <optional>

namespace {

// A start that runs no bell system says why: on standard error without a display (offscreen),
// else in a window that ends the program when it is closed.
class Telling
{
public:
    void tell(const QString& message, const QUrl& console, const QString& note)
    {
        const QString platform = QGuiApplication::platformName();
        if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")) {
            const QString text = note.isEmpty() ? message : message + QLatin1Char('\n') + note;
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        QApplication::setQuitOnLastWindowClosed(true);
        m_window = std::make_unique<RunningElsewhereWindow>(message, console, note, m_shell);
        m_window->show();
    }

private:
    ProcessShell m_shell;
    std::unique_ptr<RunningElsewhereWindow> m_window;
};

// A start while another copy holds the machine's lock: when that copy is this user's own, its
// main window comes to the front and this one ends with 0; else this one says where the bell
// system runs and ends with kExitRunsElsewhere.
int endLaterStart()
{
    Telling telling;
    LaterStart later;
    int exitCode = commandline::kExitRunsElsewhere;
    QObject::connect(&later, &LaterStart::answered, [&](const RunningSystem& running) {
        if (running.sameUser) {
            exitCode = 0;
            QCoreApplication::quit();
            return;
        }
        telling.tell(running.message(), running.console, running.passwordNote());
    });
    QObject::connect(&later, &LaterStart::unanswered,
                     [&] { telling.tell(LaterStart::unansweredMessage(), {}, {}); });
    later.ask();
    QApplication::exec();
    return exitCode;
}

// The bell system itself, until its event loop ends; everything it made is gone when it
// returns (the lock released, the ports closed).
int runBellSystem(int argc, char* argv[])
{
    // One bell system per machine, whoever starts it: decided before a store is read, a
    // clock started or a port opened.
    std::optional<InstanceLock> lock(std::in_place, SingleInstance::lockFile());
    const bool later = lock->state() == InstanceLock::State::HeldElsewhere;
    // Without a display the bell system runs headless, and a start that runs none says why on
    // standard error: Qt's default platform would abort for want of a screen.
    const bool headless = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
                          qEnvironmentVariableIsEmpty("DISPLAY") &&
                          qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    // Qt's own dialogs and buttons (file dialogs, 确定/取消) in Chinese.
    translation::loadQtChinese(application);
    // libmpv needs the C locale for numbers.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("qcring"));

    QCommandLineParser options;
    const QCommandLineOption folderOption = commandline::folderOption();
    options.addOption(folderOption);
    if (const std::optional<QString> problem =
            commandline::problemWith(options, options.parse(QCoreApplication::arguments()))) {
        std::fprintf(stderr, "%s\n", problem->toUtf8().constData());
        return 1;
    }
    if (later)
        return endLaterStart();
    if (const std::optional<QString> refusal =
            commandline::stoppedServiceRefusal(commandline::usesOwnDataFolder(options.value(folderOption)),
                                               QStringLiteral("/etc/systemd/system"))) {
        lock.reset(); // the service may start while this says so
        Telling telling;
        telling.tell(*refusal, {}, {});
        QApplication::exec();
        return 1;
    }

    const QString installFolder = QCoreApplication::applicationDirPath();
    const folders::Choice folder = folders::chooseForThisRun(options.value(folderOption));
    if (folder.path.isEmpty()) {
        qCCritical(lcApp).noquote() << "no program folder:" << folder.error;
        return 1;
    }
    installLogFile(ProgramFolder(folder.path).logFile());
    qCInfo(lcApp).noquote() << "qcring" << kVersion << "starting in" << folder.path << "-" << folder.why;
    if (headless)
        qCInfo(lcApp)
            << "no display (neither DISPLAY nor WAYLAND_DISPLAY): running headless, without windows";
    if (!lock->acquired())
        qCWarning(lcApp).noquote()
            << "without the lock" << SingleInstance::lockFile()
            << "this copy cannot tell whether another bell system runs on this machine";
    SystemClock clock;
    ProcessShell shell;
    App app({folder.path, QString(), installFolder}, clock, shell);
    MainWindow mainWindow(app.engine.operations);
    mainWindow.show();
    app.start();
    // Later starts are answered once the console's port is known.
    SingleInstance instance(app.engine.settings, app.web, folder.path);
    QObject::connect(&instance, &SingleInstance::showRequested, &mainWindow, &MainWindow::showMain);
    QObject::connect(&mainWindow, &MainWindow::restartRequested, &application,
                     [] { QCoreApplication::exit(restart::kExitCode); });
    return application.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    // glibc gives each thread that allocates an arena of its own, up to eight per core, and an
    // arena keeps most of what it once held. Qt's pooled painter threads and the player's
    // decoders come and go all day, so the resident size rose in 10 MiB steps under remote
    // load (13 MiB in a minute of tst_load); with two arenas it stays within 4 MiB, and the
    // bells' timing (bench_schedule) is the same. Set before any thread starts.
    mallopt(M_ARENA_MAX, 2);
    // The command-line tools run without a window (and without a display).
    if (calendarcommand::isRequested(argc, argv))
        return calendarcommand::run(argc, argv);
    if (webpassword::isRequested(argc, argv))
        return webpassword::run(argc, argv);
    if (metricstoken::isRequested(argc, argv))
        return metricstoken::run(argc, argv);
    if (certificatecommand::isRequested(argc, argv))
        return certificatecommand::run(argc, argv);
    if (backupcommand::isRequested(argc, argv))
        return backupcommand::run(argc, argv);
    if (commandline::has(argc, argv, "--version")) {
        std::printf("qcring %s\n", kVersion);
        return 0;
    }
    // Help needs no display either, so a headless box can read it; arguments it would not
    // run with are refused as a start would refuse them.
    if (commandline::has(argc, argv, "--help") || commandline::has(argc, argv, "-h")) {
        QCommandLineParser options;
        options.addOptions({commandline::helpOption(), commandline::folderOption()});
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (const std::optional<QString> problem =
                commandline::problemWith(options, options.parse(arguments))) {
            std::fprintf(stderr, "%s\n", problem->toUtf8().constData());
            return 1;
        }
        std::fputs(commandline::helpText().toUtf8().constData(), stdout);
        return 0;
    }
    const restart::Request again(argc, argv); // before QApplication takes its options out
    return again.finish(runBellSystem(argc, argv));
}
