/*
 * Imports an .ics file into the stored school calendar and lists that calendar. run checks the
 * options and reads the stored days once; importCalendar compares the file with those days, prints
 * a preview and saves only over the revision it compared with. Listing reads the store afresh, so
 * after an import it shows the result. A failing step prints to standard error and returns 1, and
 * the steps after it do not run.
 */
#include "CalendarCommand.h"

#include "app/CommandLine.h"
#include "engine/CommandLineOperations.h"
#include "model/CalendarStore.h"
#include "model/HolidayImport.h"
#include "model/ProgramFolder.h"
#include "model/StoreLoader.h"
#include "platform/FileRead.h"
#include "platform/IcsEvents.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace calendarcommand {

namespace {

const char* const kImport = "--import-calendar";
const char* const kList = "--list-calendar";

int fail(const QString& message)
{
    QTextStream(stderr) << message << Qt::endl;
    return 1;
}

// The timetable of `folder`, to tell which make-up days ring no row.
void loadTimetable(const ProgramFolder& folder, Timetable& timetable)
{
    // The loader fills all four objects, but only the timetable belongs to the caller; the other
    // three are dropped on return.
    Stations stations;
    Playlist playlist;
    Settings settings(folder.path());
    StoreLoader(folder, timetable, stations, playlist, settings).load();
}

// The checked import options, carried from the option check in run to importCalendar.
struct ImportRequest
{
    QString file;
    // Empty when the option was not given, which is different from 0, a valid weekday.
    std::optional<Weekday> makeUpWeekday;
    bool dryRun = false;
};

// Returns 0 for a save, a dry run and an import that changes nothing, so a listing asked for in
// the same run still follows; 1 means the calendar was not saved.
int importCalendar(const ProgramFolder& folder, const QVector<CalendarDay>& current,
                   const ImportRequest& request, QTextStream& out)
{
    QString error;
    const std::optional<QByteArray> bytes = readWholeFile(request.file, kLargestIcsBytes, &error);
    if (!bytes)
        return fail(error + QStringLiteral(" 校历没有改变。"));
    // Taken once, so both ends of the recurrence range come from the same day even when midnight
    // passes in between.
    const QDate today = QDate::currentDate();
    const std::optional<IcsCalendar> calendar =
        readIcsCalendar(*bytes, QTimeZone::systemTimeZone(), holidays::firstRecurrenceDate(today),
                        holidays::lastRecurrenceDate(today), &error);
    if (!calendar)
        return fail(error + QStringLiteral(" 校历没有改变。"));
    const holidays::Import imported = holidays::importOf(*calendar, request.makeUpWeekday);
    // Compared with the days run has read, the same ones whose revision guards the save below.
    const QVector<holidays::Change> changes = holidays::changes(current, imported.days);
    Timetable timetable;
    loadTimetable(folder, timetable);
    // silentMakeUpDays takes plain days, so they are drawn out of the changes; days that stay as
    // they were are not checked for silence.
    QVector<CalendarDay> changed;
    for (const holidays::Change& change : changes)
        changed << change.day;
    if (calendar->encoding != QStringLiteral("UTF-8"))
        out << QStringLiteral("日历文件按 %1 编码读取。").arg(calendar->encoding) << Qt::endl;
    for (const QString& line :
         holidays::previewLines(changes, imported.leftOut, holidays::silentMakeUpDays(changed, timetable)))
        out << line << Qt::endl;
    // Placed after the preview and before the save, so a dry run prints the same preview as a real
    // one.
    if (request.dryRun) {
        out << QStringLiteral("（试运行：校历没有改变。）") << Qt::endl;
        return 0;
    }
    // Nothing differs, so no save is made and no message claims one.
    if (changes.isEmpty())
        return 0;
    // Over the calendar the preview was made from: one saved meanwhile (the web console, a
    // window) is not undone.
    const OperationResult saved = commandlineoperations::saveCalendarOver(
        folder, CalendarStore::revisionOf(current), holidays::merged(current, imported.days),
        Caller::commandLine());
    // Tested before the general failure because it needs other advice: the stored calendar moved
    // on since it was read, and running the import again compares with the new one.
    if (saved.kind() == OperationResult::Kind::Refused)
        return fail(QStringLiteral("校历在导入期间已在别处更改，没有保存；请重新运行导入。"));
    if (!saved.isDone())
        return fail(saved.message() + QStringLiteral(" 校历没有改变。"));
    // The number is of changed days, not of days in the calendar: 3 changes to a calendar of 40
    // days print 3.
    out << QStringLiteral("校历已保存到 %1（%2 天），正在运行的铃声系统一分钟内生效。")
               .arg(folder.databaseFile())
               .arg(changes.size())
        << Qt::endl;
    return 0;
}

void list(const QVector<CalendarDay>& days, QTextStream& out)
{
    // An empty calendar gets a line of its own, so that it can't be mistaken for a command that
    // printed nothing.
    if (days.isEmpty())
        out << QStringLiteral("校历是空的。") << Qt::endl;
    for (const CalendarDay& day : days) {
        QString line = CalendarDay::dateText(day.date) + QLatin1Char(' ') + holidays::weekdayText(day.date) +
                       QLatin1Char(' ') + day.arrangement.text();
        // The separating space comes with the note, so a day without one has no trailing blank.
        out << (day.note.isEmpty() ? line : line + QLatin1Char(' ') + day.note) << Qt::endl;
    }
}

} // namespace

bool isRequested(int argc, char* argv[])
{
    return commandline::has(argc, argv, kImport) || commandline::has(argc, argv, kList);
}

int run(int argc, char* argv[])
{
    // Checked on the raw arguments before anything is set up, so neither of the two commands has
    // done half its work.
    if (commandline::has(argc, argv, "--set-web-password"))
        return fail(QStringLiteral("--set-web-password 不能与校历命令一起使用，请分两次运行。"));
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    const QCommandLineOption importOption(QStringLiteral("import-calendar"), QString(),
                                          QStringLiteral("FILE"));
    const QCommandLineOption weekdayOption(QStringLiteral("make-up-weekday"), QString(), QStringLiteral("N"));
    const QCommandLineOption dryRunOption(QStringLiteral("dry-run"), QString());
    const QCommandLineOption listOption(QStringLiteral("list-calendar"), QString());
    // Filled by the check handed to startTool and read only after start.exitCode has been found
    // empty.
    ImportRequest request;
    const commandline::ToolStart start = commandline::startTool(
        application, options, {importOption, weekdayOption, dryRunOption, listOption},
        [&]() -> std::optional<QString> {
            // Both options only shape an import; with --list-calendar alone they would have no
            // effect, so they are refused rather than ignored.
            if (!options.isSet(importOption) && (options.isSet(dryRunOption) || options.isSet(weekdayOption)))
                return QStringLiteral("--dry-run 和 --make-up-weekday 只能与 --import-calendar 一起使用。");
            request = {options.value(importOption), std::nullopt, options.isSet(dryRunOption)};
            if (options.isSet(weekdayOption)) {
                bool ok = false;
                // ok is needed beside the range: "abc" converts to 0 and would otherwise pass as
                // Sunday, while -1 converts well and fails the range.
                const int n = options.value(weekdayOption).toInt(&ok);
                if (!ok || n < 0 || n >= weekdays::kCount)
                    return QStringLiteral("--make-up-weekday 须是 0（周日）到 6（周六）之间的数。");
                request.makeUpWeekday = static_cast<Weekday>(n);
            }
            return std::nullopt;
        });
    if (start.exitCode)
        return *start.exitCode;
    const bool importing = options.isSet(importOption);
    const ProgramFolder folder(start.folder);
    QTextStream out(stdout);
    out << QStringLiteral("程序目录：%1").arg(folder.path()) << Qt::endl;

    QString error;
    // An absent result is a failed read; an empty calendar is a valid one and goes on.
    const std::optional<QVector<CalendarDay>> current = CalendarStore::read(folder.databaseFile(), &error);
    if (!current)
        return fail(QStringLiteral("校历读取失败：") + error);
    if (importing) {
        // Any code but 0 ends the run here, so no listing follows a failed import.
        if (const int failed = importCalendar(folder, *current, request, out))
            return failed;
    }
    if (options.isSet(listOption)) {
        // Read again because current still holds the days from before the import.
        const std::optional<QVector<CalendarDay>> now = CalendarStore::read(folder.databaseFile(), &error);
        if (!now)
            return fail(QStringLiteral("校历读取失败：") + error);
        list(*now, out);
    }
    return 0;
}

} // namespace calendarcommand
