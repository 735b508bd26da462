#include "CommandLine.h"

#include "app/FolderChoice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <cstring>
#include <unistd.h>

namespace commandline {

bool has(int argc, char* argv[], const char* option)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return true;
    return false;
}

QCommandLineOption folderOption()
{
    return QCommandLineOption(QStringLiteral("folder"), QStringLiteral("程序目录"), QStringLiteral("目录"));
}

QCommandLineOption helpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示帮助"));
}

QString helpText()
{
    return QStringLiteral(
        "青澄铃声系统\n"
        "\n"
        "用法：\n"
        "  qcring [--folder 目录]\n"
        "      运行铃声系统（有桌面时显示主窗口）。\n"
        "  qcring --import-calendar 文件.ics [--dry-run] [--make-up-weekday N] [--list-calendar] [--folder "
        "目录]\n"
        "      把日历文件中的放假日和补班日加入校历，并显示改变了什么、哪些事件没有导入及原因。\n"
        "      --dry-run            只显示会改变什么，不写入。\n"
        "      --make-up-weekday N  没写明按哪天上课的补班日按星期 N 打铃：0 = 周日，1 = 周一 … 6 = 周六\n"
        "                           （默认 1 = 周一）。\n"
        "      同时给出 --list-calendar 时，先导入，再列出校历。\n"
        "  qcring --list-calendar [--folder 目录]\n"
        "      列出校历。\n"
        "  qcring --set-web-password [--folder 目录]\n"
        "      从标准输入读取网页控制台密码。\n"
        "  qcring --help\n"
        "      显示本帮助。\n"
        "\n"
        "程序目录：--folder 目录；否则环境变量 QCRING_FOLDER；否则程序自己的目录（便携版，目录里有 sys.mdb\n"
        "且可写时）；否则 ~/.local/share/qcring。本机有系统服务（/var/lib/qcring）时，以 root 运行命令\n"
        "必须用 --folder 指明目录。\n");
}

std::optional<QString> problemWith(const QCommandLineParser& parser, bool parsed)
{
    const QString seeHelp = QStringLiteral("用 qcring --help 查看用法。");
    if (!parser.unknownOptionNames().isEmpty()) {
        QStringList names;
        for (const QString& name : parser.unknownOptionNames())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        return QStringLiteral("不认识的选项：%1。").arg(names.join(QStringLiteral("、"))) + seeHelp;
    }
    if (!parsed)
        return QStringLiteral("选项后面缺少值（例如 --folder 后面的目录）。") + seeHelp;
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("多余的参数：%1。").arg(parser.positionalArguments().join(QLatin1Char(' '))) +
               seeHelp;
    return std::nullopt;
}

const QString& serviceFolder()
{
    static const QString folder = QStringLiteral("/var/lib/qcring");
    return folder;
}

const QString& serviceUser()
{
    static const QString user = QStringLiteral("qcring");
    return user;
}

QString shellQuoted(const QString& argument)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./=:,+@%-]+$"));
    if (plain.match(argument).hasMatch())
        return argument;
    return QLatin1Char('\'') + QString(argument).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

std::optional<QString> serviceFolderRefusal(bool usesRootsDataFolder, const QString& serviceFolder,
                                            const QString& program, const QStringList& arguments)
{
    if (!usesRootsDataFolder || !QFileInfo::exists(serviceFolder + QStringLiteral("/sys.mdb")))
        return std::nullopt;
    QStringList command{QStringLiteral("sudo"),     QStringLiteral("-u"), serviceUser(), program,
                        QStringLiteral("--folder"), serviceFolder};
    // A file named after an option is given with its full path: the command may run elsewhere.
    bool takesFile = false;
    for (const QString& argument : arguments) {
        command << (takesFile ? QFileInfo(argument).absoluteFilePath() : argument);
        takesFile = argument == QStringLiteral("--import-calendar");
    }
    for (QString& part : command)
        part = shellQuoted(part);
    return QStringLiteral("本机有系统服务的程序目录 %1。以 root 运行而没有 --folder 时，命令会改动 root "
                          "自己的目录，系统服务看不到。请以服务的用户对服务的目录运行：\n  %2\n"
                          "（文件须让用户 %3 能读取，例如先复制到 /tmp。）")
        .arg(serviceFolder, command.join(QLatin1Char(' ')), serviceUser());
}

std::optional<QString> serviceFolderRefusalForThisRun(const QString& folderOption)
{
    const bool usesRootsDataFolder = geteuid() == 0 && folderOption.isEmpty() &&
                                     qEnvironmentVariable("QCRING_FOLDER").isEmpty() &&
                                     !folders::isPortable(QCoreApplication::applicationDirPath());
    return serviceFolderRefusal(usesRootsDataFolder, serviceFolder(), QCoreApplication::applicationFilePath(),
                                QCoreApplication::arguments().mid(1));
}

void quietLog()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qcring.*=false"));
}

} // namespace commandline
