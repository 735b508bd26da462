/*
 * Stores the web console's password and the metrics token, each read as one line from standard
 * input. Both commands run through runSecretCommand, which does the shared start, reads and trims
 * the line, and hands it to the command's own `store` function, whose result becomes the exit
 * code. What is passed on for storing is a hash or a digest, not the secret itself. Errors go to
 * standard error and successes to standard output.
 */
#include "SecretCommands.h"

#include "app/CommandLine.h"
#include "engine/CommandLineOperations.h"
#include "model/ProgramFolder.h"
#include "platform/PasswordHash.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <functional>

namespace {

// Reads one line of standard input as the secret `option` stores and hands it to `store`
// with the chosen program folder, whose Set.ini its operation writes at once (this process
// rings no bell).
int runSecretCommand(int argc, char* argv[], const QString& option,
                     const std::function<int(const ProgramFolder& folder, const QString& iniFile,
                                             const QByteArray& line, QTextStream& err)>& store)
{
    // Must exist before startTool, which reads the arguments from it. A core application needs no
    // display.
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    // The option is declared without a value name, so it takes no value: a secret typed after it
    // on the command line is refused as an extra argument.
    const commandline::ToolStart start =
        commandline::startTool(application, options, {QCommandLineOption(option, QString())});
    if (start.exitCode)
        return *start.exitCode;
    QTextStream err(stderr);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        err << QStringLiteral("无法读取标准输入。") << Qt::endl;
        return 1;
    }
    // Input that ends at once gives an empty line, which each `store` treats in its own way: the
    // password is refused, the token is generated.
    QByteArray line = input.readLine(4096);
    // The newline goes first, then a carriage return before it: "abc\r\n" becomes "abc". Spaces
    // are kept, as they may belong to the secret.
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    const ProgramFolder folder(start.folder);
    return store(folder, folder.iniFile(), line, err);
}

} // namespace

namespace webpassword {

bool isRequested(int argc, char* argv[])
{
    return commandline::has(argc, argv, "--set-web-password");
}

int run(int argc, char* argv[])
{
    return runSecretCommand(
        argc, argv, QStringLiteral("set-web-password"),
        [](const ProgramFolder& folder, const QString& iniFile, const QByteArray& password,
           QTextStream& err) {
            if (password.isEmpty()) {
                err << QStringLiteral("密码为空，没有设置网页控制台密码。") << Qt::endl;
                return 1;
            }
            const std::optional<QString> hash = passwords::hash(password);
            // The left side is tested first, so without a hash nothing is written and *hash is not
            // read.
            if (!hash ||
                !commandlineoperations::setWebPasswordHash(folder, *hash, Caller::commandLine()).isDone()) {
                err << QStringLiteral("无法写入 %1，网页控制台密码没有改变。").arg(iniFile) << Qt::endl;
                return 1;
            }
            QTextStream(stdout) << QStringLiteral("网页控制台密码已设置（%1），下次登录时生效。").arg(iniFile)
                                << Qt::endl;
            return 0;
        });
}

} // namespace webpassword

namespace metricstoken {

namespace {
// A token is stored as a fast digest: it must be long enough that guessing is hopeless.
constexpr int kMinimumLength = 16;
} // namespace

bool isRequested(int argc, char* argv[])
{
    return commandline::has(argc, argv, "--set-metrics-token");
}

int run(int argc, char* argv[])
{
    return runSecretCommand(
        argc, argv, QStringLiteral("set-metrics-token"),
        [](const ProgramFolder& folder, const QString& iniFile, const QByteArray& line, QTextStream& err) {
            // A generated token takes the same path as a typed one, including the length test.
            const QByteArray token = line.isEmpty() ? passwords::sessionToken() : line;
            // 15 bytes are refused, 16 are enough.
            if (token.size() < kMinimumLength) {
                err << QStringLiteral("令牌太短（至少 %1 个字符），指标令牌没有改变。").arg(kMinimumLength)
                    << Qt::endl;
                return 1;
            }
            // Only the digest is handed over, so a generated token has to be shown below or it is
            // lost.
            if (!commandlineoperations::setMetricsTokenDigest(folder, passwords::tokenDigest(token),
                                                              Caller::commandLine())
                     .isDone()) {
                err << QStringLiteral("无法写入 %1，指标令牌没有改变。").arg(iniFile) << Qt::endl;
                return 1;
            }
            QTextStream out(stdout);
            // Reached only after the digest was stored, so no token is shown that does not work. A
            // typed token is not echoed, since its owner already has it.
            if (line.isEmpty())
                out << QStringLiteral("新的指标令牌（只显示这一次）：") << QString::fromLatin1(token)
                    << Qt::endl;
            out << QStringLiteral("指标令牌已设置（%1），立即生效。").arg(iniFile) << Qt::endl;
            return 0;
        });
}

} // namespace metricstoken
