/*
 * Takes a password line from standard input, hashes it and stores the hash in the settings of the
 * chosen folder, with no window. The option and service-folder checks come before the input is
 * read, and the folder is chosen only once there is a password to store. Help ends with 0, a
 * failure with 1 and its message.
 */
#include "WebPasswordCommand.h"

#include "app/CommandLine.h"
#include "app/FolderChoice.h"
#include "app/Translation.h"
#include "model/Settings.h"
#include "platform/PasswordHash.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace webpassword {

namespace {
// A plain C string, because it is matched against the raw arguments before an application object
// exists.
const char* const kOption = "--set-web-password";
} // namespace

bool isRequested(int argc, char* argv[])
{
    return commandline::has(argc, argv, kOption);
}

int run(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    commandline::quietLog();
    translation::loadQtChinese(application);
    QCommandLineParser options;
    const QCommandLineOption helpOption = commandline::helpOption();
    const QCommandLineOption folderOption = commandline::folderOption();
    // Declared only so that the parser does not reject it as unknown; its value is not read.
    const QCommandLineOption setOption(QStringLiteral("set-web-password"), QString());
    options.addOptions({helpOption, folderOption, setOption});
    // parse() rather than process(), which would print its own message and exit on an error.
    const bool parsed = options.parse(QCoreApplication::arguments());
    QTextStream err(stderr);
    if (parsed && options.isSet(helpOption)) {
        QTextStream(stdout) << commandline::helpText();
        return 0;
    }
    if (const std::optional<QString> problem = commandline::problemWith(options, parsed)) {
        err << *problem << Qt::endl;
        return 1;
    }
    if (const std::optional<QString> refusal =
            commandline::serviceFolderRefusalForThisRun(options.value(folderOption))) {
        err << *refusal << Qt::endl;
        return 1;
    }

    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        err << QStringLiteral("无法读取标准输入。") << Qt::endl;
        return 1;
    }
    QByteArray password = input.readLine(4096);
    // The line feed has to go first: "abc\r\n" becomes "abc\r", then "abc". Spaces stay part of
    // the password.
    if (password.endsWith('\n'))
        password.chop(1);
    if (password.endsWith('\r'))
        password.chop(1);
    if (password.isEmpty()) {
        err << QStringLiteral("密码为空，没有设置网页控制台密码。") << Qt::endl;
        return 1;
    }
    const folders::Choice choice = folders::chooseForThisRun(options.value(folderOption));
    if (choice.path.isEmpty()) {
        err << QStringLiteral("没有可用的程序目录：") << choice.error << Qt::endl;
        return 1;
    }
    Settings settings(choice.path);
    const std::optional<QString> hash = passwords::hash(password);
    // Without a hash the right side is not evaluated, so nothing is written.
    if (!hash || !settings.setWebPasswordHash(*hash)) {
        err << QStringLiteral("无法写入 %1，网页控制台密码没有改变。").arg(settings.iniFile()) << Qt::endl;
        return 1;
    }
    QTextStream(stdout)
        << QStringLiteral("网页控制台密码已设置（%1），下次登录时生效。").arg(settings.iniFile()) << Qt::endl;
    return 0;
}

} // namespace webpassword
