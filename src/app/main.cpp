// qcring: school bell and campus broadcast controller.
#include "app/App.h"
#include "app/CalendarCommand.h"
#include "app/CommandLine.h"
#include "app/FolderChoice.h"
#include "app/SingleInstance.h"
#include "app/Translation.h"
#include "app/WebPasswordCommand.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/LogFile.h"
#include "platform/Shell.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <clocale>
#include <cstdio>

int main(int argc, char* argv[])
{
    // The command-line tools run without a window (and without a display).
    if (calendarcommand::isRequested(argc, argv))
        return calendarcommand::run(argc, argv);
    if (webpassword::isRequested(argc, argv))
        return webpassword::run(argc, argv);
    // Help needs no display either, so a headless box can read it.
    if (commandline::has(argc, argv, "--help") || commandline::has(argc, argv, "-h")) {
        std::fputs(commandline::helpText().toUtf8().constData(), stdout);
        return 0;
    }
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
    // Single instance: a later copy brings the running one's window to the front and ends,
    // before it reads a store or opens a socket.
    SingleInstance instance(SingleInstance::runtimeFolder());
    if (!instance.isFirst()) {
        instance.askRunningCopyToShow();
        QApplication::exec(); // the main loop, until the running copy has the request
        return 0;
    }

    const QString installFolder = QCoreApplication::applicationDirPath();
    const folders::Choice folder = folders::chooseForThisRun(options.value(folderOption));
    if (folder.path.isEmpty()) {
        qCCritical(lcApp).noquote() << "no program folder:" << folder.error;
        return 1;
    }
    installLogFile(folder.path + QStringLiteral("/qcring.log"));
    qCInfo(lcApp).noquote() << "qcring 1.0.0 starting in" << folder.path << "-" << folder.why;
    SystemClock clock;
    ProcessShell shell;
    App app({folder.path, QString(), installFolder}, clock, shell);
    MainWindow form1(app.engine);
    QObject::connect(&instance, &SingleInstance::showRequested, &form1, &MainWindow::showMain);
    form1.show();
    app.start();
    return application.exec();
}
