/*
 * Turns the state of the running copy into one line of JSON and back, and words it for the person
 * at the terminal. answer() and fromAnswer() must agree on the five keys. fromAnswer() leaves user
 * and sameUser at their defaults for LaterStart to fill from the socket's peer, so message() and
 * passwordNote() make sense only after that.
 */
#include "RunningSystem.h"

#include "app/CommandLine.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// An absolute, clean path of printable characters: what may appear in a shown command line.
bool isPlainPath(const QString& path)
{
    // The path must already be in its clean form: "/srv/a/../b" cleans to "/srv/b", differs, and
    // is refused.
    if (path.size() > 4096 || !QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)
        return false;
    for (const QChar c : path)
        if (!c.isPrint())
            return false;
    return true;
}

} // namespace

QByteArray RunningSystem::answer() const
{
    // With an empty console the scheme is written as an empty string, which fromAnswer() reads as
    // no console running.
    const QJsonObject object{{QStringLiteral("scheme"), console.scheme()},
                             {QStringLiteral("port"), console.port()},
                             {QStringLiteral("password"), passwordSet},
                             {QStringLiteral("folder"), folder},
                             {QStringLiteral("program"), program}};
    // Compact JSON escapes line breaks inside strings, so the closing newline is the only one and
    // the reader can cut at the first.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<RunningSystem> RunningSystem::fromAnswer(const QByteArray& line)
{
    if (line.size() > kMaxAnswerBytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    RunningSystem running;
    running.folder = object.value(QStringLiteral("folder")).toString();
    running.program = object.value(QStringLiteral("program")).toString();
    const QJsonValue password = object.value(QStringLiteral("password"));
    // A missing or non-text folder or program reads as an empty string, which is not absolute and
    // so is refused here too.
    if (!password.isBool() || !isPlainPath(running.folder) || !isPlainPath(running.program))
        return std::nullopt;
    running.passwordSet = password.toBool();
    const QString scheme = object.value(QStringLiteral("scheme")).toString();
    if (scheme.isEmpty())
        return running;                                             // the console is not running
    const int port = object.value(QStringLiteral("port")).toInt(0); // 0 also for a fraction or a text
    if ((scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) || port < 1 || port > 65535)
        return std::nullopt;
    running.console = consoleUrl(scheme, port);
    return running;
}

// The host is fixed here, so an answer can influence only the scheme and the port of the address
// shown.
QUrl RunningSystem::consoleUrl(const QString& scheme, int port)
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(QStringLiteral("/"));
    return url;
}

QString RunningSystem::message() const
{
    if (console.isEmpty())
        return QStringLiteral("青澄铃声系统已在本机运行（用户 %1），它的网页控制台没有运行。").arg(user);
    // Both values go into one arg() call, so a "%2" inside the user name is not taken for a
    // placeholder.
    return QStringLiteral("青澄铃声系统已在本机运行（用户 %1）。请用网页控制台管理：%2")
        .arg(user, console.toString());
}

QString RunningSystem::passwordNote() const
{
    if (console.isEmpty() || passwordSet)
        return {};
    // sudo takes a user without a name as #uid.
    bool numeric = false;
    // LaterStart may have only a number to give: "1001" becomes "#1001", while "ring" stays as it
    // is.
    user.toUInt(&numeric);
    const QStringList command{QStringLiteral("sudo"),
                              QStringLiteral("-u"),
                              numeric ? QLatin1Char('#') + user : user,
                              program,
                              QStringLiteral("--folder"),
                              folder,
                              QStringLiteral("--set-web-password")};
    QStringList quoted;
    // Each part is quoted on its own, so a space in the folder or the leading # of a uid reaches
    // sudo as part of one argument.
    for (const QString& part : command)
        quoted << commandline::shellQuoted(part);
    return QStringLiteral(
               "网页控制台还没有设置密码，还不能登录。请管理员在终端运行下面的命令，输入密码后按回车：\n  %1")
        .arg(quoted.join(QLatin1Char(' ')));
}
