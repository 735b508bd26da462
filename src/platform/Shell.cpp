/*
 * Launches detached processes and reports only whether the start worked, not how the program
 * ended.
 */
#include "Shell.h"

#include "Log.h"

#include <QProcess>

bool ProcessShell::run(const QString& commandLine)
{
    // Splits at blanks and honours double quotes, but no shell is involved: pipes and variables
    // reach the program as plain text.
    QStringList args = QProcess::splitCommand(commandLine);
    if (args.isEmpty())
        return false;
    const QString program = args.takeFirst();
    const bool started = QProcess::startDetached(program, args);
    qCInfo(lcApp) << "run" << commandLine << (started ? "started" : "failed to start");
    return started;
}

bool ProcessShell::openDocument(const QString& pathOrUrl)
{
    const bool started = QProcess::startDetached(QStringLiteral("xdg-open"), {pathOrUrl});
    if (!started)
        qCWarning(lcApp) << "cannot open" << pathOrUrl;
    return started;
}
