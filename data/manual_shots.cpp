// Takes the pictures of the user manual from a copy of a program folder: the main window,
// the editor, settings, music-list, records and calendar windows, the calendar import's
// preview and the main window during a drill, each saved as a PNG into the output folder.
// scripts/screenshot.sh runs it under Xvfb.
//   manual_shots <program folder> <output folder>
#include "engine/Engine.h"
#include "engine/Operations.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "ui/CalendarWindow.h"
#include "ui/EditorWindow.h"
#include "ui/ImportPreview.h"
#include "ui/ImportPreviewDialog.h"
#include "ui/MainWindow.h"
#include "ui/RecordsWindow.h"
#include "ui/SettingsWindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QTimer>
#include <clocale>
#include <cstdio>

namespace {
// Lets the window system map and paint what was just shown.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget* window, const QDir& out, const QString& name)
{
    settle(1500);
    if (!window || !window->grab().save(out.filePath(name))) {
        std::fprintf(stderr, "manual_shots: could not take %s\n", qPrintable(name));
        return false;
    }
    std::printf("%s\n", qPrintable(out.filePath(name)));
    return true;
}

// A small holiday calendar for next year, shaped like a published one: a holiday, its two
// make-up days (one naming the weekday it follows), a school's Saturday lessons, and events
// the import leaves out (an observance, an exam, a cancelled event, one without a date).
QByteArray sampleCalendar()
{
    const int year = QDate::currentDate().year() + 1;
    const QDate mayDay(year, 5, 1);
    QDate sundayBefore = mayDay.addDays(-1);
    while (sundayBefore.dayOfWeek() != Qt::Sunday)
        sundayBefore = sundayBefore.addDays(-1);
    QDate saturdayAfter = mayDay.addDays(5);
    while (saturdayAfter.dayOfWeek() != Qt::Saturday)
        saturdayAfter = saturdayAfter.addDays(1);
    const auto ics = [](const QDate& date) { return date.toString(QStringLiteral("yyyyMMdd")); };
    const QString event = QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\n%2SUMMARY:%3\r\n%4END:VEVENT\r\n");
    const auto allDay = [&](const QDate& first, const QDate& end) {
        return QStringLiteral("DTSTART;VALUE=DATE:%1\r\nDTEND;VALUE=DATE:%2\r\n").arg(ics(first), ics(end));
    };
    QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//school//holidays//ZH\r\n");
    text += event.arg(1).arg(allDay(mayDay, mayDay.addDays(5)), QStringLiteral("劳动节放假"), QString());
    text += event.arg(2).arg(allDay(sundayBefore, sundayBefore.addDays(1)),
                             QStringLiteral("劳动节补班（按周五）"), QString());
    text += event.arg(3).arg(allDay(saturdayAfter, saturdayAfter.addDays(1)), QStringLiteral("劳动节补班"),
                             QString());
    text += event.arg(4).arg(allDay(sundayBefore.addDays(-8), sundayBefore.addDays(-7)),
                             QStringLiteral("校庆补课，按周六上课"), QString());
    text += event.arg(5).arg(allDay(QDate(year, 9, 10), QDate(year, 9, 11)), QStringLiteral("教师节"),
                             QStringLiteral("DESCRIPTION:纪念日\r\n"));
    text += event.arg(6).arg(allDay(QDate(year, 4, 20), QDate(year, 4, 23)), QStringLiteral("期中考试"),
                             QString());
    text += event.arg(7).arg(allDay(QDate(year, 4, 15), QDate(year, 4, 16)), QStringLiteral("春季运动会放假"),
                             QStringLiteral("STATUS:CANCELLED\r\n"));
    text += event.arg(8).arg(QString(), QStringLiteral("停课通知"), QString());
    text += QStringLiteral("END:VCALENDAR\r\n");
    return text.toUtf8();
}

// The calendar window with a few entries of the school's own (calendar.png), then its import
// preview of the sample calendar, over a list holding one entry the import replaces.
bool saveCalendarAndImportPreview(Engine& app, const QString& folder, const QDir& out)
{
    const QString path = QDir(folder).filePath(QStringLiteral("节假日.ics"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(sampleCalendar()) < 0) {
        std::fprintf(stderr, "manual_shots: could not write %s\n", qPrintable(path));
        return false;
    }
    file.close();

    CalendarWindow calendar(app.operations);
    calendar.setAttribute(Qt::WA_DeleteOnClose, false);
    const QDate sportsDay(QDate::currentDate().year() + 1, 5, 2);
    calendar.setRange(sportsDay, sportsDay);
    calendar.setArrangement(Arrangement{Weekday::Wednesday}, QStringLiteral("运动会"));
    calendar.apply();
    const QDate autumnBreak(QDate::currentDate().year() + 1, 10, 1);
    calendar.setRange(autumnBreak, autumnBreak.addDays(2));
    calendar.setArrangement(Arrangement{}, QStringLiteral("国庆节"));
    calendar.apply();
    calendar.askIcsPath = [&] { return path; };
    calendar.warn = [](const QString& text) { std::fprintf(stderr, "manual_shots: %s\n", qPrintable(text)); };
    calendar.inform = calendar.warn;
    bool saved = false;
    calendar.confirmImport = [&](ImportPreview& preview) {
        ImportPreviewDialog dialog(preview, app.timetable, &calendar);
        dialog.move(0, 0);
        dialog.show();
        saved = save(&dialog, out, QStringLiteral("calendar-import.png"));
        return false;
    };
    calendar.move(0, 0);
    calendar.show();
    if (!save(&calendar, out, QStringLiteral("calendar.png")))
        return false;
    // The file is read on a worker thread; the preview comes when it is done.
    QEventLoop loop;
    QObject::connect(&calendar, &CalendarWindow::importFinished, &loop, &QEventLoop::quit);
    calendar.importFile();
    loop.exec();
    return saved;
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // libmpv needs the C locale for numbers
    // As on a school's PC: the calendar's month and day names in Chinese.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    if (argc != 3) {
        std::fprintf(stderr, "usage: manual_shots <program folder> <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir out(QString::fromLocal8Bit(argv[2]));
    out.mkpath(QStringLiteral("."));

    SystemClock clock;
    ProcessShell shell;
    Engine app({folder, QStringLiteral("null"), {}}, clock, shell);
    // A few entries so that the music list shows what it holds: a teacher's own music folder.
    if (!app.musicList.replace({QStringLiteral("/home/teacher/音乐/运动员进行曲.mp3"),
                                QStringLiteral("/home/teacher/音乐/课间操.mp3"),
                                QStringLiteral("/home/teacher/音乐/校歌.mp3")}))
        qWarning("manual_shots: the music list could not be written; its picture shows it empty");
    MainWindow form1(app.operations);
    form1.move(0, 0);
    form1.show();
    app.start();

    bool ok = save(&form1, out, QStringLiteral("main.png"));
    form1.openEditor();
    ok &= save(form1.findChild<EditorWindow*>(), out, QStringLiteral("editor.png"));
    form1.findChild<EditorWindow*>()->close();
    form1.openSettings();
    ok &= save(form1.findChild<SettingsWindow*>(), out, QStringLiteral("settings.png"));
    form1.findChild<SettingsWindow*>()->close();
    form1.toggleMusicList();
    ok &= save(form1.musicListWindow(), out, QStringLiteral("musiclist.png"));
    // A bell rung by hand, given time to be heard (or not), so the records window shows it.
    if (!app.operations.ringBell(QStringLiteral("上课"), Caller::desktop()).isDone())
        std::fprintf(stderr, "manual_shots: the bell for the records picture did not ring\n");
    settle(4000);
    form1.openRecords();
    ok &= save(form1.findChild<RecordsWindow*>(), out, QStringLiteral("records.png"));
    form1.findChild<RecordsWindow*>()->close();
    ok &= saveCalendarAndImportPreview(app, folder, out);
    // A drill running: the red banner with its end button.
    if (!app.operations
             .startEmergency(EmergencyState::Mode::Drill, QStringLiteral("防空警报"), Caller::desktop(),
                             QStringLiteral("疏散广播"))
             .isDone()) {
        std::fprintf(stderr, "manual_shots: the drill did not start\n");
        ok = false;
    } else {
        ok &= save(&form1, out, QStringLiteral("emergency.png"));
        (void)app.operations.endEmergency(Caller::desktop());
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
}
