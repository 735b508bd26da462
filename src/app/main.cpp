// qcring: school bell and campus broadcast controller.
#include "app/App.h"
#include "app/SingleInstance.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/LogFile.h"
#include "platform/Shell.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <clocale>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // libmpv needs the C locale for numbers.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("qcring"));

    const QString apppath = QCoreApplication::applicationDirPath();
    // Single instance: a later copy brings the running one's window to the front and ends,
    // before it reads a store or opens a socket.
    SingleInstance instance(SingleInstance::runtimeFolder());
    if (!instance.isFirst()) {
        instance.askRunningCopyToShow();
        QApplication::exec(); // the main loop, until the running copy has the request
        return 0;
    }

    installLogFile(apppath + QStringLiteral("/qcring.log"));
    qCInfo(lcApp) << "qcring 1.0.0 starting in" << apppath;
    SystemClock clock;
    ProcessShell shell;
    App app({apppath, QString()}, clock, shell);
    MainWindow form1(app.engine);
    QObject::connect(&instance, &SingleInstance::showRequested, &form1, &MainWindow::showMain);
    form1.show();
    app.start();
    return application.exec();
}
