// The documentation stays true to the program: README's table of Set.ini keys lists exactly
// the keys the settings file knows; every qcring and qcring-remote command line shown in
// README.md and the manual is accepted by the built programs' own option parsing; every
// picture the manual shows exists.
#include "model/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The source tree's path, fixed when the test is built, so the documents are read from there
// whatever the working directory is.
const QString kSource = QStringLiteral(QCRING_SOURCE_DIR);

// An unreadable file gives an empty text. The tests catch that by demanding a section, a minimum
// of commands or at least one picture, since loops over nothing would pass.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A piece of code found in a document, with the place to look when a check on it fails.
struct Shown
{
    QString where; // file:line, for the failure message
    QString code;  // as written, entities decoded
};

int lineOf(const QString& text, qsizetype position)
{
    return int(text.left(position).count('\n')) + 1;
}

// The code the page shows: Markdown's inline spans and fenced blocks, or HTML's <code> and
// <pre>. A block is one entry per line (a line is a command); a span may wrap.
QList<Shown> codeIn(const QString& file)
{
    const QString text = readText(file);
    const QString name = QFileInfo(file).fileName();
    QList<Shown> shown;
    auto addLines = [&](const QString& block, qsizetype at) {
        const QStringList lines = block.split('\n');
        for (int i = 0; i < lines.size(); ++i)
            shown << Shown{QStringLiteral("%1:%2").arg(name).arg(lineOf(text, at) + i), lines[i]};
    };
    if (file.endsWith(QLatin1String(".md"))) {
        // ^ has to match at line starts and the dot has to cross newlines for a block of several
        // lines to fit. The lazy .*? stops at the first closing fence, so two blocks are not taken
        // as one.
        static const QRegularExpression fence(QStringLiteral("^```[^\\n]*\\n(.*?)^```"),
                                              QRegularExpression::MultilineOption |
                                                  QRegularExpression::DotMatchesEverythingOption);
        // A copy in which the fenced blocks are blanked out, so that their backticks cannot pair
        // up with those of inline spans.
        QString rest = text;
        for (const QRegularExpressionMatch& m : fence.globalMatch(text)) {
            addLines(m.captured(1), m.capturedStart(1));
            // As many spaces as characters removed, so a position in rest is also valid in text.
            // Newlines become spaces too, which is why the line numbers of spans are counted in
            // text and not in rest.
            rest.replace(m.capturedStart(), m.capturedLength(), QString(m.capturedLength(), ' '));
        }
        static const QRegularExpression span(QStringLiteral("`([^`]+)`"));
        for (const QRegularExpressionMatch& m : span.globalMatch(rest))
            shown << Shown{QStringLiteral("%1:%2").arg(name).arg(lineOf(text, m.capturedStart())),
                           QString(m.captured(1)).replace('\n', ' ')};
        return shown;
    }
    // The back reference makes <pre> end at </pre>. A <code> nested in it is therefore consumed
    // along with the block and not reported a second time. Tags with attributes do not match.
    static const QRegularExpression element(QStringLiteral("<(pre|code)>(.*?)</\\1>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    for (const QRegularExpressionMatch& m : element.globalMatch(text)) {
        QString code = m.captured(2).remove(tag);
        // &amp; is decoded last: &amp;lt; must end as the text &lt;, while decoding it first would
        // turn it into <.
        code.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&#39;"), QLatin1String("'"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        // In a block a line break separates commands, while in a <code> span it is mere wrapping
        // and becomes a space.
        if (m.captured(1) == QLatin1String("pre"))
            addLines(code, m.capturedStart(2));
        else
            shown << Shown{QStringLiteral("%1:%2").arg(name).arg(lineOf(text, m.capturedStart())),
                           code.replace('\n', ' ')};
    }
    return shown;
}

// The commands of a shell line, each as its words: quotes taken off, split at |, ;, &&, a
// redirection, and ended by a comment. The brackets of an optional part are dropped.
QList<QStringList> commandsIn(const QString& line)
{
    // Starts with one empty command, so that last() has something to add words to.
    QList<QStringList> commands{{}};
    QString word;
    // Kept apart from the word's text, so that a pair of quotes with nothing between them still
    // counts as an empty argument.
    bool inWord = false;
    QChar quote;
    // Closes the current word, if there is one. Repeated calls do no harm, so several spaces in a
    // row add no empty words.
    auto endWord = [&] {
        if (inWord)
            commands.last() << word;
        word.clear();
        inWord = false;
    };
    // Begins a new command even when the current one is empty. The two characters of && thus leave
    // an empty command between them, which is removed at the end.
    auto endCommand = [&] {
        endWord();
        commands << QStringList{};
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Inside quotes all characters up to the matching quote belong to the word, including
        // spaces, #, | and the other kind of quote.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            // An opening quote does not end the word before it, so quoted and unquoted parts that
            // touch form one word.
            quote = c;
            inWord = true;
        } else if (c.isSpace()) {
            endWord();
        } else if (c == '#' && !inWord) {
            // A comment starts only where a word could start; in 上课#1 the # is part of the word.
            break;
        } else if (c == '|' || c == ';' || c == '&' || c == '>' || c == '<') {
            // The target of a redirection becomes a command of its own: "c get > f.json" gives [c,
            // get] and [f.json]. The second has a single word, so invocations() passes over it.
            endCommand();
        } else if (c == '[' || c == ']') {
            // The bracket is skipped without ending the word, so "[--folder DIR]" is read as the
            // words --folder and DIR and the optional part is checked like the rest.
            continue;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no separator behind it and would be lost without this.
    endWord();
    // Takes out what && left, and leaves an empty result for a blank line or one that is all
    // comment.
    commands.removeIf([](const QStringList& words) { return words.isEmpty(); });
    return commands;
}

// A documented command line ready to run: the program by its bare name, the arguments without it.
struct Invocation
{
    QString where;
    QString program; // qcring or qcring-remote
    QStringList arguments;
};

// Every command line of qcring or qcring-remote with arguments that the docs show: the program
// is the command's first word, after an environment setting, if or sudo [-u USER]; it may be
// named with its path.
QList<Invocation> invocations()
{
    // An environment setting in front of a command, such as NAME=value.
    static const QRegularExpression setting(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
    QList<Invocation> found;
    for (const QString& file :
         {kSource + QStringLiteral("/README.md"), kSource + QStringLiteral("/data/manual/index.html")})
        for (const Shown& shown : codeIn(file))
            for (QStringList words : commandsIn(shown.code)) {
                // Prefixes can be combined, so they are peeled off until none is left. "sudo -u
                // qcring qcring --list-calendar" loses sudo, then -u with its user, and keeps
                // [qcring, --list-calendar]. Without taking two words for -u, the user's name
                // would be mistaken for the program.
                while (!words.isEmpty()) {
                    if (words.first() == QLatin1String("sudo") || words.first() == QLatin1String("if") ||
                        words.first() == QLatin1String("then") || setting.match(words.first()).hasMatch())
                        words.removeFirst();
                    else if (words.first() == QLatin1String("-u") && words.size() > 1)
                        words.remove(0, 2);
                    else
                        break;
                }
                // A program's bare name in running text is no command line to check. This also
                // covers a line of which nothing was left after peeling.
                if (words.size() < 2)
                    continue;
                const QString program = QFileInfo(words.first()).fileName();
                if (program == QLatin1String("qcring") || program == QLatin1String("qcring-remote"))
                    found << Invocation{shown.where, program, words.mid(1)};
            }
    return found;
}

// Result of a documented command. If it had to be killed the code is -1, which none of the tests
// accepts.
struct Ran
{
    int exitCode = -1;
    QString err;
};

// Runs one of the built programs with input, display and working folder under the test's control,
// so that documented commands can run unattended.
Ran runStaged(const QString& program, const QStringList& arguments, const QString& workFolder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets a program with windows start where there is no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QCRING_WEB_PASSWORD"), QStringLiteral("not the password"));
    process.setProcessEnvironment(environment);
    // File names in the documents are often relative; what a command writes under such a name
    // lands in the temporary folder and not in the source tree.
    process.setWorkingDirectory(workFolder);
    process.start(QStringLiteral(QCRING_STAGE_DIR "/") + program, arguments);
    // A command that reads standard input meets its end at once instead of waiting for the time
    // limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to be gone, so it does not go on using the folder that the
        // caller removes.
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class TestDocs : public QObject
{
    Q_OBJECT
private slots:
    // Compares the two lists in both directions, so that a failure names the key that is missing
    // or too many. The sizes are compared last because a key listed twice would pass both loops.
    void theKeyTableListsEveryKeyTheSettingsFileKnows()
    {
        const QString readme = readText(kSource + QStringLiteral("/README.md"));
        const qsizetype start = readme.indexOf(QStringLiteral("### Set.ini keys"));
        QVERIFY(start >= 0);
        // The section ends at the next line that starts with #, whatever the heading's level. The
        // search begins one character further on, past the start of the section's own heading.
        const qsizetype end = readme.indexOf(QStringLiteral("\n#"), start + 1);
        QStringList documented;
        // Takes the first cell of a table row. The heading cell and the line of dashes below it
        // match too and are dropped in the loop.
        static const QRegularExpression row(QStringLiteral("^\\| ([^|`]+?) \\|"),
                                            QRegularExpression::MultilineOption);
        for (const QRegularExpressionMatch& m : row.globalMatch(readme.mid(start, end - start)))
            if (m.captured(1) != QLatin1String("key") && !m.captured(1).startsWith(QLatin1String("---")))
                documented << m.captured(1);
        QStringList known;
        for (const SettingsFile::Key key : SettingsFile::keys())
            known << SettingsFile::name(key);
        for (const QString& key : documented)
            QVERIFY2(known.contains(key),
                     qPrintable(QStringLiteral("README lists %1, which Set.ini has not").arg(key)));
        for (const QString& key : known)
            QVERIFY2(documented.contains(key),
                     qPrintable(QStringLiteral("README's table lacks %1").arg(key)));
        QCOMPARE(documented.size(), known.size()); // each once
    }

    // qcring with the documented arguments and --help prints its help only when its parser
    // takes them; qcring-remote ends with 2 for wrong usage, and is sent to a port where nothing
    // listens (a command that then cannot reach its bell system ends with 1). A command shown
    // in its short form (emergency | drill | end-emergency) gets one more argument.
    void everyDocumentedCommandLineIsAccepted()
    {
        const QList<Invocation> all = invocations();
        // Without a minimum the loop below would pass on documents that could not be read or whose
        // code was no longer recognised.
        QVERIFY(all.size() > 20); // the docs were found and read
        QStringList programs;
        QTemporaryDir work;
        for (const Invocation& call : all) {
            programs << call.program;
            const QString shown = call.program + ' ' + call.arguments.join(' ');
            if (call.program == QLatin1String("qcring")) {
                // --help goes last, so the documented options in front of it have to be accepted
                // as they stand.
                const Ran ran = runStaged(
                    call.program, call.arguments + QStringList{QStringLiteral("--help")}, work.path());
                QVERIFY2(ran.exitCode == 0,
                         qPrintable(QStringLiteral("%1: %2 is refused: %3").arg(call.where, shown, ran.err)));
                continue;
            }
            // Never a real bell system: the last --host, --port and --web count.
            const QStringList nowhere{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                      QStringLiteral("--port"), QStringLiteral("1"),
                                      QStringLiteral("--web"),  QStringLiteral("http://127.0.0.1:1"),
                                      QStringLiteral("--wait"), QStringLiteral("100")};
            // The address options come after the documented ones so that they override them.
            Ran ran = runStaged(call.program, call.arguments + nowhere, work.path());
            // The extra argument goes directly behind the documented ones, as in "emergency x". A
            // command line that is really wrong gives 2 again and is reported below.
            if (ran.exitCode == 2)
                ran = runStaged(call.program, call.arguments + QStringList{QStringLiteral("x")} + nowhere,
                                work.path());
            // Both ends show that the arguments were understood. A run that was killed has -1 and
            // fails.
            QVERIFY2(ran.exitCode == 0 || ran.exitCode == 1,
                     qPrintable(QStringLiteral("%1: %2 is refused: %3").arg(call.where, shown, ran.err)));
        }
        // The minimum number of commands could be reached with one program alone, so both are
        // asked for by name.
        QVERIFY(programs.contains(QStringLiteral("qcring")));
        QVERIFY(programs.contains(QStringLiteral("qcring-remote")));
    }

    // The check above catches what it should: an option or a command no program knows.
    void anUnknownOptionOrCommandIsRefused_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addRow("qcring --no-such-option")
            << QStringLiteral("qcring")
            << QStringList{QStringLiteral("--no-such-option"), QStringLiteral("--help")};
        // --dry is the beginning of the real option --dry-run, so this row also shows that a
        // shortened option is not accepted. The --help behind it must not hide the error.
        QTest::addRow("a calendar command's unknown option")
            << QStringLiteral("qcring")
            << QStringList{QStringLiteral("--list-calendar"), QStringLiteral("--dry"),
                           QStringLiteral("--help")};
        QTest::addRow("qcring-remote --no-such-option")
            << QStringLiteral("qcring-remote")
            << QStringList{QStringLiteral("--no-such-option"), QStringLiteral("send"), QStringLiteral("1")};
        QTest::addRow("qcring-remote no-such-command")
            << QStringLiteral("qcring-remote")
            << QStringList{QStringLiteral("no-such-command"), QStringLiteral("x")};
    }
    void anUnknownOptionOrCommandIsRefused()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QTemporaryDir work;
        const Ran ran = runStaged(program, arguments, work.path());
        // These are the codes that the check of the documents counts as a refusal: it accepts 0
        // from qcring, and 0 or 1 from qcring-remote.
        QCOMPARE(ran.exitCode, program == QLatin1String("qcring") ? 1 : 2);
    }

    void everyPictureOfTheManualExists()
    {
        const QString manual = readText(kSource + QStringLiteral("/data/manual/index.html"));
        // The white space before src keeps attributes such as data-src from matching. [^>]* also
        // crosses line breaks, so a wrapped tag is found.
        static const QRegularExpression image(QStringLiteral("<img[^>]*\\ssrc=\"([^\"]+)\""));
        int pictures = 0;
        for (const QRegularExpressionMatch& m : image.globalMatch(manual)) {
            ++pictures;
            const QString path = kSource + QStringLiteral("/data/manual/") + m.captured(1);
            // The canonical paths resolve .. and symbolic links, so a picture reached by a detour
            // out of the images folder fails. The added slash keeps a neighbour such as images-old
            // from passing as a match of the beginning.
            QVERIFY2(
                QFileInfo(path).isFile() &&
                    QFileInfo(path).canonicalFilePath().startsWith(
                        QFileInfo(kSource + QStringLiteral("/data/manual/images")).canonicalFilePath() + '/'),
                qPrintable(QStringLiteral("the manual shows %1, which is not under data/manual/images")
                               .arg(m.captured(1))));
        }
        // A manual that could not be read has no pictures and would otherwise pass.
        QVERIFY(pictures > 0);
    }

    // The reading of shell lines, on the forms the docs use.
    void commandLinesAreReadAsAShellReadsThem_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<QStringList>>("commands");
        QTest::addRow("a pipe, quotes and a comment")
            << QStringLiteral("echo 'the password' | qcring --set-web-password     # one line")
            << QList<QStringList>{{QStringLiteral("echo"), QStringLiteral("the password")},
                                  {QStringLiteral("qcring"), QStringLiteral("--set-web-password")}};
        // Four commands come out although && is two separators, because the empty one between them
        // is dropped. The quotes around 50:3 are gone from the word.
        QTest::addRow("; and && and a redirection")
            << QStringLiteral("a \"50:3\"; b && c get > f.json")
            << QList<QStringList>{{QStringLiteral("a"), QStringLiteral("50:3")},
                                  {QStringLiteral("b")},
                                  {QStringLiteral("c"), QStringLiteral("get")},
                                  {QStringLiteral("f.json")}};
        QTest::addRow("optional parts")
            << QStringLiteral("qcring --make-certificate [--folder DIR]")
            << QList<QStringList>{{QStringLiteral("qcring"), QStringLiteral("--make-certificate"),
                                   QStringLiteral("--folder"), QStringLiteral("DIR")}};
        QTest::addRow("a # inside a word")
            << QStringLiteral("qcring-remote send 上课#1")
            << QList<QStringList>{
                   {QStringLiteral("qcring-remote"), QStringLiteral("send"), QStringLiteral("上课#1")}};
    }
    void commandLinesAreReadAsAShellReadsThem()
    {
        QFETCH(QString, line);
        QFETCH(QList<QStringList>, commands);
        QCOMPARE(commandsIn(line), commands);
    }
};

QTEST_GUILESS_MAIN(TestDocs)
#include "tst_docs.moc"
