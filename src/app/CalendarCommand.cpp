#include "CalendarCommand.h"

#include "app/CommandLine.h"
#include "app/FolderChoice.h"
#include "model/CalendarStore.h"
#include "model/HolidayImport.h"
#include "model/ProgramFolder.h"
#include "platform/IcsEvents.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace calendarcommand {

namespace {

const char* const kImport = "--import-calendar";
const char* const kList = "--list-calendar";

QString line(const CalendarDay& day)
{
    QString text = CalendarDay::dateText(day.date) + QLatin1Char(' ') + day.arrangement.text();
    return day.note.isEmpty() ? text : text + QLatin1Char(' ') + day.note;
}

int fail(const QString& message)
{
    QTextStream(stderr) << message << Qt::endl;
    return 1;
}

} // namespace

bool isRequested(int argc, char* argv[])
{
    return commandline::has(argc, argv, kImport) || commandline::has(argc, argv, kList);
}

int run(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    const QCommandLineOption folderOption = commandline::folderOption();
    const QCommandLineOption importOption(QStringLiteral("import-calendar"),
                                          QStringLiteral("Adds the holidays and make-up days of an .ics file "
                                                         "to the school calendar."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption weekdayOption(
        QStringLiteral("make-up-weekday"),
        QStringLiteral("The weekday make-up days follow: 0 = 周日 ... 6 = 周六 "
                       "(default: the one the event names, else 周一)."),
        QStringLiteral("N"));
    const QCommandLineOption listOption(QStringLiteral("list-calendar"),
                                        QStringLiteral("Prints the school calendar."));
    options.addHelpOption();
    options.addOptions({folderOption, importOption, weekdayOption, listOption});
    options.process(application);

    const folders::Choice choice = folders::chooseForThisRun(options.value(folderOption));
    if (choice.path.isEmpty())
        return fail(QStringLiteral("no program folder: ") + choice.error);
    const ProgramFolder folder(choice.path);

    QString error;
    const std::optional<QVector<CalendarDay>> current = CalendarStore::read(folder.connectionText(), &error);
    if (!current)
        return fail(QStringLiteral("校历读取失败：") + error);
    QTextStream out(stdout);
    if (options.isSet(listOption)) {
        for (const CalendarDay& day : *current)
            out << line(day) << Qt::endl;
        return 0;
    }

    std::optional<Weekday> makeUpWeekday;
    if (options.isSet(weekdayOption)) {
        bool ok = false;
        const int n = options.value(weekdayOption).toInt(&ok);
        if (!ok || n < 0 || n >= weekdays::kCount)
            return fail(QStringLiteral("--make-up-weekday: 0 (周日) ... 6 (周六)"));
        makeUpWeekday = static_cast<Weekday>(n);
    }
    QFile file(options.value(importOption));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("无法打开 %1：%2").arg(file.fileName(), file.errorString()));
    const std::optional<QVector<IcsEvent>> events = readIcsEvents(file.read(kLargestIcsBytes + 1), &error);
    if (!events)
        return fail(error + QStringLiteral(" 校历没有改变。"));
    const QVector<CalendarDay> imported = holidays::daysFrom(*events, makeUpWeekday);
    if (auto failed = CalendarStore::save(folder.connectionText(), holidays::merged(*current, imported)))
        return fail(*failed);
    for (const CalendarDay& day : imported)
        out << line(day) << Qt::endl;
    out << QStringLiteral("校历：从 %1 导入 %2 天。").arg(file.fileName()).arg(imported.size()) << Qt::endl;
    return 0;
}

} // namespace calendarcommand
