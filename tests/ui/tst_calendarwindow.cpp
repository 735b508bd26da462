/*
 * Drives the calendar window with real clicks, keys and method calls, and checks how its edits
 * move between three places: the window's own list, the database, and the calendar the engine has
 * in force. A test builds a rig, which fills the stores, loads an engine over them and shows a
 * window whose questions and messages go to replaceable hooks. Edits stay in the window until
 * save(), which writes them and puts them in force, and asks first if the calendar was changed
 * elsewhere. The last two tests work on the import preview dialog alone, without an engine.
 */
#include "TestSupport.h"
#include "engine/Engine.h"
#include "model/CalendarStore.h"
#include "ui/CalendarWindow.h"
#include "ui/ImportPreview.h"
#include "ui/ImportPreviewDialog.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <clocale>

namespace {

// Lets table data be written as plain literals: the date is ISO text, so Latin-1 is enough, while
// the note holds Chinese and is read as UTF-8.
CalendarDay day(const char* date, const Arrangement& arrangement, const char* note)
{
    return {QDate::fromString(QString::fromLatin1(date), Qt::ISODate), arrangement, QString::fromUtf8(note)};
}

// A default-made Arrangement names no weekday to follow, and that is what a holiday is: the list
// shows it as 放假, against 按周五 for Arrangement{Weekday::Friday}.
const Arrangement kHoliday{};
// A question the test did not expect: fails the test.
const char* const kUnexpected = "the calendar window asked unexpectedly";

// The calendar window over an engine whose clock says Monday 2026-12-14.
struct Rig
{
    // Members are destroyed in reverse order, so the window goes before the engine it works on,
    // and the engine before the folder, clock and shell it was given. Keep this order when adding
    // members.
    TestFolder folder;
    FakeClock clock;
    RecordingShell shell;
    std::unique_ptr<Engine> app;
    std::unique_ptr<CalendarWindow> w;
    // Holds the texts of both inform and warn, so messages.last() is the latest word of either
    // kind; warnings holds the warn texts alone and can be counted.
    QStringList messages;
    QStringList warnings;

    // The stores are written before the engine is made, so that load() finds them. An empty
    // `stored` skips the calendar save and leaves the calendar as the folder came. save() returns
    // an error or nothing, hence the negation.
    explicit Rig(const QVector<CalendarDay>& stored = {})
    {
        folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        if (!stored.isEmpty())
            QVERIFY(!CalendarStore::save(ProgramFolder(folder.path()).databaseFile(), stored));
        app = std::make_unique<Engine>(Engine::Options{folder.path(), QStringLiteral("null"), {}}, clock,
                                       shell);
        app->load();
        w = window();
        w->show();
        // The tests click on cells and ask whether labels are visible, which needs a window that
        // is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    // Makes a further window over the same engine, wired to the same message lists; one test uses
    // it as the second window that saves first. The hooks capture this rig, so such a window must
    // not outlive it.
    std::unique_ptr<CalendarWindow> window()
    {
        auto window = std::make_unique<CalendarWindow>(app->operations);
        // The unique_ptr owns the window. Were it to delete itself on close, the pointer would
        // dangle, and the closing tests read the window after close().
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->inform = [this](const QString& m) { messages << m; };
        window->warn = [this](const QString& m) {
            messages << m;
            warnings << m;
        };
        // A modal question would block the test run. This answer logs the text that init() has
        // made fatal to the test, then returns Cancel so that the calling code still finishes.
        // Tests that expect a question put their own function here.
        window->askOnConflict = [] {
            qWarning(kUnexpected);
            return CalendarWindow::ConflictAnswer::Cancel;
        };
        window->askOnClose = [] {
            qWarning(kUnexpected);
            return CalendarWindow::CloseAnswer::Cancel;
        };
        return window;
    }
    // Reads the database afresh and not the engine's calendar, so a test can tell what is saved
    // from what is in force.
    QVector<CalendarDay> stored() const
    {
        QString error;
        return CalendarStore::read(app->folder.databaseFile(), &error).value();
    }
    // Saves `days` as the web console or the command line would, beside the window.
    void saveElsewhere(const QVector<CalendarDay>& days) const
    {
        // Nobody tells the engine about this save: its calendar stays as it was until
        // calendarRefresh.refresh() runs or the window looks at the database itself.
        QCOMPARE(CalendarStore::save(app->folder.databaseFile(), days), std::nullopt);
    }
    // 导入日历, until the file has been read on its worker and the preview answered.
    void importNow()
    {
        // wait() counts signals emitted after it starts, so importFinished has to arrive through
        // the event loop. It is expected after a cancelled or failed import too; without it the
        // wait runs into its 30 seconds and fails.
        QSignalSpy done(w.get(), &CalendarWindow::importFinished);
        w->importFile();
        QVERIFY(done.wait(30000));
    }
    QString writeFile(const QString& name, const QByteArray& text) const
    {
        const QString path = folder.file(name);
        QFile file(path);
        // A short write counts as a failure as well. What is still buffered reaches the disk when
        // `file` is destroyed on return, before the caller opens the path.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
};

// Turns the table into one line of text per row, cells joined by a space, as in "2026-12-30 周三 放假
// 元旦", so that a whole list can be compared at once. Each cell must have an item.
QStringList listed(const QTableWidget* list)
{
    QStringList rows;
    for (int r = 0; r < list->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->item(r, c)->text();
        rows << cells.join(' ');
    }
    return rows;
}

// Clicks `date` in the month view, turning to its month first.
void clickInMonth(QCalendarWidget* month, const QDate& date, Qt::KeyboardModifiers modifiers = {})
{
    // Turning the page does not select a date; the click below does that, so the window sees the
    // same events as from a user.
    month->setCurrentPage(date.year(), date.month());
    auto* view = month->findChild<QTableView*>();
    QVERIFY(view);
    // Days of the months before and after fill the grid's first and last week: a day up to
    // the 14th is its first showing, a later one its last.
    QModelIndex cell;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        for (int c = 0; c < view->model()->columnCount(); ++c) {
            const QModelIndex index = view->model()->index(r, c);
            // On the page of January 2027 a 4 shows for 4 January and again for 4 February: the
            // first match is kept, as 4 is not above 14. A 28 shows for 28 December and then for
            // 28 January: there the later match replaces the earlier one.
            if (index.data().toString() == QString::number(date.day()) &&
                (!cell.isValid() || date.day() > 14))
                cell = index;
        }
    QVERIFY(cell.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(cell).center());
}

// Clicks the middle of the row's first cell. The item's rectangle is in viewport coordinates, so
// the event goes to the viewport and not to the table itself.
void clickRow(QTableWidget* list, int row, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                      list->visualItemRect(list->item(row, 0)).center());
}

// A calendar file of one school's spring, 2027.
const QByteArray kSpring =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//test//ZH\r\n"
    "BEGIN:VEVENT\r\nUID:1\r\nDTSTART;VALUE=DATE:20270501\r\nDTEND;VALUE=DATE:20270504\r\n"
    "SUMMARY:劳动节放假\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:2\r\nDTSTART;VALUE=DATE:20270425\r\n"
    "SUMMARY:劳动节补班（按周四）\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:3\r\nDTSTART;VALUE=DATE:20270508\r\n"
    "SUMMARY:补班\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:4\r\nDTSTART;VALUE=DATE:20270910\r\n"
    "SUMMARY:教师节\r\nDESCRIPTION:纪念日\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:5\r\nSUMMARY:停课通知\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

// Finds the first left-out event of that name, or -1. Searching by name keeps the tests free of
// the order in which the importer lists what it left out.
int leftOutRow(const ImportPreview& preview, const QString& name)
{
    for (int i = 0; i < preview.leftOut.size(); ++i)
        if (preview.leftOut.at(i).event.name == name)
            return i;
    return -1;
}

// Ways in which the calendar can change behind a window with edits. They differ in whether the
// engine already has the new calendar in force when the window is asked to save.
enum class Elsewhere
{
    StoredAndRefreshed,
    // The database is ahead of the engine here, so the window has had no sign of the change and
    // must find it during save().
    StoredNotYetRefreshed,
    // A save from a window puts the calendar in force at once, so the first window hears of it
    // without a refresh.
    AnotherWindow
};
// Ways to move from one selected day to the next; they must all end in the same range, arrangement
// and note.
enum class Pick
{
    MonthClick,
    MonthKeyboard,
    ListClick,
    ListKeyboard
};
// Ways to select more than one day. The list gestures select entries, and the range runs from the
// earliest to the latest of them.
enum class Range
{
    MonthShiftClick,
    MonthShiftClickBackwards,
    ListShiftClick,
    ListShiftDown,
    ListControlClick
};

} // namespace

// Test tables keep their values as QVariant, which needs these types known to the meta-object
// system. The macro has to stand at global scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Elsewhere)
Q_DECLARE_METATYPE(Pick)
Q_DECLARE_METATYPE(Range)
Q_DECLARE_METATYPE(CalendarWindow::ConflictAnswer)
Q_DECLARE_METATYPE(CalendarWindow::CloseAnswer)

class TestCalendarWindow : public QObject
{
    Q_OBJECT
private slots:
    // On Unix the application object takes over the locale of the environment. This sets the C
    // library's number format back to a decimal point before the first rig makes an engine.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }
    // Qt forgets the fail-on-warning patterns when a test function ends, so this has to be set
    // again before each one and cannot move to initTestCase().
    void init() { QTest::failOnWarning(kUnexpected); }

    // Both ends of a range belong to it: 30 December to 2 January makes four entries and 31
    // January to 1 February two, each with its own weekday. The test then follows them from the
    // list to the database and into force.
    void aRangeOverAMonthAndAYearEndIsAddedAndSavedOnlyOnSave()
    {
        Rig rig;
        rig.w->setRange(QDate(2026, 12, 30), QDate(2027, 1, 2));
        rig.w->setArrangement(kHoliday, QStringLiteral("元旦"));
        rig.w->apply();
        rig.w->setRange(QDate(2027, 1, 31), QDate(2027, 2, 1));
        rig.w->setArrangement(Arrangement{Weekday::Friday}, QStringLiteral("补课"));
        rig.w->apply();
        const QStringList expected{
            QStringLiteral("2026-12-30 周三 放假 元旦"),   QStringLiteral("2026-12-31 周四 放假 元旦"),
            QStringLiteral("2027-01-01 周五 放假 元旦"),   QStringLiteral("2027-01-02 周六 放假 元旦"),
            QStringLiteral("2027-01-31 周日 按周五 补课"), QStringLiteral("2027-02-01 周一 按周五 补课")};
        QCOMPARE(listed(rig.w->list()), expected);
        QVERIFY(rig.w->hasUnsavedEdits());
        // Both the database and the engine are still empty here, while the upcoming text already
        // names the new holiday: that label is built from the window's edits.
        QVERIFY(rig.stored().isEmpty());
        QVERIFY(rig.app->calendar.days().isEmpty());
        QVERIFY(rig.w->upcoming()->text().contains(QStringLiteral("2026-12-30 放假 元旦")));

        QVERIFY(rig.w->save());
        QCOMPARE(rig.messages.last(), QStringLiteral("校历保存成功"));
        // The window's days are compared with the database and with the engine separately, since a
        // save that did one without the other would still report success.
        QCOMPARE(rig.stored(), rig.w->days());
        QCOMPARE(rig.app->calendar.days(), rig.w->days()); // in force at once
        QVERIFY(!rig.w->hasUnsavedEdits());

        // A range ending before it starts changes nothing.
        rig.w->setRange(QDate(2027, 3, 2), QDate(2027, 3, 1));
        rig.w->apply();
        QCOMPARE(listed(rig.w->list()), expected);
        QVERIFY(rig.warnings.last().contains(QStringLiteral("日期范围无效")));
    }

    void deleteARangeAndThePast()
    {
        Rig rig({{QDate(2026, 10, 1), kHoliday, QStringLiteral("国庆节")},
                 {QDate(2026, 12, 14), kHoliday, QStringLiteral("今天")},
                 {QDate(2027, 1, 1), kHoliday, QStringLiteral("元旦")},
                 {QDate(2027, 2, 6), kHoliday, QStringLiteral("春节")}});
        // The clock says 14 December 2026. The entry of 1 October goes; the one dated today stays,
        // as the past ends with yesterday.
        rig.w->removePast();
        QCOMPARE(listed(rig.w->list()), QStringList({QStringLiteral("2026-12-14 周一 放假 今天"),
                                                     QStringLiteral("2027-01-01 周五 放假 元旦"),
                                                     QStringLiteral("2027-02-06 周六 放假 春节")}));
        // Neither end of the range has an entry of its own. The one entry between them, 1 January,
        // is removed; 6 February lies outside.
        rig.w->setRange(QDate(2026, 12, 31), QDate(2027, 1, 31));
        rig.w->remove();
        QCOMPARE(listed(rig.w->list()), QStringList({QStringLiteral("2026-12-14 周一 放假 今天"),
                                                     QStringLiteral("2027-02-06 周六 放假 春节")}));
        QCOMPARE(rig.stored().size(), 4); // until saved
    }

    void aChangeSavedElsewhereReloadsAWindowWithoutEdits()
    {
        Rig rig({day("2027-01-01", kHoliday, "元旦")});
        const QVector<CalendarDay> elsewhere{day("2027-01-01", kHoliday, "元旦"),
                                             day("2027-02-06", kHoliday, "春节")};
        rig.saveElsewhere(elsewhere);
        QCOMPARE(rig.w->days().size(), 1); // not before the calendar in force changes
        // The refresh reads the database into the engine's calendar, and the window follows that
        // change. Having no edits to lose, it takes the new days silently and shows no notice.
        rig.app->calendarRefresh.refresh();
        QCOMPARE(rig.w->days(), elsewhere);
        QVERIFY(!rig.w->hasUnsavedEdits());
        QVERIFY(!rig.w->notice()->isVisible());

        // Its next edit saves over the reloaded calendar without a question.
        rig.w->setRange(QDate(2027, 3, 1), QDate(2027, 3, 1));
        rig.w->apply();
        QVERIFY(rig.w->save());
        // Two reloaded entries and the new one make three. A window still working from its first
        // copy would have saved two and lost 6 February. A question would have failed the test
        // through the rig's default hook.
        QCOMPARE(rig.stored().size(), 3);
    }

    // Crosses three ways of changing the calendar with three answers, nine rows in all, because
    // the outcome must depend on the answer and not on how the change arrived.
    void aChangeSavedElsewhereIsNeverOverwrittenUnseen_data()
    {
        QTest::addColumn<Elsewhere>("elsewhere");
        QTest::addColumn<CalendarWindow::ConflictAnswer>("answer");
        const QList<std::pair<const char*, Elsewhere>> ways{
            {"stored and in force", Elsewhere::StoredAndRefreshed},
            {"stored, not yet in force", Elsewhere::StoredNotYetRefreshed},
            {"saved by another window", Elsewhere::AnotherWindow}};
        const QList<std::pair<const char*, CalendarWindow::ConflictAnswer>> answers{
            {"重新载入", CalendarWindow::ConflictAnswer::Reload},
            {"覆盖保存", CalendarWindow::ConflictAnswer::Overwrite},
            {"取消", CalendarWindow::ConflictAnswer::Cancel}};
        for (const auto& [way, elsewhere] : ways)
            for (const auto& [text, answer] : answers)
                QTest::addRow("%s, %s", way, text) << elsewhere << answer;
    }

    // The window holds an edit based on a calendar that is then replaced. Whatever the user
    // answers, the test checks the database, the window's list, the notice and the engine's
    // calendar together.
    void aChangeSavedElsewhereIsNeverOverwrittenUnseen()
    {
        QFETCH(Elsewhere, elsewhere);
        QFETCH(CalendarWindow::ConflictAnswer, answer);
        const QVector<CalendarDay> original{day("2027-01-01", kHoliday, "元旦")};
        Rig rig(original);
        rig.w->setRange(QDate(2027, 3, 1), QDate(2027, 3, 1));
        rig.w->setArrangement(Arrangement{Weekday::Friday}, QStringLiteral("补课"));
        rig.w->apply();
        const QVector<CalendarDay> edited = rig.w->days();

        // Four entries saved elsewhere meanwhile.
        const QVector<CalendarDay> other{
            day("2027-01-01", kHoliday, "元旦"), day("2027-02-06", kHoliday, "春节"),
            day("2027-02-07", kHoliday, "春节"), day("2027-02-08", kHoliday, "春节"),
            day("2027-02-20", Arrangement{Weekday::Monday}, "春节补班")};
        std::unique_ptr<CalendarWindow> second;
        switch (elsewhere) {
        case Elsewhere::StoredAndRefreshed:
            rig.saveElsewhere(other);
            rig.app->calendarRefresh.refresh();
            break;
        case Elsewhere::StoredNotYetRefreshed:
            rig.saveElsewhere(other);
            break;
        case Elsewhere::AnotherWindow:
            // The second window starts from the same stored calendar, so its own save meets no
            // conflict. Applying the days of `other` one by one, 1 January included, leaves it
            // with exactly that list.
            second = rig.window();
            for (const CalendarDay& d : other) {
                second->setRange(d.date, d.date);
                second->setArrangement(d.arrangement, d.note);
                second->apply();
            }
            QVERIFY(second->save());
            break;
        }
        // The edits stay, and the window says the calendar changed as soon as it is in force.
        QCOMPARE(rig.w->days(), edited);
        QVERIFY(rig.w->hasUnsavedEdits());
        // The notice follows the calendar in force. When the change is in the database alone,
        // there is nothing to see before save() looks.
        QCOMPARE(rig.w->notice()->isVisible(), elsewhere != Elsewhere::StoredNotYetRefreshed);

        int asked = 0;
        bool noticeWhenAsked = false;
        // The notice is read inside the hook because the answer may hide it again. It has to be up
        // while the question is asked, even where save() itself discovered the change.
        rig.w->askOnConflict = [&] {
            ++asked;
            noticeWhenAsked = rig.w->notice()->isVisible();
            return answer;
        };
        // save() reports whether the edits were written. Reloading drops them and cancelling keeps
        // them unsaved, so both return false.
        QCOMPARE(rig.w->save(), answer == CalendarWindow::ConflictAnswer::Overwrite);
        QCOMPARE(asked, 1);
        QVERIFY(noticeWhenAsked);
        switch (answer) {
        case CalendarWindow::ConflictAnswer::Reload:
            QCOMPARE(rig.stored(), other);
            QCOMPARE(rig.w->days(), other);
            QVERIFY(!rig.w->hasUnsavedEdits());
            QVERIFY(!rig.w->notice()->isVisible());
            break;
        case CalendarWindow::ConflictAnswer::Overwrite:
            QCOMPARE(rig.stored(), edited);
            QCOMPARE(rig.app->calendar.days(), edited);
            QVERIFY(!rig.w->hasUnsavedEdits());
            QVERIFY(!rig.w->notice()->isVisible());
            break;
        // Cancelling touches neither side: the other calendar stays in the database, the edits
        // stay in the window, and the notice remains as a sign that they differ.
        case CalendarWindow::ConflictAnswer::Cancel:
            QCOMPARE(rig.stored(), other);
            QCOMPARE(rig.w->days(), edited);
            QVERIFY(rig.w->notice()->isVisible());
            break;
        }
        // Holds for all nine rows. In the cancelled row where nobody refreshed, save() must itself
        // have put the calendar it found into force.
        QCOMPARE(rig.app->calendar.days(), rig.stored());
    }

    // The second row is the chained case: the user chooses to save, the save meets a conflict and
    // is cancelled, so the window must stay open with its edits instead of closing and losing
    // them.
    void closingWithUnsavedEditsAsks_data()
    {
        QTest::addColumn<CalendarWindow::CloseAnswer>("answer");
        QTest::addColumn<bool>("changedElsewhere"); // so that 保存 meets a conflict, then 取消
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("editsStored");
        QTest::addRow("保存") << CalendarWindow::CloseAnswer::Save << false << true << true;
        QTest::addRow("保存, a conflict cancelled")
            << CalendarWindow::CloseAnswer::Save << true << false << false;
        QTest::addRow("不保存") << CalendarWindow::CloseAnswer::Discard << false << true << false;
        QTest::addRow("取消") << CalendarWindow::CloseAnswer::Cancel << false << false << false;
    }

    void closingWithUnsavedEditsAsks()
    {
        QFETCH(CalendarWindow::CloseAnswer, answer);
        QFETCH(bool, changedElsewhere);
        QFETCH(bool, closes);
        QFETCH(bool, editsStored);
        const QVector<CalendarDay> original{day("2027-01-01", kHoliday, "元旦")};
        Rig rig(original);
        rig.w->setRange(QDate(2027, 3, 1), QDate(2027, 3, 1));
        rig.w->apply();
        const QVector<CalendarDay> edited = rig.w->days();
        // An empty calendar is enough to differ from the one the window started from.
        if (changedElsewhere)
            rig.saveElsewhere({});
        int asked = 0;
        rig.w->askOnClose = [&] {
            ++asked;
            return answer;
        };
        // Set for every row, though it matters in the one changed elsewhere; the other rows reach
        // no conflict.
        rig.w->askOnConflict = [] { return CalendarWindow::ConflictAnswer::Cancel; };

        // close() returns false when the window refuses the close event, which is how a cancelled
        // question or a failed save keeps it open.
        QCOMPARE(rig.w->close(), closes);
        QCOMPARE(asked, 1);
        QCOMPARE(rig.w->isVisible(), !closes);
        // Three outcomes are possible: the edits were saved, the empty calendar saved elsewhere is
        // still there, or the original was not touched.
        QCOMPARE(rig.stored(), editsStored ? edited : changedElsewhere ? QVector<CalendarDay>{} : original);
        if (closes)
            QVERIFY(!rig.w->hasUnsavedEdits()); // saved, or dropped
        else
            QCOMPARE(rig.w->days(), edited);
    }

    // Adding a day and removing it again leaves the same days as stored. Unsaved edits are thus a
    // matter of differing content, not of whether something was clicked.
    void closingWithoutEditsDoesNotAsk()
    {
        Rig rig({day("2027-01-01", kHoliday, "元旦")});
        rig.w->setRange(QDate(2027, 3, 1), QDate(2027, 3, 1));
        rig.w->apply();
        rig.w->remove();         // back to what is stored
        QVERIFY(rig.w->close()); // askOnClose would warn
    }

    void aSelectedDayShowsItsOwnArrangement_data()
    {
        QTest::addColumn<Pick>("pick");
        QTest::addRow("month click") << Pick::MonthClick;
        QTest::addRow("month keyboard") << Pick::MonthKeyboard;
        QTest::addRow("list click") << Pick::ListClick;
        QTest::addRow("list keyboard") << Pick::ListKeyboard;
    }

    // The two entries lie on neighbouring days, 8 and 9 January, which are also rows 0 and 1 of
    // the list. One press of Right in the month or Down in the list therefore leads from the
    // holiday to the make-up day.
    void aSelectedDayShowsItsOwnArrangement()
    {
        QFETCH(Pick, pick);
        Rig rig({day("2027-01-08", kHoliday, "元旦调休"),
                 day("2027-01-09", Arrangement{Weekday::Friday}, "元旦补班")});
        const QDate holiday(2027, 1, 8);
        const QDate makeUp(2027, 1, 9);
        // The holiday the day before is picked first, so the strip shows 放假.
        rig.w->month()->setSelectedDate(holiday);
        QCOMPARE(rig.w->arrangement(), kHoliday);
        QCOMPARE(rig.w->note(), QStringLiteral("元旦调休"));

        switch (pick) {
        case Pick::MonthClick:
            clickInMonth(rig.w->month(), makeUp);
            break;
        case Pick::MonthKeyboard: {
            // The month widget's inner table is what takes the keys, so the focus and the key go
            // there.
            auto* view = rig.w->month()->findChild<QTableView*>();
            view->setFocus();
            QTest::keyClick(view, Qt::Key_Right);
            break;
        }
        case Pick::ListClick:
            clickRow(rig.w->list(), 1);
            break;
        case Pick::ListKeyboard:
            rig.w->list()->setFocus();
            QTest::keyClick(rig.w->list(), Qt::Key_Down);
            break;
        }
        QCOMPARE(rig.w->rangeFirst(), makeUp);
        QCOMPARE(rig.w->rangeLast(), makeUp);
        QCOMPARE(rig.w->arrangement(), Arrangement{Weekday::Friday});
        QCOMPARE(rig.w->note(), QStringLiteral("元旦补班"));

        // 添加/更改 on it changes nothing, and a date without an entry keeps the strip.
        rig.w->apply();
        // The strip holds just what the day already has, so applying it yields the same days and
        // no unsaved edit.
        QVERIFY(!rig.w->hasUnsavedEdits());
        clickInMonth(rig.w->month(), QDate(2027, 1, 16));
        QCOMPARE(rig.w->rangeFirst(), QDate(2027, 1, 16));
        QCOMPARE(rig.w->arrangement(), Arrangement{Weekday::Friday});
    }

    // The rows give the range expected after each gesture. Entries exist on 1, 9 and 20 January,
    // so the list gestures can end only on those dates, while the month can end on days without an
    // entry.
    void aRangeIsSelectedInTheMonthOrTheList_data()
    {
        QTest::addColumn<Range>("how");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addRow("shift-click in the month")
            << Range::MonthShiftClick << QDate(2027, 1, 4) << QDate(2027, 1, 20);
        QTest::addRow("shift-click before the anchor")
            << Range::MonthShiftClickBackwards << QDate(2026, 12, 28) << QDate(2027, 1, 4);
        QTest::addRow("shift-click in the list")
            << Range::ListShiftClick << QDate(2027, 1, 1) << QDate(2027, 1, 20);
        QTest::addRow("shift+down in the list")
            << Range::ListShiftDown << QDate(2027, 1, 1) << QDate(2027, 1, 9);
        QTest::addRow("ctrl-click rows in the list")
            << Range::ListControlClick << QDate(2027, 1, 1) << QDate(2027, 1, 20);
    }

    void aRangeIsSelectedInTheMonthOrTheList()
    {
        QFETCH(Range, how);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        Rig rig({day("2027-01-01", kHoliday, "元旦"), day("2027-01-09", Arrangement{Weekday::Friday}, "补班"),
                 day("2027-01-20", kHoliday, "期末")});
        QTableWidget* list = rig.w->list();
        switch (how) {
        case Range::MonthShiftClick:
            clickInMonth(rig.w->month(), QDate(2027, 1, 4));
            clickInMonth(rig.w->month(), QDate(2027, 1, 20), Qt::ShiftModifier);
            break;
        case Range::MonthShiftClickBackwards:
            clickInMonth(rig.w->month(), QDate(2027, 1, 4));
            clickInMonth(rig.w->month(), QDate(2027, 1, 20), Qt::ShiftModifier);
            // The first click on 4 January stays the anchor. The range was 4 to 20 January; this
            // click turns it round to 28 December to 4 January and drops the days after the 4th.
            clickInMonth(rig.w->month(), QDate(2026, 12, 28), Qt::ShiftModifier); // from the same anchor
            break;
        case Range::ListShiftClick:
            clickRow(list, 0);
            clickRow(list, 2, Qt::ShiftModifier);
            break;
        case Range::ListShiftDown:
            clickRow(list, 0);
            QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
            break;
        // Rows 0 and 2 are clicked, yet the range is one unbroken span from 1 to 20 January. It
        // takes in the 9th between them, so the removal below clears three entries.
        case Range::ListControlClick:
            clickRow(list, 0);
            clickRow(list, 2, Qt::ControlModifier);
            break;
        }
        QCOMPARE(rig.w->rangeFirst(), first);
        QCOMPARE(rig.w->rangeLast(), last);

        // The list marks the entries a range picked in the month holds; 删除 takes the range.
        QStringList inRange;
        for (const CalendarDay& d : rig.w->days())
            if (d.date >= first && d.date <= last)
                inRange << CalendarDay::dateText(d.date);
        QStringList selected;
        for (const QModelIndex& row : list->selectionModel()->selectedRows())
            selected << list->item(row.row(), 0)->text();
        // The selection model promises no order. ISO dates sort by time when sorted as text, which
        // matches the date order of the window's days.
        selected.sort();
        // Checked for the month gestures alone: there the window does the marking, while in the
        // list the user's own clicks do.
        if (how == Range::MonthShiftClick || how == Range::MonthShiftClickBackwards)
            QCOMPARE(selected, inRange);
        rig.w->remove();
        // From 4 to 20 January two entries fall in the range and one is left; from 28 December to
        // 4 January one falls in it and two are left.
        QCOMPARE(rig.w->days().size(), 3 - inRange.size());
    }

    // The sample file covers the cases: an end date that is exclusive, so 1 to 4 May means three
    // days; a make-up day naming its weekday and one that does not; a commemoration day; and an
    // event without a date. The last two are left out of the changes but listed.
    void anImportIsPreviewedAndAppliedAsEdits()
    {
        Rig rig({day("2027-05-01", Arrangement{Weekday::Wednesday}, "运动会")});
        rig.w->askIcsPath = [&] { return rig.writeFile(QStringLiteral("spring.ics"), kSpring); };
        ImportPreview shown;
        // The hook stands for the preview dialog and changes the preview through the reference.
        // `shown` is copied first, so the checks on it see what the importer proposed, and the
        // list shows what came of the choices.
        rig.w->confirmImport = [&](ImportPreview& preview) {
            shown = preview;
            for (holidays::Change& change : preview.changes)
                if (change.day.date == QDate(2027, 5, 8))
                    change.day.arrangement = Arrangement{Weekday::Friday};
            preview.leftOut[leftOutRow(preview, QStringLiteral("教师节"))].asHoliday = true;
            return true;
        };
        rig.importNow();

        QCOMPARE(shown.fileName, QStringLiteral("spring.ics"));
        // One line per proposed change, with 替换 and the old entry where the date already had one.
        // The expected list is in date order, so 25 April comes first although the file names it
        // second.
        QStringList changes;
        for (const holidays::Change& change : shown.changes)
            changes << CalendarDay::dateText(change.day.date) + ' ' + change.day.arrangement.text() + ' ' +
                           change.day.note +
                           (change.replaced ? QStringLiteral(" 替换 ") + change.replaced->arrangement.text() +
                                                  ' ' + change.replaced->note
                                            : QString());
        QCOMPARE(changes, QStringList({QStringLiteral("2027-04-25 按周四 劳动节补班（按周四）"),
                                       QStringLiteral("2027-05-01 放假 劳动节放假 替换 按周三 运动会"),
                                       QStringLiteral("2027-05-02 放假 劳动节放假"),
                                       QStringLiteral("2027-05-03 放假 劳动节放假"),
                                       QStringLiteral("2027-05-08 按周一 补班")}));
        const int teachers = leftOutRow(shown, QStringLiteral("教师节"));
        const int notice = leftOutRow(shown, QStringLiteral("停课通知"));
        // Both indexes are checked before use, since leftOutRow() gives -1 for a name it does not
        // find.
        QVERIFY(teachers >= 0 && notice >= 0);
        QVERIFY(shown.leftOut.at(teachers).event.hasDates());
        QVERIFY(!shown.leftOut.at(notice).event.hasDates());
        QVERIFY(!shown.leftOut.at(teachers).event.reason.isEmpty());

        // The five changes, with 8 May now on Friday's timetable as the hook chose, and 10
        // September taken in as a holiday. 1 May replaced the stored entry, so the list has six
        // rows and not seven.
        QCOMPARE(listed(rig.w->list()),
                 QStringList({QStringLiteral("2027-04-25 周日 按周四 劳动节补班（按周四）"),
                              QStringLiteral("2027-05-01 周六 放假 劳动节放假"),
                              QStringLiteral("2027-05-02 周日 放假 劳动节放假"),
                              QStringLiteral("2027-05-03 周一 放假 劳动节放假"),
                              QStringLiteral("2027-05-08 周六 按周五 补班"),
                              QStringLiteral("2027-09-10 周五 放假 教师节")}));
        QVERIFY(rig.w->hasUnsavedEdits());
        QCOMPARE(rig.stored().size(), 1); // until saved

        // Cancelled, a file that is no calendar, or one that is not there: nothing changes.
        const QStringList before = listed(rig.w->list());
        rig.w->confirmImport = [](ImportPreview&) { return false; };
        rig.importNow();
        rig.w->askIcsPath = [&] { return rig.writeFile(QStringLiteral("bad.ics"), "not a calendar"); };
        rig.importNow();
        QVERIFY(rig.warnings.last().endsWith(QStringLiteral(" 校历没有改变。")));
        rig.w->askIcsPath = [&] { return rig.folder.file(QStringLiteral("missing.ics")); };
        rig.importNow();
        QVERIFY(rig.warnings.last().contains(QStringLiteral("missing.ics")));
        QVERIFY(rig.warnings.last().endsWith(QStringLiteral(" 校历没有改变。")));
        // The message is to be the program's own wording and not the system's English error text.
        QVERIFY(!rig.warnings.last().contains(QStringLiteral("No such file")));
        // One warning for the unreadable calendar and one for the missing file; the cancelled
        // import is the user's own choice and gives none.
        QCOMPARE(rig.warnings.size(), 2);
        QCOMPARE(listed(rig.w->list()), before);
    }

    // Runs the dialog without a window behind it. Its choices are read from the preview it was
    // given, some at once and the final result through accepted().
    void thePreviewDialogShowsAndTakesTheChoices()
    {
        Timetable timetable;
        // The cells start with Sunday, so the row rings from Monday to Friday. That makes a
        // make-up day following Sunday a silent one.
        WeekFlags schoolDays{QString(),
                             QStringLiteral("是"),
                             QStringLiteral("是"),
                             QStringLiteral("是"),
                             QStringLiteral("是"),
                             QStringLiteral("是"),
                             QString()};
        timetable.replace({{QTime(8, 0), QStringLiteral("上课"), schoolDays}});
        ImportPreview preview;
        preview.fileName = QStringLiteral("holidays.ics");
        preview.changes = {{day("2027-04-25", Arrangement{Weekday::Sunday}, "劳动节补班"), std::nullopt},
                           {day("2027-05-01", kHoliday, "劳动节"),
                            day("2027-05-01", Arrangement{Weekday::Wednesday}, "运动会")}};
        // The dates the file itself decides. A left-out event taken in as a holiday must not
        // override them.
        preview.fileDates = {QDate(2027, 4, 25), QDate(2027, 5, 1)};
        // One event that can be taken in, one without dates that cannot, and one whose first day,
        // 1 May, is already set by the file.
        preview.leftOut = {
            {{QStringLiteral("教师节"), QDate(2027, 9, 10), QDate(2027, 9, 10), QStringLiteral("纪念日")}},
            {{QStringLiteral("停课通知"), QDate(), QDate(), QStringLiteral("没有开始日期")}},
            {{QStringLiteral("五一运动会"), QDate(2027, 5, 1), QDate(2027, 5, 2),
              QStringLiteral("不是放假")}}};
        ImportPreviewDialog dialog(preview, timetable);
        dialog.show();

        QTableWidget* changes = dialog.changes();
        QCOMPARE(changes->rowCount(), 2);
        QCOMPARE(changes->item(0, ImportPreviewDialog::ChangeWeekday)->text(), QStringLiteral("周日"));
        QCOMPARE(changes->item(1, ImportPreviewDialog::ChangeWeekday)->text(), QStringLiteral("周六"));
        QCOMPARE(changes->item(1, ImportPreviewDialog::ChangeArrangement)->text(), QStringLiteral("放假"));
        QVERIFY(!changes->cellWidget(1, ImportPreviewDialog::ChangeArrangement)); // a holiday has no weekday
        QCOMPARE(changes->item(1, ImportPreviewDialog::ChangeReplaces)->text(),
                 QStringLiteral("按周三 运动会"));
        QCOMPARE(changes->item(0, ImportPreviewDialog::ChangeReplaces)->text(), QString());

        // 按周日 rings no row of a Monday-to-Friday timetable: said until another weekday is picked.
        QVERIFY(dialog.silentWarning()->isVisible());
        QVERIFY(dialog.silentWarning()->text().contains(QStringLiteral("2027-04-25 周日 按周日")));
        auto* weekday =
            qobject_cast<QComboBox*>(changes->cellWidget(0, ImportPreviewDialog::ChangeArrangement));
        QVERIFY(weekday);
        QCOMPARE(weekday->count(), 7);
        QCOMPARE(weekday->currentText(), QStringLiteral("按周日"));
        weekday->setCurrentText(QStringLiteral("按周一"));
        // The preview changes as soon as another weekday is picked, before the dialog is accepted.
        // The warning is worked out anew from it and disappears, as Monday has a row that rings.
        QCOMPARE(preview.changes.at(0).day.arrangement, Arrangement{Weekday::Monday});
        QVERIFY(!dialog.silentWarning()->isVisible());

        // Only an event with dates can be taken in as 放假, and not over a date the file sets.
        QTableWidget* leftOut = dialog.leftOut();
        QCOMPARE(leftOut->rowCount(), 3);
        QCOMPARE(leftOut->item(1, ImportPreviewDialog::LeftOutDates)->text(), QStringLiteral("（没有日期）"));
        QCOMPARE(leftOut->item(2, ImportPreviewDialog::LeftOutDates)->text(),
                 QStringLiteral("2027-05-01 至 2027-05-02"));
        QVERIFY(leftOut->item(0, ImportPreviewDialog::LeftOutAsHoliday)->flags() & Qt::ItemIsUserCheckable);
        // Without a date there is no day to make a holiday, so the box is disabled and cannot be
        // ticked.
        QVERIFY(!(leftOut->item(1, ImportPreviewDialog::LeftOutAsHoliday)->flags() & Qt::ItemIsEnabled));
        leftOut->item(0, ImportPreviewDialog::LeftOutAsHoliday)->setCheckState(Qt::Checked);
        leftOut->item(2, ImportPreviewDialog::LeftOutAsHoliday)->setCheckState(Qt::Checked);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The event on 1 and 2 May adds the 2nd alone, for the 1st keeps the file's 劳动节. The
        // weekday picked above and the ticked 教师节 are in the result, which is in date order.
        QCOMPARE(preview.accepted(),
                 QVector<CalendarDay>({day("2027-04-25", Arrangement{Weekday::Monday}, "劳动节补班"),
                                       day("2027-05-01", kHoliday, "劳动节"),
                                       day("2027-05-02", kHoliday, "五一运动会"),
                                       day("2027-09-10", kHoliday, "教师节")}));
    }

    void thePreviewOfAHundredMakeUpDaysFitsTheScreen()
    {
        Timetable timetable; // rings nothing: every make-up day is silent
        ImportPreview preview;
        preview.fileName = QStringLiteral("一个很长的文件名，来自某个公开的节假日日历订阅.ics");
        // A hundred Saturdays, seven days apart from 2 January 2027, set to follow Monday. With an
        // empty timetable all of them belong in the warning, the worst case for the dialog's
        // height.
        for (int i = 0; i < 100; ++i)
            preview.changes.append({CalendarDay{QDate(2027, 1, 2).addDays(7 * i),
                                                Arrangement{Weekday::Monday}, QStringLiteral("补班")},
                                    std::nullopt});
        ImportPreviewDialog dialog(preview, timetable);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The available area leaves out panels and docks. It is read after the window is exposed,
        // when the dialog has its final size and screen.
        const QRect screen = dialog.screen()->availableGeometry();
        // The limit is 520 pixels, or the screen's height where that is smaller; on failure the
        // actual height is printed.
        QVERIFY2(dialog.height() <= std::min(screen.height(), 520),
                 qPrintable(QString::number(dialog.height())));
        QVERIFY(dialog.width() <= std::min(screen.width(), 760));
        // A scroll range above zero shows that the rows do not fit: the table scrolls and the
        // dialog does not grow with it.
        QVERIFY(dialog.changes()->verticalScrollBar()->maximum() > 0);
        QVERIFY(dialog.silentWarning()->text().contains(QStringLiteral("共 100 天")));
        // The warning gives the total but names at most five days, so its text stays short however
        // many are silent.
        QVERIFY(dialog.silentWarning()->text().count(QStringLiteral("按周一")) <= 5);
    }
};

// Makes the application object before the test object, which the widgets need. The test class is
// declared in a source file, so the generated meta-object code has to be included below it.
QTEST_MAIN(TestCalendarWindow)
#include "tst_calendarwindow.moc"
