// qcring-remote: sends one remote-control message to qcring, uploads a recording, or reads and
// replaces a box's timetable or school calendar through its web console.
//   qcring-remote [--host H] [--port P] [--wait MS] send <message>
//   qcring-remote [--host H] [--port P] upload <file>
//   qcring-remote [--host H] emergency <sound> [message] | drill <sound> [message] | end-emergency
//   qcring-remote --web URL [--insecure] get-timetable | get-calendar
//   qcring-remote --web URL [--insecure] put-timetable <file> | put-calendar <file>
// The web commands take the console's password from QCRING_WEB_PASSWORD, else from the first
// line of standard input; never from the command line, where every user's ps would show it.
#include "Version.h"
#include "app/WebTableClient.h"
#include "platform/Gbk.h"
#include "remote/LeadingNumber.h"
#include "remote/Ports.h"
#include "remote/RemoteClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

// Both the lookup in readPassword and the message about a missing password take the name from
// here, so they cannot name different variables.
const QString kEnvironmentPassword = QStringLiteral("QCRING_WEB_PASSWORD");

// Messages go to standard error, so standard output carries only results: the table's JSON or the
// reply to send. The text is converted to UTF-8 because some messages hold Chinese.
void complain(const QString& message)
{
    std::fprintf(stderr, "qcring-remote: %s\n", message.toUtf8().constData());
}

// The console's password: QCRING_WEB_PASSWORD, else one line of standard input (asked for,
// without echo, when that is a terminal). The line is read as qcring --set-web-password reads it.
QByteArray readPassword()
{
    // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
    // either way standard input is read next. A value found here is returned as it stands; the
    // trimming of line ends below applies only to standard input.
    const QByteArray fromEnvironment = qgetenv(kEnvironmentPassword.toLatin1().constData());
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        std::fprintf(stderr, "web console password: ");
        std::fflush(stderr);
        termios quiet = saved;
        // Only ECHO is cleared. The terminal stays in line mode, so Backspace still works and
        // Enter still ends the line.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QFile input;
    QByteArray password;
    // Reads one line of at most 4096 bytes, its line end included. If standard input cannot be
    // opened or is at its end, the password stays empty and runWebCommand ends with LoginRefused.
    if (input.open(stdin, QIODevice::ReadOnly))
        password = input.readLine(4096);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // With echo off the user's Enter did not move the cursor, so without this the next message
        // would continue on the prompt's line.
        std::fprintf(stderr, "\n");
    }
    // The line feed has to go first, since it hides the carriage return before it: "abc\r\n"
    // becomes "abc\r", then "abc". At most one of each is removed, and spaces are kept as part of
    // the password.
    if (password.endsWith('\n'))
        password.chop(1);
    if (password.endsWith('\r'))
        password.chop(1);
    return password;
}

// Whether the server answers `message` whenever it serves it: 1 (the amplifier, 1:1 or 0:1),
// 60 and 61 (the emergency broadcast). The others answer nothing, or (17) nothing when the
// bell folder is empty.
bool alwaysAnswered(const QString& message)
{
    // An empty optional compares unequal to every number, so a message that yields no command
    // number counts as one that may stay unanswered.
    const std::optional<int> command = roundToInt16(leadingNumber(message));
    return command == 1 || command == 60 || command == 61;
}

// Checks the address, then the file, then the password, and only then starts the client, so a
// mistake on this side ends the run before the box is contacted. Relies on main having checked
// that the command is one of the four web commands and that a put has its file argument.
int runWebCommand(QCoreApplication& app, const QCommandLineParser& parser, const QStringList& args)
{
    const QString command = args.value(0);
    const bool put = command.startsWith(QStringLiteral("put-"));
    WebTableClient::Options options;
    options.console = QUrl(parser.value(QStringLiteral("web")));
    options.insecure = parser.isSet(QStringLiteral("insecure"));
    // Anything that does not end in "timetable" means the calendar, which holds only because main
    // lets no other command through.
    options.table = command.endsWith(QStringLiteral("timetable")) ? WebTableClient::Table::Timetable
                                                                  : WebTableClient::Table::Calendar;
    const QString scheme = options.console.scheme();
    if (!options.console.isValid() || options.console.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        complain(QStringLiteral("--web needs the console's address, e.g. http://10.1.2.3:19780"));
        return 2;
    }
    if (put) {
        QFile file(args.value(1));
        if (!file.open(QIODevice::ReadOnly)) {
            complain(QStringLiteral("cannot read %1: %2").arg(args.value(1), file.errorString()));
            return WebTableClient::Failed;
        }
        QString error;
        options.push = WebTableClient::readTableFile(file.readAll(), &error);
        // To the client an empty push means "read the table", so a put whose file could not be
        // parsed must stop here or it would turn into a read. A file with an empty JSON array
        // still gives a value and goes on.
        if (!options.push) {
            complain(QStringLiteral("%1 is %2").arg(args.value(1), error));
            return WebTableClient::Failed;
        }
    }
    options.password = readPassword();
    if (options.password.isEmpty()) {
        complain(
            QStringLiteral("no password: set %1 or give it on standard input").arg(kEnvironmentPassword));
        // The same code as a password the box refuses, so a calling script handles both cases
        // alike, though here no request was sent.
        return WebTableClient::LoginRefused;
    }

    WebTableClient client(options);
    // Stands until finished reports an outcome, so an event loop that ends for another reason is
    // not taken for success.
    int exitCode = WebTableClient::Failed;
    // Connected before start() so that the one finished signal cannot be missed. The lambda holds
    // references to exitCode and put, which stay valid because this function does not return
    // before the event loop ends.
    QObject::connect(
        &client, &WebTableClient::finished, &app,
        [&](int outcome, const QString& message, const QStringList& warnings, const QByteArray& table) {
            for (const QString& warning : warnings)
                complain(QStringLiteral("warning: %1").arg(warning));
            if (!message.isEmpty())
                complain(message);
            // Written by length with nothing added, so redirected output is exactly the bytes the
            // client delivered. A put leaves standard output empty.
            if (outcome == WebTableClient::Done && !put)
                std::fwrite(table.constData(), 1, size_t(table.size()), stdout);
            exitCode = outcome;
            app.quit();
        });
    client.start();
    // app.quit() ends only a loop that is already running. That fits the client, whose steps are
    // driven by reply signals delivered inside exec().
    app.exec();
    return exitCode;
}

} // namespace

// Parses the options, then tries the command families in turn: web tables, emergency broadcast,
// and last send and upload. Each branch returns its own exit code, and a command that fits none
// reaches the usage check before send and upload.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Remote control of the qcring bell system.\n"
        "The web commands log into the web console (password from QCRING_WEB_PASSWORD, else the\n"
        "first line of standard input). get-timetable/get-calendar print the table as JSON;\n"
        "put-timetable/put-calendar replace the box's table with such a file.\n"
        "Exit codes: 0 done, 1 an error (unreachable, not served: the connection closed unanswered\n"
        "or no answer to 1, 60 or 61 within --wait; unreadable file), 2 wrong usage,\n"
        "3 login refused, 4 the box refused the table (its message on stderr)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("host"), QStringLiteral("Address of the bell PC."),
                      QStringLiteral("host"), QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port (19762 for send, 19760 for upload)."),
                      QStringLiteral("port")});
    parser.addOption({QStringLiteral("wait"),
                      QStringLiteral("Milliseconds to wait for a reply (default 1500)."),
                      QStringLiteral("ms"), QStringLiteral("1500")});
    parser.addOption({QStringLiteral("web"),
                      QStringLiteral("The web console of the bell PC, e.g. http://10.1.2.3:19780."),
                      QStringLiteral("url")});
    parser.addOption(
        {QStringLiteral("insecure"),
         QStringLiteral("With https: accept the console's certificate unverified (self-signed).")});
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("send <message> | upload <file> | get-timetable | get-calendar | "
                       "put-timetable <file> | put-calendar <file> | emergency <sound> [message] | drill "
                       "<sound> [message] | "
                       "end-emergency"));
    // Wrong usage ends with 2, an unknown option too.
    if (!parser.parse(QCoreApplication::arguments())) {
        complain(parser.errorText());
        return 2;
    }
    // parse() only records these options, unlike process(), which would act on them. showHelp and
    // showVersion print and end the process, so nothing below runs after them.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    const bool reads =
        command == QStringLiteral("get-timetable") || command == QStringLiteral("get-calendar");
    const bool writes =
        command == QStringLiteral("put-timetable") || command == QStringLiteral("put-calendar");
    if (reads || writes) {
        // showHelp does not return, so past this line a put has exactly one file and a get has no
        // extra word: "get-timetable x" has two arguments instead of one and ends with 2.
        if (args.size() != (writes ? 2 : 1))
            parser.showHelp(2);
        if (!parser.isSet(QStringLiteral("web"))) {
            complain(
                QStringLiteral("%1 needs --web and the console's address, e.g. --web http://10.1.2.3:19780")
                    .arg(command));
            return 2;
        }
        return runWebCommand(app, parser, args);
    }
    // The emergency broadcast: commands 60 and 61 of the remote port, answered 60:1 / 61:1 or
    // with the reason it was refused.
    std::optional<QString> emergencyMessage;
    // A second sound name is the message played between the loops of the first.
    const QString sounds = args.mid(1).join(QLatin1Char(':'));
    // "emergency a.wav b.wav" becomes "60:a.wav:b.wav", and "drill a.wav" becomes "60:演练:a.wav".
    // With a wrong number of arguments no message is set, and the command falls through to the
    // usage check below, which ends with 2.
    if ((args.size() == 2 || args.size() == 3) && command == QStringLiteral("emergency"))
        emergencyMessage = QStringLiteral("60:") + sounds;
    else if ((args.size() == 2 || args.size() == 3) && command == QStringLiteral("drill"))
        emergencyMessage = QStringLiteral("60:演练:") + sounds;
    else if (args.size() == 1 && command == QStringLiteral("end-emergency"))
        emergencyMessage = QStringLiteral("61");
    if (emergencyMessage) {
        remote::Endpoint to;
        to.host = parser.value(QStringLiteral("host"));
        to.port = parser.isSet(QStringLiteral("port")) ? parser.value(QStringLiteral("port")).toUShort()
                                                       : remote::kControlPort;
        const auto reply = remote::send(to, *emergencyMessage, parser.value(QStringLiteral("wait")).toInt());
        // Commands 60 and 61 are always answered when served, so an empty reply is a failure here,
        // whereas send accepts silence for other commands.
        if (!reply || reply->bytes.isEmpty()) {
            complain(QStringLiteral("no answer from %1:%2").arg(to.host).arg(to.port));
            return 1;
        }
        // Decoded from GBK first, so the positions below count characters and not bytes. In "60:1"
        // or "61:1" the two characters after the command number are ":1", which means success.
        const QString answer = gbk::decode(reply->bytes);
        if (answer.mid(2, 2) == QStringLiteral(":1"))
            return 0;
        // Skips the first five characters, so an answer shaped like "60:0:text" is reported as
        // "text".
        complain(answer.mid(5));
        return 1;
    }
    // Also catches a missing or unknown command and an emergency command with the wrong argument
    // count. After it, args[1] is certain to exist.
    if (args.size() != 2 || (command != QStringLiteral("send") && command != QStringLiteral("upload")))
        parser.showHelp(2);

    remote::Endpoint to;
    to.host = parser.value(QStringLiteral("host"));
    const bool sending = command == QStringLiteral("send");
    to.port = parser.isSet(QStringLiteral("port")) ? parser.value(QStringLiteral("port")).toUShort()
                                                   : (sending ? remote::kControlPort : remote::kUploadPort);
    if (sending) {
        const int waitMs = parser.value(QStringLiteral("wait")).toInt();
        const auto reply = remote::send(to, args[1], waitMs);
        // Three failures are told apart in order: no reply object, a connection closed without
        // service, and silence where an answer was due. Each test relies on the one before it
        // having returned.
        if (!reply) {
            std::fprintf(stderr, "qcring-remote: cannot reach %s:%u\n", qPrintable(to.host), to.port);
            return 1;
        }
        if (reply->closedUnanswered) {
            complain(
                QStringLiteral("%1:%2 closed the connection without serving the message (this client not in "
                               "its 远程允许, every slot taken, or the message too long)")
                    .arg(to.host)
                    .arg(to.port));
            return 1;
        }
        // Silence alone is no error: "17" may go unanswered, so with no bytes it passes this test,
        // prints nothing and ends with 0. The same silence after "60:a.wav" ends with 1.
        if (reply->bytes.isEmpty() && alwaysAnswered(args[1])) {
            complain(
                QStringLiteral("no answer from %1:%2 within %3 ms").arg(to.host).arg(to.port).arg(waitMs));
            return 1;
        }
        // The reply arrives in GBK and is printed as UTF-8, with a line feed added.
        if (!reply->bytes.isEmpty())
            std::printf("%s\n", gbk::decode(reply->bytes).toUtf8().constData());
        return 0;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qcring-remote: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    // The whole recording is read into memory before it is sent. An empty string from upload means
    // success; any other text is the reason it failed.
    const QString error = remote::upload(to, file.readAll());
    if (!error.isEmpty()) {
        std::fprintf(stderr, "qcring-remote: %s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
