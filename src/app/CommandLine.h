#pragma once
// What the command-line tools and the bell system share on their command lines: the
// options, the help text, the messages for arguments that are refused (all in Chinese), and
// the rule that keeps root's tools off a folder nobody looks at.
#include <QCommandLineOption>
#include <QString>
#include <QStringList>
#include <optional>

class QCommandLineParser;

namespace commandline {

// Whether `option` ("--list-calendar") is among the arguments, before any parsing (the
// tools run without a display, so this is asked before a QApplication exists).
bool has(int argc, char* argv[], const char* option);

// --folder DIR: the program folder, for the bell system and every tool.
QCommandLineOption folderOption();
// -h, --help: prints helpText().
QCommandLineOption helpOption();
// qcring's whole command line, in Chinese.
QString helpText();
// What is wrong with arguments the parser refused or left over, in Chinese; none when nothing is.
std::optional<QString> problemWith(const QCommandLineParser& parser, bool parsed);

// The system service's program folder, and the user it runs as.
const QString& serviceFolder();
const QString& serviceUser();
// A tool run as root that would use root's own data folder (neither --folder nor
// QCRING_FOLDER, not a portable folder) on a machine where `serviceFolder` holds sys.mdb would
// fill and change a folder the service never reads: the refusal, naming the command for the
// service's folder. `program` and `arguments` are this run's (arguments without the program).
std::optional<QString> serviceFolderRefusal(bool usesRootsDataFolder, const QString& serviceFolder,
                                            const QString& program, const QStringList& arguments);
// The same for this process, with --folder's value `folderOption`.
std::optional<QString> serviceFolderRefusalForThisRun(const QString& folderOption);
// `argument` as a POSIX shell reads it back unchanged.
QString shellQuoted(const QString& argument);

// Keeps the log lines of the libraries off a tool's terminal: a tool says what happened in
// its own messages.
void quietLog();

} // namespace commandline
