#pragma once
// What the command-line tools and the bell system share on their command lines: the
// options, the help text, the messages for arguments that are refused (all in Chinese), and
// the rule that keeps a run off a folder nobody looks at beside the system service.
#include <QCommandLineOption>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QCommandLineParser;
class QCoreApplication;

namespace commandline {

// Whether `option` ("--list-calendar") is among the arguments, before any parsing (the
// tools run without a display, so this is asked before a QApplication exists).
bool has(int argc, char* argv[], const char* option);

// --folder DIR: the program folder, for the bell system and every tool.
QCommandLineOption folderOption();
// -h, --help: prints helpText().
QCommandLineOption helpOption();
// qcring's whole command line, in Chinese, with its exit codes.
QString helpText();
// The exit code of a start that ends because the bell system of this machine runs as another
// user (or its copy does not answer).
constexpr int kExitRunsElsewhere = 3;
// What is wrong with arguments the parser refused or left over, in Chinese; none when nothing is.
std::optional<QString> problemWith(const QCommandLineParser& parser, bool parsed);

// The system service's program folder, and the user it runs as.
const QString& serviceFolder();
const QString& serviceUser();
// Whether this run would use the caller's own data folder: neither --folder (`folderOption`)
// nor QCRING_FOLDER, and not a portable folder.
bool usesOwnDataFolder(const QString& folderOption);
// A tool that would use its caller's own data folder (`usesOwnDataFolder`) on a machine where
// `serviceFolder` holds sys.mdb would fill and change a folder the service never reads,
// whoever runs it: the refusal, naming the command for the service's folder (run as the
// service's user, through sudo unless `caller` is that user). `program` and `arguments` are
// this run's (arguments without the program).
std::optional<QString> serviceFolderRefusal(bool usesOwnDataFolder, const QString& caller,
                                            const QString& serviceFolder, const QString& program,
                                            const QStringList& arguments);
// The same for this process, with --folder's value `folderOption`.
std::optional<QString> serviceFolderRefusalForThisRun(const QString& folderOption);
// The bell system itself beside an enabled system service (`systemctl enable` linked
// qcring.service into a target's .wants folder under `unitFolder`, /etc/systemd/system):
// started on its caller's own data folder while the service is not running (the machine's
// lock was free), it would ring a timetable nobody maintains in the school's place. The
// refusal, saying how to start the service.
std::optional<QString> stoppedServiceRefusal(bool usesOwnDataFolder, const QString& unitFolder);
// `argument` as a POSIX shell reads it back unchanged.
QString shellQuoted(const QString& argument);

// Keeps the log lines of the libraries off a tool's terminal: a tool says what happened in
// its own messages.
void quietLog();
// The operations' lines of this tool (commandlineoperations) appended to `logFile`, the
// program folder's log, beside the running system's; nothing of them on the console.
void logOperationsTo(const QString& logFile);

// How a command-line tool's start ended: the program folder to work on, or the exit code to
// end with at once.
struct ToolStart
{
    QString folder;
    std::optional<int> exitCode; // 0 after the help, 1 after a refusal said on standard error
};
// The start every command-line tool shares (a tool runs beside a running qcring, never as a
// second copy of it): keeps the log off the terminal, loads Qt's Chinese texts, parses the
// arguments with -h/--help, --folder and the tool's `own` options, prints the help, refuses
// what problemWith refuses, then what the tool's own `check` of the parsed options refuses,
// then a run that would miss the system service's folder (serviceFolderRefusalForThisRun),
// and chooses the program folder.
ToolStart startTool(QCoreApplication& application, QCommandLineParser& options,
                    const QList<QCommandLineOption>& own,
                    const std::function<std::optional<QString>()>& check = {});

} // namespace commandline
