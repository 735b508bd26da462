/*
 * Gives the command-line tools one shared start and builds the refusals they print. startTool is
 * the spine: it parses the arguments, answers a help request, passes what is wrong through
 * problemWith, runs the tool's own check, asks whether the system service's folder would be
 * missed, and only then lets the folder be chosen. That order matters, because choosing a folder
 * can create and fill it, so a refusal must come first. The refusal functions share one
 * convention: an empty optional means go on, a text means stop and print it.
 */
#include "CommandLine.h"

#include "app/FolderChoice.h"
#include "app/Translation.h"
#include "platform/LocalUsers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace commandline {

bool has(int argc, char* argv[], const char* option)
{
    // Starts at 1 because argv[0] is the program. The comparison is exact, so "--list-calendar=x"
    // does not count as "--list-calendar".
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return true;
    return false;
}

QCommandLineOption folderOption()
{
    // The third text, the value's name, is what makes the option take a value. Without it the
    // directory after --folder would be left over as a positional argument and problemWith would
    // refuse it.
    return QCommandLineOption(QStringLiteral("folder"), QStringLiteral("程序目录"), QStringLiteral("目录"));
}

QCommandLineOption helpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示帮助"));
}

QString helpText()
{
    // The text repeats rules that live in code: the folder order of folders::place, the exit codes
    // of startTool and kExitRunsElsewhere, and the options' names. A change to one of those has to
    // be made here too.
    return QStringLiteral(
        "青澄铃声系统\n"
        "\n"
        "用法：\n"
        "  qcring [--folder 目录]\n"
        "      运行铃声系统（有桌面时显示主窗口）。每台机器只运行一套铃声系统：已有一套在运行时，\n"
        "      同一用户的主窗口来到前面；另一个用户的，只显示它由哪个用户运行、网页控制台在哪里，\n"
        "      不启动第二套。\n"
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
        "  qcring --set-metrics-token [--folder 目录]\n"
        "      从标准输入读取监控用的指标令牌（/metrics）；输入空行则生成一个新令牌并显示一次。\n"
        "  qcring --make-certificate [--folder 目录]\n"
        "      为网页控制台的 HTTPS 生成自签名证书（程序目录的 https-cert.pem 和 https-key.pem），\n"
        "      并在 Set.ini 中设置 网页证书 和 网页私钥；重启青澄铃声系统后生效。\n"
        "  qcring --backup 文件.tar.gz [--folder 目录]\n"
        "      把程序目录中学校的一切（sys.mdb、records.db、Set.ini、网页证书和私钥、铃声/、应急/、录音/、\n"
        "      作息表备份/、升旗音乐.mp3、emergency.json）连同清单写入一个 .tar.gz；铃声系统运行时也可以备份。\n"
        "  qcring --restore 文件.tar.gz [--folder 目录]\n"
        "      检查备份后恢复到程序目录（目录不存在时建立），原来的目录保存为 目录.before-restore-日期-时间。\n"
        "      铃声系统运行时不恢复：先停止它（sudo systemctl stop qcring），恢复后再启动。\n"
        "  qcring --version\n"
        "      显示版本。\n"
        "  qcring --help\n"
        "      显示本帮助。\n"
        "\n"
        "程序目录：--folder 目录；否则环境变量 QCRING_FOLDER；否则程序自己的目录（便携版，目录里有 sys.mdb\n"
        "且可写时）；否则 ~/.local/share/qcring。\n"
        "本机有系统服务的程序目录（/var/lib/qcring 里有 sys.mdb）时，没有 --folder 或 QCRING_FOLDER 的命令\n"
        "不用你自己的目录，而显示应当怎样对服务的目录运行。系统服务已启用时，铃声系统也不在你自己的目录\n"
        "运行：服务在运行，就说明它在哪里；服务没有运行，就说明要启动它。\n"
        "没有桌面（DISPLAY 和 WAYLAND_DISPLAY 都没有设置，也没有设置 "
        "QT_QPA_PLATFORM）时，铃声系统不显示窗口\n"
        "地运行（无界面），其余的命令照常在终端显示结果。\n"
        "\n"
        "退出码：0 完成（或把同一用户正在运行的主窗口带到前面）；1 出错或被拒绝；\n"
        "3 本机的铃声系统由另一个用户运行（或它没有回应），本次没有启动。\n");
}

std::optional<QString> problemWith(const QCommandLineParser& parser, bool parsed)
{
    const QString seeHelp = QStringLiteral("用 qcring --help 查看用法。");
    // Asked before `parsed`, since parse() also fails on an unknown option and the message about a
    // missing value would then hide the real reason.
    if (!parser.unknownOptionNames().isEmpty()) {
        QStringList names;
        // Puts back the dashes the parser took off: "x" is shown as -x, "foo" as --foo.
        for (const QString& name : parser.unknownOptionNames())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        return QStringLiteral("不认识的选项：%1。").arg(names.join(QStringLiteral("、"))) + seeHelp;
    }
    if (!parsed)
        return QStringLiteral("选项后面缺少值（例如 --folder 后面的目录）。") + seeHelp;
    // The tools take no free arguments, so "qcring --list-calendar foo" ends here with foo named.
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("多余的参数：%1。").arg(parser.positionalArguments().join(QLatin1Char(' '))) +
               seeHelp;
    return std::nullopt;
}

const QString& serviceFolder()
{
    // A static local, so the returned reference stays valid after the call.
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
    // Characters a POSIX shell leaves alone. The + demands at least one, so an empty argument is
    // not plain and comes out as '' instead of vanishing from the command.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./=:,+@%-]+$"));
    if (plain.match(argument).hasMatch())
        return argument;
    // Within single quotes a shell cannot escape a quote, so each one closes the quoting, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    return QLatin1Char('\'') + QString(argument).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

bool usesOwnDataFolder(const QString& folderOption)
{
    // Mirrors the order in folders::place and must change together with it. A QCRING_FOLDER set to
    // an empty text counts as not set. Needs the application object, which applicationDirPath
    // relies on.
    return folderOption.isEmpty() && qEnvironmentVariable("QCRING_FOLDER").isEmpty() &&
           !folders::isPortable(QCoreApplication::applicationDirPath());
}

namespace {
bool serviceHasStores(const QString& serviceFolder)
{
    return QFileInfo::exists(serviceFolder + QStringLiteral("/sys.mdb"));
}
} // namespace

std::optional<QString> serviceFolderRefusal(bool usesOwnDataFolder, const QString& caller,
                                            const QString& serviceFolder, const QString& program,
                                            const QStringList& arguments)
{
    if (!usesOwnDataFolder || !serviceHasStores(serviceFolder))
        return std::nullopt;
    QStringList command;
    // The service's own user can run the command directly; anyone else gets sudo -u in front.
    if (caller != serviceUser())
        command << QStringLiteral("sudo") << QStringLiteral("-u") << serviceUser();
    command << program << QStringLiteral("--folder") << serviceFolder;
    // A file named after an option is given with its full path: the command may run elsewhere.
    bool takesFile = false;
    for (const QString& argument : arguments) {
        // Uses the flag left by the previous argument, then sets it for the next one. Run in
        // /home/a, "--import-calendar b.ics --dry-run" becomes "--import-calendar /home/a/b.ics
        // --dry-run".
        command << (takesFile ? QFileInfo(argument).absoluteFilePath() : argument);
        takesFile = argument == QStringLiteral("--import-calendar");
    }
    // Quoting comes after the paths are made absolute, since the directory put in front may itself
    // hold a space or a quote.
    for (QString& part : command)
        part = shellQuoted(part);
    // One arg() call with all three texts replaces the markers in a single pass, so a %1 inside a
    // file name of the command is not taken for a marker.
    return QStringLiteral(
               "本机有系统服务的程序目录 %1。没有 --folder 时，命令会改动你自己的目录，系统服务看不到。"
               "请以服务的用户对服务的目录运行：\n  %2\n"
               "（文件须让用户 %3 能读取，例如先复制到 /tmp。要改动你自己的目录，请用 --folder 指明。）")
        .arg(serviceFolder, command.join(QLatin1Char(' ')), serviceUser());
}

std::optional<QString> serviceFolderRefusalForThisRun(const QString& folderOption)
{
    // The effective user decides, as that is who file access is checked against. The program is
    // given by its full path so that the printed command does not depend on the current directory
    // or PATH.
    return serviceFolderRefusal(usesOwnDataFolder(folderOption), localusers::name(::geteuid()),
                                serviceFolder(), QCoreApplication::applicationFilePath(),
                                QCoreApplication::arguments().mid(1));
}

// Looks only at whether the service is enabled. The text also says that it is not running, so the
// caller must have established that before calling.
std::optional<QString> stoppedServiceRefusal(bool usesOwnDataFolder, const QString& unitFolder)
{
    if (!usesOwnDataFolder)
        return std::nullopt;
    const QDir units(unitFolder);
    // A missing `unitFolder` gives an empty list, which ends as not enabled.
    const QStringList targets = units.entryList({QStringLiteral("*.wants")}, QDir::Dirs);
    const bool enabled = std::any_of(targets.begin(), targets.end(), [&](const QString& target) {
        // Looks for entries such as multi-user.target.wants/qcring.service. exists() follows
        // links, so a link whose target is gone does not count.
        return QFileInfo::exists(units.filePath(target + QStringLiteral("/qcring.service")));
    });
    if (!enabled)
        return std::nullopt;
    return QStringLiteral(
               "本机的青澄铃声系统由系统服务运行（用户 %1，程序目录 %2）；服务已启用，但现在没有运行。"
               "请管理员启动它：sudo systemctl start qcring（没有启动的原因见 journalctl -u qcring）。")
        .arg(serviceUser(), serviceFolder());
}

void quietLog()
{
    // A rule without a level switches off debug, info, warning and critical alike. setFilterRules
    // replaces rules set by an earlier call.
    QLoggingCategory::setFilterRules(QStringLiteral("qcring.*=false"));
}

ToolStart startTool(QCoreApplication& application, QCommandLineParser& options,
                    const QList<QCommandLineOption>& own,
                    const std::function<std::optional<QString>()>& check)
{
    quietLog();
    translation::loadQtChinese(application);
    const QCommandLineOption help = helpOption();
    const QCommandLineOption folder = folderOption();
    // `own` must not reuse h, help or folder: the parser rejects an option whose name is already
    // taken.
    options.addOptions({help, folder});
    options.addOptions(own);
    // parse() rather than process(), which would print its own message and exit the process on an
    // error. Here the result comes back and problemWith words it.
    const bool parsed = options.parse(QCoreApplication::arguments());
    // Help needs a successful parse, so "--help --bogus" is refused. It is answered before the
    // leftover arguments are looked at, so "--help foo" still prints the help.
    if (parsed && options.isSet(help)) {
        QTextStream(stdout) << helpText();
        return {{}, 0};
    }
    auto refuse = [](const QString& why) {
        QTextStream(stderr) << why << Qt::endl;
        return ToolStart{{}, 1};
    };
    if (const std::optional<QString> problem = problemWith(options, parsed))
        return refuse(*problem);
    // The check takes no arguments, so a tool lets it capture `options`, which hold the parsed
    // values by now.
    if (check)
        if (const std::optional<QString> refused = check())
            return refuse(*refused);
    // Has to stay ahead of chooseForThisRun, which would otherwise already have made and filled
    // the caller's own folder.
    if (const std::optional<QString> refusal = serviceFolderRefusalForThisRun(options.value(folder)))
        return refuse(*refusal);
    const folders::Choice choice = folders::chooseForThisRun(options.value(folder));
    // An empty path is the sign of failure; `error` then holds the reason.
    if (choice.path.isEmpty())
        return refuse(QStringLiteral("没有可用的程序目录：") + choice.error);
    // No exit code means that the tool may go on. Callers test exitCode before they use the
    // folder, which is empty in the other results.
    return {choice.path, std::nullopt};
}

} // namespace commandline
