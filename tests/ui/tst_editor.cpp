/*
 * Drives the timetable editor window as an operator would, with keys, mouse presses and answered
 * dialogs, and compares what the grid shows, what the database file holds and what the engine has
 * loaded. A test builds a Rig, which writes a timetable into a temporary folder and loads an
 * engine from it, then opens a window on that engine's operations. Messages and warnings normally
 * land in the Rig's lists instead of modal boxes, so a test can check both what was said and that
 * nothing was. Database checks go through a fresh connection or the raw bytes of the file,
 * independent of the engine's copy in memory. Tests with a companion function ending in _data run
 * once per row it adds.
 */
#include "TestSupport.h"
#include "engine/Engine.h"
#include "model/CalendarStore.h"
#include "platform/Database.h"
#include "ui/EditorWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <clocale>

namespace {
// Background of the selected row. Tests compare it exactly, so a change of the highlight colour in
// the window has to be repeated here.
const QColor kYellow(255, 255, 0);

// One program folder with its engine and the messages its windows gave. The folder, clock and
// shell are declared before the engine, so they are destroyed after it. A Rig must outlive the
// windows it opened and must not move, because their callbacks hold its address; tests declare the
// Rig first for that reason.
struct Rig
{
    TestFolder folder;
    FakeClock clock;
    RecordingShell shell;
    std::unique_ptr<Engine> app;
    // Together with the warnings this replaces the modal boxes. Both lists grow over the whole
    // life of the Rig, so a second action is checked with last() or by the new size, not by
    // comparing the whole list with one entry.
    QStringList messages; // what went well
    QStringList warnings; // what failed or was refused

    explicit Rig(const QList<TimetableRow>& rows)
    {
        // The rows have to be in the database before load() reads it; a test that changes the file
        // behind the engine's back later calls load() again itself.
        folder.writeTimetable(rows);
        app = std::make_unique<Engine>(Engine::Options{folder.path(), QStringLiteral("null"), {}}, clock,
                                       shell);
        app->load();
    }
    // Opens a shown window whose messages go to the Rig's lists. With the window's own boxes a
    // message would wait for a click in a nested event loop and the test would hang. The path and
    // close questions are left alone, so a test that reaches one sets the matching callback first.
    std::unique_ptr<EditorWindow> open()
    {
        auto w = std::make_unique<EditorWindow>(app->operations);
        // The unique_ptr owns the window. If closing deleted it too, it would be destroyed twice,
        // and the tests that call close() and then look at the window or show it again would use a
        // dead object.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->showMessage = [this](const QString& m) { messages << m; };
        w->showWarning = [this](const QString& m) { warnings << m; };
        w->show();
        return w;
    }
    // Reads the bells from the file through its own connection, so it shows what was really
    // committed and not what the engine keeps in memory.
    QStringList storedBells() // in stored order, no sorting
    {
        Connection db;
        db.open(app->folder.databaseFile());
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        QStringList bells;
        for (; !rs.eof(); rs.moveNext())
            bells << rs.field(QStringLiteral("铃声")).toString();
        return bells;
    }
};

// Row n carries the bell rn, so after an insertion or deletion the bell text tells which original
// row now stands at a position.
QList<TimetableRow> fiveRows()
{
    return {{"8:00", "r1"}, {"9:00", "r2"}, {"10:00", "r3"}, {"11:00", "r4"}, {"12:00", "r5"}};
}

// Text of a grid cell, with rows counted from 1 as in the operator's messages and columns from 0:
// time, bell, then Monday to Sunday in 2 to 8. A cell without an item reads as an empty string, so
// an empty result does not tell the two apart.
QString cell(EditorWindow& w, int r, int c)
{
    const QTableWidgetItem* item = w.grid()->item(r - 1, c);
    return item ? item->text() : QString();
}

// Looks at the time cell only and takes it for the whole row. A missing item gives an invalid
// colour, which differs from yellow, so a check for the highlight fails rather than passes by
// accident.
QColor background(EditorWindow& w, int r)
{
    const QTableWidgetItem* item = w.grid()->item(r - 1, 0);
    return item ? item->background().color() : QColor();
}

// A backup file `name` in `folder` with table lin and a row per SQL value list in `rows`.
QString writeBackup(const TestFolder& folder, const QString& name, const QStringList& rows = {})
{
    const QString path = folder.file(name);
    Connection::createDatabase(path);
    Connection db;
    db.open(path);
    db.execute(
        QStringLiteral("CREATE TABLE lin(时间 datetime,铃声 varchar,周一 varchar,周二 varchar,周三 varchar,"
                       "周四 varchar,周五 varchar,周六 varchar,周日 varchar)"));
    // The text goes into VALUES unquoted, so the caller writes the quotes itself and can also pass
    // a bare NULL. The nine values must follow the column order of the CREATE statement above.
    for (const QString& row : rows)
        db.execute(QStringLiteral("INSERT INTO lin VALUES(%1)").arg(row));
    return path;
}

// Types `bell` into the bell box and takes it, as Enter does.
void chooseBell(EditorWindow& w, const QString& bell)
{
    w.bellCombo()->setEditText(bell);
    // setEditText() changes only the text; Qt emits activated for user action, not for calls from
    // code, so it is emitted by hand. The index -1 says the text was not picked from the list.
    emit w.bellCombo()->activated(-1);
}

// Presses on the time cell of row r, counted from 1. The row needs an item in that column and has
// to be scrolled into view, since the press goes to the place where the item is drawn.
void press(EditorWindow& w, int r, Qt::MouseButton button = Qt::LeftButton)
{
    QTableWidget* grid = w.grid();
    const QRect rect = grid->visualItemRect(grid->item(r - 1, 0));
    // Item rectangles are in viewport coordinates and the viewport is the widget that receives
    // mouse events in a scroll area, so the press goes there and not to the table itself.
    QTest::mousePress(grid->viewport(), button, {}, rect.center());
}

// Types `text` over what the bell box shows, as the operator does: ASCII key by key, each
// Chinese character committed by an input method; false when the box could not get the
// keyboard focus.
[[nodiscard]] bool typeBell(EditorWindow& w, const QString& text)
{
    QLineEdit* edit = w.bellCombo()->lineEdit();
    w.activateWindow();
    // A widget gets the keyboard focus only in an active window, and activation is up to the
    // window system, hence the waiting here and for the focus below. Without it the typed text
    // could miss the box, or leaving the box would go unnoticed.
    if (!QTest::qWaitForWindowActive(&w))
        return false;
    w.bellCombo()->setFocus();
    if (!waitFor([&] { return edit->hasFocus(); }, 5000))
        return false;
    // Selected text is replaced by the first character typed. With an empty text nothing is typed
    // and the box keeps its contents, which is how tests pass through the box without editing.
    edit->selectAll();
    for (const QChar c : text) {
        // QTest::keyClick takes a plain char, so only ASCII can go through it. Other characters
        // arrive as committed input method text, one QChar at a time, which suits characters that
        // fit in a single UTF-16 unit.
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, char(c.unicode()));
        } else {
            QInputMethodEvent committed;
            committed.setCommitString(QString(c));
            QApplication::sendEvent(edit, &committed);
        }
    }
    return true;
}

// Table lin of the database file `path`, cell by cell in stored order.
QList<QVariantList> linOf(const QString& path)
{
    // Reading the cells as variants keeps their types, so two tables compare equal only if the
    // stored values match, not just the texts shown for them.
    Connection db;
    db.open(path);
    Recordset rs = db.query(QStringLiteral("select * from lin"));
    QList<QVariantList> rows;
    for (; !rs.eof(); rs.moveNext()) {
        QVariantList row;
        // Naming the columns fixes their order in the result whatever order the table has: index 0
        // is the time, 1 the bell, 2 to 8 Monday to Sunday.
        for (const char* column : {"时间", "铃声", "周一", "周二", "周三", "周四", "周五", "周六", "周日"})
            row << rs.field(QString::fromUtf8(column));
        rows << row;
    }
    return rows;
}

// Every file in `folder`, hidden ones too, by name.
QStringList filesIn(const QString& folder)
{
    // Hidden files are included so that a leftover temporary file with a leading dot would fail
    // the comparison. A folder that does not exist gives an empty list, the same as an empty one.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The name of the backup of the table a save replaced at `when`.
QString replacedName(const QDateTime& when, const QString& suffix = {})
{
    // For 7:05:09 on 2 March 2026 this gives "保存前 2026-03-02 07-05-09.ls". The time uses hyphens
    // because Windows allows no colon in a file name; the suffix, such as "_02", goes in front of
    // the extension.
    return QStringLiteral("保存前 ") + when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) + suffix +
           QStringLiteral(".ls");
}

// Answers the next file dialog as the operator does, typing `name` into its file name box and
// accepting, in the folder it opened in, which lands in *folder.
void answerFileDialog(QTimer& timer, const QString& name, QString* folder)
{
    // Has to be called before the dialog opens: opening it blocks the test in a nested event loop,
    // and only the timer still runs there. The lambda keeps the timer by reference and the folder
    // by pointer, so both must live until the dialog is answered.
    QObject::connect(&timer, &QTimer::timeout, [&timer, name, folder] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The object name belongs to the line edit of Qt's own file dialog; a native dialog has no
        // such child. Until the dialog is up the lookup gives null and the next tick tries again.
        auto* fileName = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!fileName)
            return;
        // Stopped before accepting, because accept() may open a message box with an event loop of
        // its own, in which another tick would run this handler a second time.
        timer.stop();
        *folder = dialog->directory().absolutePath();
        fileName->setText(name);
        // QFileDialog declares accept() protected, so it is called through the base class, where
        // it is public; being virtual, it still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, with its checks
        if (dialog->isVisible())
            dialog->reject(); // refused: the test fails on what it finds, it does not hang
    });
    timer.start(20);
}

} // namespace

// Lets the enum travel through a QVariant, which the test data columns of
// closingWithUnsavedEditsAsks need. The macro has to stand outside any namespace and before the
// first use of the type as a column.
Q_DECLARE_METATYPE(EditorWindow::CloseAnswer)

class TestEditor : public QObject
{
    Q_OBJECT
private slots:
    // On Unix, QApplication takes over the locale of the environment, where a decimal comma may be
    // in force. This runs once after the application object exists and before the first test, and
    // puts number formatting of the C library back to the plain point.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void loadsTheScheduleWithRowOneSelected()
    {
        // The seven flags run from Monday to Sunday: 是 for Monday fills column 2 and ticks box 0,
        // 否 for Tuesday fills column 3 and leaves box 1 clear. The time was given as 7:30 and is
        // shown with seconds.
        Rig rig({{"7:30", "上课", "是否是否是否否"}});
        auto w = rig.open();
        QCOMPARE(w->rowCount(), 1);
        QCOMPARE(w->grid()->horizontalHeaderItem(8)->text(), QStringLiteral("周日"));
        QCOMPARE(cell(*w, 1, 0), QStringLiteral("7:30:00"));
        QCOMPARE(cell(*w, 1, 1), QStringLiteral("上课"));
        QCOMPARE(cell(*w, 1, 2), QStringLiteral("是"));
        QCOMPARE(cell(*w, 1, 3), QStringLiteral("否"));
        QCOMPARE(w->selectedRow(), 1);
        QCOMPARE(background(*w, 1), kYellow);
        QCOMPARE(w->timeEdit()->text(), QStringLiteral("7:30:00"));
        QCOMPARE(w->bellCombo()->currentText(), QStringLiteral("上课"));
        QVERIFY(w->weekdayCheck(0)->isChecked() && !w->weekdayCheck(1)->isChecked());
    }

    void anEmptyScheduleTakesNoEditsUntilANewRow()
    {
        // With no row selected the strip has nothing to edit. The time box, a weekday box and the
        // bell box are each used once, and none of them may create a row.
        Rig rig({});
        auto w = rig.open();
        QCOMPARE(w->rowCount(), 0);
        QTest::keyClicks(w->timeEdit(), "8:00");
        w->weekdayCheck(0)->click();
        w->bellCombo()->setCurrentIndex(1);
        emit w->bellCombo()->activated(1);
        QCOMPARE(w->rowCount(), 0);
        // The new row starts with an empty time and bell, ticked for Monday to Friday: columns 2
        // to 6 hold 是, columns 7 and 8 hold 否. The strip follows, so box 4 (Friday) is ticked and
        // box 5 (Saturday) is not.
        w->newRow();
        QCOMPARE(w->rowCount(), 1);
        QCOMPARE(cell(*w, 1, 0), QString());
        QCOMPARE(cell(*w, 1, 1), QString());
        for (int c = 2; c <= 8; ++c)
            QCOMPARE(cell(*w, 1, c), c <= 6 ? QStringLiteral("是") : QStringLiteral("否"));
        QCOMPARE(background(*w, 1), kYellow);
        QVERIFY(w->weekdayCheck(4)->isChecked() && !w->weekdayCheck(5)->isChecked());
        // Save and backup do nothing for an empty grid.
        Rig empty({});
        auto e = empty.open();
        // If save or backup went on in spite of the empty grid, this path would lead to a message
        // or a warning, and both lists have to stay empty.
        e->askBackupPath = [] { return QStringLiteral("/should/not/be/asked.ls"); };
        e->save();
        e->backup();
        QVERIFY(empty.messages.isEmpty());
        QVERIFY(empty.warnings.isEmpty());
    }

    void aNewRowIsInsertedAtTheSelectedRow()
    {
        Rig rig(fiveRows());
        auto w = rig.open();
        press(*w, 3);
        QCOMPARE(w->selectedRow(), 3);
        // The row goes in above the selected one and takes over its position: the new row is row
        // 3, r3 moves down to row 4, and the highlight stays at row 3.
        w->newRow();
        QCOMPARE(w->rowCount(), 6);
        QCOMPARE(cell(*w, 3, 1), QString());
        QCOMPARE(cell(*w, 4, 1), QStringLiteral("r3"));
        QCOMPARE(background(*w, 3), kYellow);
        QVERIFY(background(*w, 4) != kYellow);
        // The time box still shows 10:00:00 from the row that was selected before, while the cell
        // of the new row is empty. The x is appended to the shown text and the whole text goes
        // into the cell, hence "10:00:00x".
        QTest::keyClicks(w->timeEdit(), "x"); // edits go to the new row
        QCOMPARE(cell(*w, 3, 0), QStringLiteral("10:00:00x"));
    }

    void deletingRefusesTheLastAndTheOnlyRow()
    {
        Rig rig(fiveRows());
        auto w = rig.open();
        // Row 5 is the last of five, so the deletion is refused and the count stays at 5. Row 2
        // can go: the selection stays at position 2, where r3 now stands, and the strip has to
        // show r3's time instead of that of the deleted row.
        press(*w, 5);
        w->deleteRow();
        QCOMPARE(w->rowCount(), 5);
        press(*w, 2);
        w->deleteRow();
        QCOMPARE(w->rowCount(), 4);
        QCOMPARE(w->selectedRow(), 2);
        QCOMPARE(cell(*w, 2, 1), QStringLiteral("r3"));
        QCOMPARE(w->timeEdit()->text(), QStringLiteral("10:00:00"));
        QCOMPARE(background(*w, 2), kYellow);

        // A single row is also the last row, so the grid cannot be emptied by deleting.
        Rig one(QList<TimetableRow>{{"8:00", "only"}});
        auto single = one.open();
        single->deleteRow();
        QCOMPARE(single->rowCount(), 1);
    }

    void theEditStripIsALiveView()
    {
        Rig rig(fiveRows());
        auto w = rig.open();
        // The keys arrive one at a time and the cell has to follow each: it shows the incomplete
        // "8:3" before the 0 turns it into "8:30". Nothing is parsed or completed while typing.
        w->timeEdit()->clear();
        QTest::keyClicks(w->timeEdit(), "8:3");
        QCOMPARE(cell(*w, 1, 0), QStringLiteral("8:3"));
        QTest::keyClick(w->timeEdit(), Qt::Key_0);
        QCOMPARE(cell(*w, 1, 0), QStringLiteral("8:30"));

        // Unlike the time, a bell text does not reach the row while it is being edited. The cell
        // keeps r1 until the box reports a choice through activated, which the code below emits by
        // hand because setCurrentIndex() does not.
        w->bellCombo()->setEditText(QStringLiteral("自己打的"));
        QCOMPARE(cell(*w, 1, 1), QStringLiteral("r1"));
        const int radio = w->bellCombo()->findText(QStringLiteral("播电台"));
        w->bellCombo()->setCurrentIndex(radio);
        emit w->bellCombo()->activated(radio);
        QCOMPARE(cell(*w, 1, 1), QStringLiteral("播电台"));

        // Box 6 is Sunday, shown in column 8. The rows of fiveRows() give no flags and start with
        // all days set, so the first click clears the day and the second restores it.
        w->weekdayCheck(6)->click();
        QCOMPARE(cell(*w, 1, 8), QStringLiteral("否"));
        w->weekdayCheck(6)->click();
        QCOMPARE(cell(*w, 1, 8), QStringLiteral("是"));
    }

    // Each weekday box of the strip, ticked alone, is saved into its own column of table lin
    // and rings on its own day.
    void aTickedWeekdayIsSavedAsThatDay_data()
    {
        // The box number counts from Monday as 0, while the day is given by its enum value, and
        // the column by its database name. Keeping the three apart catches a shift between the
        // numberings, for instance Sunday saved as Monday.
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("day"); // a Weekday
        QTest::addRow("一") << 0 << QStringLiteral("周一") << int(Weekday::Monday);
        QTest::addRow("三") << 2 << QStringLiteral("周三") << int(Weekday::Wednesday);
        QTest::addRow("六") << 5 << QStringLiteral("周六") << int(Weekday::Saturday);
        QTest::addRow("日") << 6 << QStringLiteral("周日") << int(Weekday::Sunday);
    }
    void aTickedWeekdayIsSavedAsThatDay()
    {
        QFETCH(int, box);
        QFETCH(QString, column);
        QFETCH(int, day);
        // The row starts with no day set, so after one click exactly one column may hold 是.
        Rig rig({{"8:00", "上课", "否否否否否否否"}});
        auto w = rig.open();
        w->weekdayCheck(box)->click();
        w->save();
        QCOMPARE(rig.messages, QStringList{QStringLiteral("数据保存成功")});
        Connection db;
        db.open(rig.app->folder.databaseFile());
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        QStringList ringing;
        // There is one row in the table, so the first record is read without stepping. Collecting
        // the names of the set columns shows in a failure which day was written instead.
        for (const char* name : {"周一", "周二", "周三", "周四", "周五", "周六", "周日"})
            if (rs.field(QString::fromUtf8(name)).toString() == QStringLiteral("是"))
                ringing << QString::fromUtf8(name);
        QCOMPARE(ringing, QStringList{column});
        // The save also reloads the engine's timetable, so the flag is followed from the box
        // through the file to the day the row applies on. The loop covers the other six days too,
        // which must not ring.
        const Timetable::Row& loaded = rig.app->timetable.at(0);
        for (int d = 0; d < weekdays::kCount; ++d)
            QCOMPARE(loaded.appliesOn(static_cast<Weekday>(d)), d == day);
    }

    void pressesSelectRowsAndIgnoreTheHeader()
    {
        Rig rig(fiveRows());
        auto w = rig.open();
        // The right button selects a row just as the left one does, and the strip and the
        // highlight move with it; row 1 has to lose its yellow.
        press(*w, 4, Qt::RightButton);
        QCOMPARE(w->selectedRow(), 4);
        QCOMPARE(w->timeEdit()->text(), QStringLiteral("11:00:00"));
        QCOMPARE(background(*w, 4), kYellow);
        QVERIFY(background(*w, 1) != kYellow);
        // A press on the header lies in no row, so the selection and the strip must stay with row
        // 4.
        QTest::mousePress(w->grid()->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(w->selectedRow(), 4);
    }

    void aCellThatIsNotYesLoadsClearedAndStaysAsItIs()
    {
        // Monday holds x, which is neither 是 nor 否. The box shows it as not ticked, but the cell
        // keeps x.
        Rig rig({{"8:00", "a", "x是是是是是是"}, {"9:00", "b"}});
        auto w = rig.open();
        QVERIFY(!w->weekdayCheck(0)->isChecked());
        QCOMPARE(cell(*w, 1, 2), QStringLiteral("x"));
        // Going to another row and back fills the strip twice. Filling it sets the weekday boxes
        // from code, and that must not write 否 over the x as a click would.
        press(*w, 2);
        press(*w, 1);
        QCOMPARE(cell(*w, 1, 2), QStringLiteral("x"));
    }

    void theBellList()
    {
        Rig rig({});
        rig.folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        rig.folder.addBell(QStringLiteral("下课"), QStringLiteral("tone1s.mp3"));
        // Only the extension is cut off, so a bell name may contain a dot itself and "a.b" stays
        // whole.
        rig.folder.addBell(QStringLiteral("a.b"), QStringLiteral("tone1s.mp3"));
        QFile::copy(fixture(QStringLiteral("tone1s.mp3")), rig.folder.file(QStringLiteral("铃声/大写.MP3")));
        // The same bell name with an upper-case extension must not give a second entry, while 大写,
        // which exists only as .MP3, has to be listed. Where the file system ignores case, this
        // copy does nothing, as QFile::copy never overwrites, and the expected list is the same.
        QFile::copy(fixture(QStringLiteral("tone1s.mp3")), rig.folder.file(QStringLiteral("铃声/上课.MP3")));
        auto w = rig.open();
        QStringList items;
        for (int i = 0; i < w->bellCombo()->count(); ++i)
            items << w->bellCombo()->itemText(i);
        // The three built-in actions come first in a fixed order. The bells after them are sorted
        // before comparing, so the test does not depend on the order in which the folder is read.
        QCOMPARE(items.mid(0, 3), (QStringList{"放音乐", "播电台", "天气预报"}));
        QStringList bells = items.mid(3);
        bells.sort();
        QCOMPARE(bells, (QStringList{"a.b", "上课", "下课", "大写"}));
    }

    // A row whose bell has no file shows why it will not ring, from load and as it is typed.
    void aRowWithoutItsBellFileIsMarked()
    {
        // Row 2 names 下客, which is close to the existing 下课 but has no file. Row 3 is a built-in
        // action, which needs no bell file and so must not be marked as a missing bell.
        Rig rig({{"8:00", "上课"}, {"9:00", "下客"}, {"10:00", "天气预报"}});
        rig.folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        rig.folder.addBell(QStringLiteral("下课"), QStringLiteral("tone1s.mp3"));
        rig.app->settings.setWeatherCity(QStringLiteral("重庆")); // the forecast can act
        auto w = rig.open();
        auto why = [&](int r) { return w->grid()->item(r - 1, 1)->toolTip(); };
        QCOMPARE(why(1), QString());
        QCOMPARE(why(2), QStringLiteral("该行不会响：铃声“下客”不存在"));
        QCOMPARE(why(3), QString());
        press(*w, 2);
        // The mark is worked out again at each choice: it goes when 下课 is taken and comes back for
        // 下课了, whose name only begins like that of an existing bell.
        chooseBell(*w, QStringLiteral("下课"));
        QCOMPARE(why(2), QString());
        chooseBell(*w, QStringLiteral("下课了"));
        QCOMPARE(why(2), QStringLiteral("该行不会响：铃声“下课了”不存在"));
    }

    // A row whose action has nothing to act on today (an empty music list, no station, no
    // weather city) is marked as a missing bell is, from load and as it is chosen, and the save
    // stores it and warns; once there is something to act on, the mark is gone.
    void aRowWhoseActionCannotActIsMarked_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("why");
        QTest::addRow("music") << QStringLiteral("放音乐") << QStringLiteral("音乐列表是空的");
        QTest::addRow("radio") << QStringLiteral("播电台") << QStringLiteral("没有电台");
        QTest::addRow("weather") << QStringLiteral("天气预报") << QStringLiteral("没有设置天气预报城市");
    }
    void aRowWhoseActionCannotActIsMarked()
    {
        QFETCH(QString, action);
        QFETCH(QString, why);
        Rig rig({{"8:00", "上课"}, {"9:00", action}});
        rig.folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        // The tooltip of the cell and the line in the save's warning use the same text, so it is
        // built once and looked for in both places.
        const QString silent = QStringLiteral("该行不会响：") + why;
        const QColor red(176, 58, 46);
        auto w = rig.open();
        auto item = [&](int r) { return w->grid()->item(r - 1, 1); };
        QCOMPARE(item(2)->toolTip(), silent);
        QCOMPARE(item(2)->foreground().color(), red);
        QCOMPARE(item(1)->toolTip(), QString());
        press(*w, 1);
        // Row 1 had a bell that rings; giving it the action has to mark it at once, without a save
        // or a new load.
        chooseBell(*w, action);
        QCOMPARE(item(1)->toolTip(), silent);
        QCOMPARE(item(1)->foreground().color(), red);

        // An action that cannot act is no reason to refuse the save: both rows are stored, and one
        // single warning names them both by row number.
        QVERIFY(w->save());
        QCOMPARE(rig.storedBells(), (QStringList{action, action}));
        QCOMPARE(rig.warnings.size(), 1);
        for (const char* row : {"第 1 行：", "第 2 行："})
            QVERIFY2(rig.warnings.at(0).contains(QString::fromUtf8(row) + silent),
                     qPrintable(rig.warnings.at(0)));

        // Gives the three actions something to act on, whichever of them this data row tests. A
        // second window is then opened, which works the marks out afresh, and the colour has to be
        // the palette's normal text colour again.
        rig.app->playlist.setFiles({rig.folder.file(QStringLiteral("铃声/上课.mp3"))});
        rig.app->stations.replace({{QStringLiteral("一台"), QStringLiteral("http://127.0.0.1:1/a")}});
        rig.app->settings.setWeatherCity(QStringLiteral("重庆"));
        auto again = rig.open();
        QCOMPARE(again->grid()->item(1, 1)->toolTip(), QString());
        QCOMPARE(again->grid()->item(1, 1)->foreground().color(), again->palette().color(QPalette::Text));
    }

    // A name typed into the bell box is the row's bell once the operator leaves the box, listed
    // or not: one in the list as listed, any other as typed, marked, saved and warned about.
    void aTypedBellIsTheRowsBell_data()
    {
        // Enter and Tab leave the box by key, a click leaves it by selecting another row, and the
        // value 1 leaves it not at all, so that the save itself has to take the text over. The
        // small values 0 and 1 do not collide with the two key codes used.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("leave"); // Qt::Key_Return, Qt::Key_Tab, 0: a click on row 1, 1: 保存
        QTest::addColumn<QString>("bell");
        QTest::addColumn<bool>("silent");
        QTest::addRow("a listed bell, Enter")
            << QStringLiteral("下课") << int(Qt::Key_Return) << QStringLiteral("下课") << false;
        // A name that matches a listed bell apart from case takes the spelling of the list: abc
        // becomes ABC, which has a file, so no warning follows.
        QTest::addRow("a listed bell in another case, Tab")
            << QStringLiteral("abc") << int(Qt::Key_Tab) << QStringLiteral("ABC") << false;
        QTest::addRow("a listed bell, then 保存")
            << QStringLiteral("下课") << 1 << QStringLiteral("下课") << false;
        QTest::addRow("a missing bell, Enter")
            << QStringLiteral("放血") << int(Qt::Key_Return) << QStringLiteral("放血") << true;
        QTest::addRow("a missing bell, a click on another row")
            << QStringLiteral("下课了") << 0 << QStringLiteral("下课了") << true;
        // Spaces around the typed name are dropped before it is stored, so the row and the warning
        // both carry 放血 alone.
        QTest::addRow("a missing bell between spaces, Tab")
            << QStringLiteral(" 放血 ") << int(Qt::Key_Tab) << QStringLiteral("放血") << true;
    }
    void aTypedBellIsTheRowsBell()
    {
        QFETCH(QString, typed);
        QFETCH(int, leave);
        QFETCH(QString, bell);
        QFETCH(bool, silent);
        Rig rig({{"8:00", "上课"}, {"9:00", "上课"}});
        for (const char* name : {"上课", "下课", "ABC"})
            rig.folder.addBell(QString::fromUtf8(name), QStringLiteral("tone1s.mp3"));
        auto w = rig.open();
        // Row 2 is edited so that the case with a click has another row to go to. The typed text
        // must end up in row 2, although row 1 is the selected one by the time the box has lost
        // the focus.
        press(*w, 2);
        QVERIFY(typeBell(*w, typed)); // over the bell the row has
        if (leave == 0)
            press(*w, 1);
        else if (leave != 1)
            QTest::keyClick(w->bellCombo()->lineEdit(), Qt::Key(leave));
        // When the box is not left, the cell may still hold the old bell here; that case is judged
        // only by what the save stores.
        if (leave != 1)
            QCOMPARE(cell(*w, 2, 1), bell);
        QVERIFY(w->save());
        QCOMPARE(rig.storedBells(), (QStringList{QStringLiteral("上课"), bell}));
        QCOMPARE(rig.messages, QStringList{QStringLiteral("数据保存成功")});
        const QString why = QStringLiteral("该行不会响：铃声“%1”不存在").arg(bell);
        // Row 2 is index 1 of the grid and its bell is in column 1. A bell without a file is
        // stored all the same and the success message still comes, with the warning beside it.
        QCOMPARE(w->grid()->item(1, 1)->toolTip(), silent ? why : QString());
        if (silent) {
            QCOMPARE(rig.warnings.size(), 1);
            QVERIFY2(rig.warnings.at(0).contains(QStringLiteral("第 2 行：") + why),
                     qPrintable(rig.warnings.at(0)));
        } else {
            QCOMPARE(rig.warnings, QStringList());
        }
    }

    // The fault as a teacher met it: a new row, a bell typed, and 保存 said no bell was chosen.
    void aBellTypedIntoANewRowIsSaved()
    {
        Rig rig(QList<TimetableRow>{{"7:00", "上课"}});
        rig.folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        auto w = rig.open();
        // The new row is inserted above the selected 7:00 row, so it becomes row 1 and is stored
        // ahead of it.
        w->newRow();
        w->timeEdit()->setText(QStringLiteral("6:30"));
        // Leaving the box untouched gives the new row no bell of the row it came from.
        QVERIFY(typeBell(*w, QString()));
        QTest::keyClick(w->bellCombo()->lineEdit(), Qt::Key_Tab);
        QCOMPARE(cell(*w, 1, 1), QString());
        QVERIFY(typeBell(*w, QStringLiteral("放血")));
        QTest::keyClick(w->bellCombo()->lineEdit(), Qt::Key_Return);
        QCOMPARE(cell(*w, 1, 1), QStringLiteral("放血"));
        QVERIFY(w->save());
        QCOMPARE(rig.storedBells(), (QStringList{QStringLiteral("放血"), QStringLiteral("上课")}));
        QCOMPARE(rig.app->timetable.size(), 2);
        QCOMPARE(rig.warnings.size(), 1);
        QVERIFY2(rig.warnings.at(0).contains(QStringLiteral("第 1 行：该行不会响：铃声“放血”不存在")),
                 qPrintable(rig.warnings.at(0)));
    }

    // A row of sys.mdb whose time the load could not read stands where it is, its time cell as
    // stored and marked; the save refuses it until it is mended or deleted, so no edit loses it
    // unseen.
    void aRowWhoseTimeCouldNotBeReadStandsWhereItIsUntilMended()
    {
        // Four rows in all: two that load normally, one without a time and one whose time is the
        // number 12345. The engine takes the two readable rows into its timetable and keeps the
        // others apart as unread rows.
        Rig rig({{"8:00", "上课"}, {"9:00", "下课"}});
        rig.folder.addRawTimetableRow(QVariant(), QStringLiteral("坏行"), QStringLiteral("是否是否是否否"));
        rig.folder.addRawTimetableRow(12345, QStringLiteral("怪行"));
        rig.app->load();
        QCOMPARE(rig.app->timetable.size(), 2);
        auto w = rig.open();
        // The editor shows all four, the two unreadable ones first, so 上课 stands in row 3. Their
        // bells and weekday flags are kept; only the time cell is marked.
        QCOMPARE(w->rowCount(), 4);
        QCOMPARE(cell(*w, 1, 0), QString());
        QCOMPARE(cell(*w, 1, 1), QStringLiteral("坏行"));
        QCOMPARE(cell(*w, 1, 2), QStringLiteral("是")); // 周一
        QCOMPARE(cell(*w, 1, 3), QStringLiteral("否"));
        QCOMPARE(cell(*w, 2, 0), QStringLiteral("12345"));
        QCOMPARE(cell(*w, 3, 1), QStringLiteral("上课"));
        const auto why = [&](int r) { return w->grid()->item(r - 1, 0)->toolTip(); };
        const auto red = [&](int r) {
            return w->grid()->item(r - 1, 0)->foreground().color() == QColor(176, 58, 46);
        };
        QVERIFY2(why(1).contains(QStringLiteral("没有时间")), qPrintable(why(1)));
        QVERIFY2(why(2).contains(QStringLiteral("“12345”")), qPrintable(why(2)));
        QVERIFY(red(1) && red(2));
        QCOMPARE(why(3), QString());
        QVERIFY(!red(3));

        const QByteArray before = rig.folder.readFile(QStringLiteral("sys.mdb"));
        w->save();
        QCOMPARE(rig.warnings.size(), 1);
        // The refusal names the first row with a bad time and stops there, so row 2 is not
        // mentioned although its time is bad as well. The bytes of the file have to be unchanged
        // afterwards.
        QVERIFY2(rig.warnings.first().startsWith(QStringLiteral("第 1 行的时间“”不是有效的时间")),
                 qPrintable(rig.warnings.first()));
        QCOMPARE(rig.folder.readFile(QStringLiteral("sys.mdb")), before);

        // Mended and deleted: saved, and nothing is left out any more.
        press(*w, 1);
        // The mark goes as soon as the text is a valid time, before saving.
        w->timeEdit()->setText(QStringLiteral("7:00"));
        QCOMPARE(why(1), QString());
        QVERIFY(!red(1));
        press(*w, 2);
        w->deleteRow();
        w->save();
        QCOMPARE(rig.messages, QStringList{QStringLiteral("数据保存成功")});
        // Of the four rows one was mended and one deleted, which leaves three. The mended row is
        // the earliest at 7:00 and so comes first, still with its bell and its Monday and Tuesday
        // flags.
        QCOMPARE(rig.app->timetable.size(), 3);
        QVERIFY(rig.app->timetable.unreadRows().isEmpty());
        QCOMPARE(rig.app->timetable.at(0).time, QTime(7, 0));
        QCOMPARE(rig.app->timetable.at(0).action, QStringLiteral("坏行"));
        QVERIFY(rig.app->timetable.at(0).appliesOn(Weekday::Monday));
        QVERIFY(!rig.app->timetable.at(0).appliesOn(Weekday::Tuesday));
    }

    void saveWritesGridOrderAndTheMainWindowSortsByTime()
    {
        Rig rig(QList<TimetableRow>{{"7:00", "old"}});
        auto w = rig.open();
        // The only row becomes 10:00 in the strip, then two rows are put in above it one after the
        // other, so the grid ends up in an order that is not sorted by time.
        w->timeEdit()->setText(QStringLiteral("10:00"));
        w->newRow();
        w->timeEdit()->setText(QStringLiteral("8:00"));
        chooseBell(*w, QStringLiteral("上课"));
        w->newRow();
        w->timeEdit()->setText(QStringLiteral("9:00"));
        chooseBell(*w, QStringLiteral("下课"));
        // Grid now: 9:00, 8:00, 10:00 (each new row above the selected one).
        QCOMPARE(cell(*w, 1, 0), QStringLiteral("9:00"));
        w->save();
        QCOMPARE(rig.messages, QStringList{QStringLiteral("数据保存成功")});
        Connection db;
        db.open(rig.app->folder.databaseFile());
        // The query names no order, so it gives the rows as they were stored: in grid order, 9:00,
        // 8:00, 10:00. The engine sorts when it loads and has 8:00, 9:00, 10:00.
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        QStringList stored;
        for (; !rs.eof(); rs.moveNext())
            stored << rs.field(QStringLiteral("时间")).toTime().toString("H:mm");
        QCOMPARE(stored, (QStringList{"9:00", "8:00", "10:00"}));
        const Timetable& loaded = rig.app->timetable;
        QCOMPARE(loaded.size(), 3);
        QCOMPARE(loaded.at(0).time, QTime(8, 0));
        QCOMPARE(loaded.at(1).time, QTime(9, 0));
        QCOMPARE(loaded.at(2).time, QTime(10, 0));
        QCOMPARE(cell(*w, 1, 0), QStringLiteral("9:00")); // the editor keeps its own order
    }

    void failedSavesLeaveTheDatabaseAsItWas_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("bell"); // typed into the bell box
        QTest::addColumn<bool>("locked");
        // Part of the expected warning, looked for with contains(). Where the fault lies in a row,
        // the text has to name row 2, the row that the test edits.
        QTest::addColumn<QString>("message");
        QTest::addRow("empty time") << QString() << QStringLiteral("b") << false << QStringLiteral("第 2 行");
        QTest::addRow("no time") << QStringLiteral("八点") << QStringLiteral("b") << false
                                 << QStringLiteral("第 2 行");
        QTest::addRow("database locked")
            << QStringLiteral("9:00") << QStringLiteral("b") << true << QStringLiteral("保存失败");
        // A bell name is used to find a file in the bell folder, so a name that climbs out of it
        // with ".." is refused, and the absolute path in the next case too.
        QTest::addRow("a bell outside the bell folder")
            << QStringLiteral("9:00") << QStringLiteral("../../../../tmp/x/evil") << false
            << QStringLiteral("第 2 行的铃声");
        QTest::addRow("a bell by absolute path") << QStringLiteral("9:00") << QStringLiteral("/tmp/x/evil")
                                                 << false << QStringLiteral("第 2 行的铃声");
        QTest::addRow("no bell") << QStringLiteral("9:00") << QString() << false
                                 << QStringLiteral("第 2 行没有选择铃声");
    }
    void failedSavesLeaveTheDatabaseAsItWas()
    {
        QFETCH(QString, time);
        QFETCH(QString, bell);
        QFETCH(bool, locked);
        QFETCH(QString, message);
        Rig rig({{"8:00", "a"}, {"9:00", "b"}});
        auto w = rig.open();
        press(*w, 2);
        w->timeEdit()->setText(time);
        chooseBell(*w, bell);
        // The grid takes the text even when it cannot be saved. The check comes at the save, so
        // the operator still sees what to correct.
        QCOMPARE(cell(*w, 2, 1), bell);
        const QByteArray before = rig.folder.readFile(QStringLiteral("sys.mdb"));
        Connection holder;
        if (locked) {
            // A second connection holds an uncommitted insert, and with it the write lock on the
            // database, while the save runs. It writes to another table, so lin itself is not
            // touched by the test.
            holder.open(rig.app->folder.databaseFile());
            holder.beginTransaction();
            holder.execute(QStringLiteral("INSERT INTO list VALUES('x')"));
        }
        w->save();
        if (locked)
            holder.rollback();
        // The transaction is rolled back and the connection closed before the file is read, so
        // that the holder's own insert cannot show up in the comparison of the bytes.
        holder.close();
        QCOMPARE(rig.warnings.size(), 1);
        QVERIFY2(rig.warnings.at(0).contains(message), qPrintable(rig.warnings.at(0)));
        QVERIFY(rig.messages.isEmpty());
        QCOMPARE(rig.folder.readFile(QStringLiteral("sys.mdb")), before);
        QCOMPARE(filesIn(rig.app->folder.timetableBackupFolder()), QStringList()); // nothing was replaced
        // A failed save must not leave the engine with the new rows either: what rings next is
        // still the old timetable, the same as in the file.
        QCOMPARE(rig.app->timetable.size(), 2);
        QCOMPARE(rig.app->timetable.at(0).action, QStringLiteral("a"));
        QCOMPARE(rig.app->timetable.at(1).action, QStringLiteral("b"));
    }

    void backupWithUnsavedEditsThenRestore()
    {
        Rig rig(fiveRows());
        auto w = rig.open();
        press(*w, 2);
        w->timeEdit()->setText(QStringLiteral("9:15:30"));
        w->weekdayCheck(5)->click();
        // Taken with the edits in place but before the backup, as the backup has to hold what the
        // grid shows and not what the database holds.
        QList<EditedRow> edited = w->rows();
        const QByteArray db = rig.folder.readFile(QStringLiteral("sys.mdb"));
        const QString path = rig.folder.file(QStringLiteral("周一.ls"));
        w->askBackupPath = [&] { return path; };
        w->backup();
        QCOMPARE(rig.messages.last(), QStringLiteral("备份成功，备份文件是：\n") + path);
        // Making a backup is not a save: the database keeps its bytes although the backup contains
        // the edits.
        QCOMPARE(rig.folder.readFile(QStringLiteral("sys.mdb")), db);

        // Restore into a grid of a different size.
        Rig other(QList<TimetableRow>{{"6:00", "x"}});
        auto r = other.open();
        // The grid has 41 rows by now and the backup five. Restoring has to replace the contents
        // completely and not leave rows over.
        for (int i = 0; i < 40; ++i)
            r->newRow();
        r->askRestorePath = [&] { return path; };
        r->restore();
        QCOMPARE(r->rowCount(), 5);
        QList<EditedRow> restored = r->rows();
        edited[1].time = QStringLiteral("9:15:30");
        QCOMPARE(restored, edited);
        // After restoring, row 1 is selected and the strip shows its time, so the next edit goes
        // to a restored row and not to a position from the old grid.
        QCOMPARE(r->selectedRow(), 1);
        QCOMPARE(r->timeEdit()->text(), QStringLiteral("8:00:00"));
        QCOMPARE(background(*r, 1), kYellow);
        QVERIFY(other.messages.isEmpty());
        QVERIFY(other.warnings.isEmpty());
    }

    void theCalendarTravelsWithABackup()
    {
        Rig rig(fiveRows());
        const QVector<CalendarDay> calendar{{QDate(2026, 10, 1), Arrangement{}, QStringLiteral("国庆节")},
                                            {QDate(2026, 10, 10), Arrangement{Weekday::Friday}, {}}};
        // std::nullopt stands for success. The calendar is written straight to the file, so the
        // engine learns of it only through the load() that follows.
        QCOMPARE(CalendarStore::save(rig.app->folder.databaseFile(), calendar), std::nullopt);
        rig.app->load();
        auto w = rig.open();
        const QString path = rig.folder.file(QStringLiteral("全年.ls"));
        w->askBackupPath = [&] { return path; };
        w->backup();
        QCOMPARE(rig.messages.last(), QStringLiteral("备份成功，备份文件是：\n") + path);

        // Restored on another PC: in force with its timetable once saved, not before.
        Rig other(QList<TimetableRow>{{"6:00", "x"}});
        auto r = other.open();
        r->askRestorePath = [&] { return path; };
        r->restore();
        // Restoring fills only the window. The calendar waits there with the rows and reaches the
        // engine and the database together with them at the save.
        QVERIFY(other.app->calendar.days().isEmpty());
        r->save();
        QCOMPARE(other.messages.last(), QStringLiteral("数据保存成功"));
        QCOMPARE(other.app->calendar.days(), calendar);

        // An older backup, without a calendar, keeps the one in force.
        const QString old =
            writeBackup(other.folder, QStringLiteral("old.ls"),
                        {QStringLiteral("'08:00:00','上课','是','是','是','是','是','否','否'")});
        r->askRestorePath = [&] { return old; };
        r->restore();
        r->save();
        // The timetable is replaced by the single row of the older backup, but a backup that says
        // nothing about a calendar must not be taken for one with an empty calendar.
        QCOMPARE(other.app->calendar.days(), calendar);
        QCOMPARE(other.app->timetable.size(), 1);
    }

    void anExistingBackupNameIsRefused()
    {
        Rig rig(fiveRows());
        auto w = rig.open();
        const QString path = rig.folder.file(QStringLiteral("已有.ls"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Known contents, so that the test can tell a refused backup from one that has overwritten
        // or emptied the file.
        f.write("keep me");
        f.close();
        w->askBackupPath = [&] { return path; };
        w->backup();
        QCOMPARE(rig.warnings, QStringList{QStringLiteral("备份文件已经存在!请重新命名.")});
        QVERIFY(rig.messages.isEmpty());
        QCOMPARE(rig.folder.readFile(QStringLiteral("已有.ls")), QByteArray("keep me"));
        // A cancelled dialog says nothing.
        w->askBackupPath = [] { return QString(); };
        w->backup();
        QCOMPARE(rig.warnings.size(), 1);
        QVERIFY(rig.messages.isEmpty());
    }

    void aBackupThatCannotBeCreatedSaysSo()
    {
        Rig rig(fiveRows());
        auto w = rig.open();
        // The folder of the chosen path does not exist, so the file cannot be created. The backup
        // has to report that and must not claim success as well.
        w->askBackupPath = [&] { return rig.folder.file(QStringLiteral("no-such-dir/a.ls")); };
        w->backup();
        QCOMPARE(rig.warnings.size(), 1);
        QVERIFY(rig.warnings.at(0).contains(QStringLiteral("无法创建")));
        QVERIFY(rig.messages.isEmpty());
    }

    // Each save keeps the table it replaced, cell for cell, where 导入备份 finds it; without the
    // calendar, so restoring it keeps the calendar in force.
    void aSaveKeepsTheTableItReplaced()
    {
        // The x in the Sunday column is no normal flag; it checks that the copy takes the cells as
        // stored and does not turn them into 是 or 否.
        Rig rig({{"8:00", "上课", "是是是是是否x"}, {"9:00", "下课"}});
        rig.folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        rig.folder.addBell(QStringLiteral("下课"), QStringLiteral("tone1s.mp3"));
        const QList<QVariantList> replaced = linOf(rig.app->folder.databaseFile());
        auto w = rig.open();
        press(*w, 2);
        w->timeEdit()->setText(QStringLiteral("9:30"));
        QVERIFY(w->save());
        QCOMPARE(rig.warnings, QStringList());
        // The file name comes from the fake clock, which does not move by itself, so it can be
        // predicted to the second.
        const QString name = replacedName(rig.clock.current);
        QCOMPARE(filesIn(w->backupFolder()), QStringList{name});
        const QString kept = w->backupFolder() + '/' + name;
        QCOMPARE(linOf(kept), replaced);
        QCOMPARE(rig.app->timetable.at(1).time, QTime(9, 30));
        {
            // The block closes this connection before the same file is restored below. The count
            // in sqlite_master is 0 when the copy has no calendar table at all.
            Connection db;
            db.open(kept);
            Recordset rs =
                db.query(QStringLiteral("select count(*) as n from sqlite_master where name = '校历'"));
            QCOMPARE(rs.field(QStringLiteral("n")).toInt(), 0);
        }
        w->askRestorePath = [&] { return kept; };
        w->restore();
        QCOMPARE(rig.warnings, QStringList());
        // The restored row shows 9:00:00 again, the time before the edit to 9:30, which proves
        // that the copy was made from the replaced table and not from the new one.
        QCOMPARE(cell(*w, 2, 0), QStringLiteral("9:00:00"));
    }

    // The newest kKeptBackups copies stay, in the order the saves ran (two in one second too);
    // the operator's own backups beside them are never removed.
    void theNewestSavesAreKept()
    {
        Rig rig(fiveRows());
        auto w = rig.open();
        QVERIFY(QDir().mkpath(w->backupFolder()));
        const QString own = w->backupFolder() + QStringLiteral("/学期初.ls");
        w->askBackupPath = [&] { return own; };
        w->backup();
        QVERIFY(QFile::exists(own));
        // Three saves more than are kept, so exactly the three oldest copies have to go.
        const int saves = TimetableStore::kKeptBackups + 3;
        QStringList names;
        for (int i = 0; i < saves; ++i) {
            // The last save runs in the same second as the one before it. Its plain name is taken
            // by then, so it has to get the suffix "_02" instead of replacing that copy.
            const bool sameSecond = i == saves - 1;
            if (i > 0 && !sameSecond)
                rig.clock.current = rig.clock.current.addSecs(1);
            names << replacedName(rig.clock.current, sameSecond ? QStringLiteral("_02") : QString());
            // Save number i stores 8:00:00 plus i seconds and copies the table of save i - 1. The
            // last save is number saves - 1, so the newest copy starts with 8:00:00 plus saves - 2
            // seconds.
            w->timeEdit()->setText(QTime(8, 0).addSecs(i).toString(QStringLiteral("H:mm:ss")));
            QVERIFY(w->save());
        }
        QStringList files = filesIn(w->backupFolder());
        // removeOne() returns false if the operator's backup is missing, so this also checks that
        // clearing old copies has spared it. What remains is compared with the last kKeptBackups
        // names; files sort by name, and as "." comes before "_", the "_02" copy is last.
        QVERIFY(files.removeOne(QStringLiteral("学期初.ls")));
        QCOMPARE(files, names.mid(saves - TimetableStore::kKeptBackups));
        // The newest holds the table the last save replaced.
        QCOMPARE(linOf(w->backupFolder() + '/' + names.last()).at(0).at(0),
                 QVariant(QTime(8, 0).addSecs(saves - 2)));
    }

    // A backup of the replaced table that cannot be written does not hold up the save, and is said.
    void aSaveWhoseBackupCannotBeWrittenStillSaves()
    {
        Rig rig(fiveRows());
        auto w = rig.open();
        // A folder cannot be created where a file of that name stands, so writing the copy fails
        // for certain, whatever rights the test runs with.
        QFile blocker(w->backupFolder()); // a file where the folder would be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
        blocker.close();
        press(*w, 2);
        w->timeEdit()->setText(QStringLiteral("9:30"));
        QVERIFY(w->save());
        // Success and the missing copy are told separately: the message says the data was saved,
        // the one warning says the replaced table was not backed up. The file in the way keeps its
        // contents.
        QCOMPARE(rig.messages, QStringList{QStringLiteral("数据保存成功")});
        QCOMPARE(rig.warnings.size(), 1);
        QVERIFY2(rig.warnings.at(0).contains(QStringLiteral("原来的作息表没有备份")),
                 qPrintable(rig.warnings.at(0)));
        QCOMPARE(rig.app->timetable.at(1).time, QTime(9, 30));
        QCOMPARE(rig.folder.readFile(QStringLiteral("作息表备份")), QByteArray("not a folder"));
    }

    // 备份 and 导入备份 open in the backup folder; a name typed without .ls gets it, and the
    // message says where the backup went.
    void theBackupDialogsOpenInTheBackupFolder()
    {
        Rig rig(fiveRows());
        // Built directly instead of through open(), with only the messages diverted. The path
        // questions keep their default answer, which is a real file dialog.
        EditorWindow w(rig.app->operations); // its own file dialogs
        w.showMessage = [&](const QString& m) { rig.messages << m; };
        w.showWarning = [&](const QString& m) { rig.warnings << m; };
        w.show();
        const QList<EditedRow> rows = w.rows();
        QString opened;
        QTimer answer;
        // Armed before backup(), which does not return until its dialog has been answered.
        answerFileDialog(answer, QStringLiteral("周一作息"), &opened);
        w.backup();
        QCOMPARE(opened, w.backupFolder());
        const QString path = w.backupFolder() + QStringLiteral("/周一作息.ls");
        QCOMPARE(rig.warnings, QStringList());
        QCOMPARE(rig.messages, QStringList{QStringLiteral("备份成功，备份文件是：\n") + path});
        QVERIFY(QFile::exists(path));

        // Changes the grid after the backup, so that the comparison with the original rows at the
        // end can succeed only if the restore really took place.
        w.newRow();
        opened.clear();
        // A new timer, because the first still has its handler connected; started again, it would
        // type the old name.
        QTimer restoreAnswer;
        answerFileDialog(restoreAnswer, QStringLiteral("周一作息.ls"), &opened);
        w.restore();
        QCOMPARE(opened, w.backupFolder());
        QCOMPARE(rig.warnings, QStringList());
        QCOMPARE(w.rows(), rows);
    }

    void restoringSomethingElseKeepsTheGrid_data()
    {
        // Each data row uses one of the two columns: with no SQL the bytes are written as the
        // file, otherwise a database is built with the statements.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("sql");
        QTest::addRow("random bytes") << QByteArray(3000, '\x17') << QString();
        QTest::addRow("database without lin")
            << QByteArray() << QStringLiteral("CREATE TABLE other(a varchar)");
        QTest::addRow("no time") << QByteArray()
                                 << QStringLiteral(
                                        "CREATE TABLE lin(时间 datetime,铃声 varchar,周一 varchar,周二 "
                                        "varchar,周三 varchar,周四 varchar,周五 varchar,周六 varchar,"
                                        "周日 varchar);INSERT INTO lin(铃声) VALUES('上课')");
    }
    void restoringSomethingElseKeepsTheGrid()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, sql);
        Rig rig(fiveRows());
        auto w = rig.open();
        const QString path = rig.folder.file(QStringLiteral("bad.ls"));
        if (sql.isEmpty()) {
            // The file is closed, and so written out, when f goes out of scope at the end of this
            // block. The database connection in the other branch closes in the same way before the
            // restore opens the file.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        } else {
            Connection::createDatabase(path);
            Connection db;
            db.open(path);
            // Splitting at each semicolon works because none of the statements has one inside a
            // quoted value.
            for (const QString& statement : sql.split(';'))
                db.execute(statement);
        }
        const QList<EditedRow> before = w->rows();
        w->askRestorePath = [&] { return path; };
        w->restore();
        QCOMPARE(rig.warnings.size(), 1);
        QVERIFY(rig.messages.isEmpty());
        // A restore that fails must not have filled part of the grid: the file is refused as a
        // whole and the rows stay as they were.
        QCOMPARE(w->rows(), before);
    }

    void aNewRowWithoutABellIsRefusedUntilOneIsChosen()
    {
        Rig rig(QList<TimetableRow>{{"7:00", "上课"}});
        auto w = rig.open();
        w->newRow(); // its bell is not chosen yet
        w->timeEdit()->setText(QStringLiteral("6:30"));
        const QByteArray before = rig.folder.readFile(QStringLiteral("sys.mdb"));
        w->save();
        QCOMPARE(rig.warnings, QStringList{QStringLiteral("第 1 行没有选择铃声，未保存任何内容。")});
        QVERIFY(rig.messages.isEmpty());
        QCOMPARE(rig.folder.readFile(QStringLiteral("sys.mdb")), before);
        const QString path = rig.folder.file(QStringLiteral("新行.ls"));
        w->askBackupPath = [&] { return path; };
        // A backup applies the same check as a save: the row without a bell is refused with a
        // second warning, and no file is left at the chosen path.
        w->backup();
        QCOMPARE(rig.warnings.size(), 2);
        QVERIFY(!QFile::exists(path));

        const int bell = w->bellCombo()->findText(QStringLiteral("天气预报"));
        w->bellCombo()->setCurrentIndex(bell);
        // setCurrentIndex() alone does not emit activated, so the choice is reported by hand as if
        // the operator had picked the entry.
        emit w->bellCombo()->activated(bell);
        w->save();
        QCOMPARE(rig.messages.last(), QStringLiteral("数据保存成功"));
        {
            Connection db;
            db.open(rig.app->folder.databaseFile());
            // Counts rows with a missing bell or Sunday flag. A new row has its cells filled in by
            // the window, and none of them may reach the table as NULL.
            Recordset rs =
                db.query(QStringLiteral("select count(*) as n from lin where 铃声 is null or 周日 is null"));
            QCOMPARE(rs.field(QStringLiteral("n")).toInt(), 0);
        }
        QCOMPARE(rig.storedBells(), (QStringList{QStringLiteral("天气预报"), QStringLiteral("上课")}));

        w->backup();
        QCOMPARE(rig.messages.last(), QStringLiteral("备份成功，备份文件是：\n") + path);
        Rig other(fiveRows());
        auto r = other.open();
        r->askRestorePath = [&] { return path; };
        r->restore();
        QVERIFY2(other.messages.isEmpty(), qPrintable(other.messages.join('|')));
        QVERIFY2(other.warnings.isEmpty(), qPrintable(other.warnings.join('|')));
        QList<EditedRow> saved = w->rows();
        // The editor keeps the time as typed, 6:30, while a time read back from a file is shown
        // with seconds. The expected rows are adjusted for that one difference.
        saved[0].time = QStringLiteral("6:30:00");
        QCOMPARE(r->rows(), saved);
    }

    // A backup made elsewhere (or by hand) is shown as it is, so the operator can mend it,
    // and goes through the same check as every save.
    void aRestoredRowThatLeavesTheBellFolderIsNotSaved()
    {
        Rig rig(fiveRows());
        const QString path = writeBackup(
            rig.folder, QStringLiteral("外来.ls"),
            {QStringLiteral("'08:00:00','上课','是','是','是','是','是','否','否'"),
             QStringLiteral("'09:00:00','../../../../tmp/x/evil','是','是','是','是','是','否','否'")});
        auto w = rig.open();
        w->askRestorePath = [&] { return path; };
        w->restore();
        // The restore takes the row over without changing or dropping it; only the save objects.
        // The timetable in force stays at its five rows, not the two of the backup.
        QCOMPARE(cell(*w, 2, 1), QStringLiteral("../../../../tmp/x/evil"));
        const QByteArray before = rig.folder.readFile(QStringLiteral("sys.mdb"));
        w->save();
        QCOMPARE(rig.warnings.size(), 1);
        QVERIFY2(rig.warnings.at(0).startsWith(QStringLiteral("第 2 行的铃声“../../../../tmp/x/evil”")),
                 qPrintable(rig.warnings.at(0)));
        QCOMPARE(rig.folder.readFile(QStringLiteral("sys.mdb")), before);
        QCOMPARE(rig.app->timetable.size(), 5);
    }

    void aBackupOfEarlierBuildsWithNullBellsRestores()
    {
        Rig rig(fiveRows());
        const QString path =
            writeBackup(rig.folder, QStringLiteral("old.ls"),
                        {QStringLiteral("'08:00:00',NULL,'是','是','是','是','是','否',NULL")});
        auto w = rig.open();
        w->askRestorePath = [&] { return path; };
        w->restore();
        QVERIFY(rig.messages.isEmpty());
        QVERIFY(rig.warnings.isEmpty());
        const WeekFlags days{"", "是", "是", "是", "是", "是", "否"}; // 周日 first: its NULL reads as ""
        QCOMPARE(w->rows(), (QList<EditedRow>{{"8:00:00", "", days}}));
    }

    void aSaveRecreatesALostTimetableTable()
    {
        Rig rig(fiveRows());
        {
            // The table is dropped after the engine has loaded it, so the window still gets five
            // rows from memory. The save then finds no table to replace and has to create one. The
            // block closes the connection before that.
            Connection db;
            db.open(rig.app->folder.databaseFile());
            db.execute(QStringLiteral("DROP TABLE lin"));
        }
        auto w = rig.open();
        w->save();
        QCOMPARE(rig.messages, QStringList{QStringLiteral("数据保存成功")});
        QCOMPARE(rig.storedBells(), (QStringList{"r1", "r2", "r3", "r4", "r5"}));
    }

    void anEmptyBackupGivesAnEmptyGrid()
    {
        Rig rig(fiveRows());
        const QString path = writeBackup(rig.folder, QStringLiteral("empty.ls"));
        auto w = rig.open();
        w->askRestorePath = [&] { return path; };
        w->restore();
        // A table without rows is a valid backup, unlike a file without the table: the five rows
        // go, and nothing is reported.
        QCOMPARE(w->rowCount(), 0);
        QVERIFY(rig.messages.isEmpty());
        QVERIFY(rig.warnings.isEmpty());
    }

    void closingWithUnsavedEditsAsks_data()
    {
        QTest::addColumn<EditorWindow::CloseAnswer>("answer");
        // Makes the time of the edited row invalid, so that choosing 保存 leads to a refused save.
        // The window then has to stay open, or the edits would be lost.
        QTest::addColumn<bool>("refused"); // the save is refused (a time that is none)
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("editsStored");
        QTest::addRow("保存") << EditorWindow::CloseAnswer::Save << false << true << true;
        QTest::addRow("保存, refused") << EditorWindow::CloseAnswer::Save << true << false << false;
        QTest::addRow("不保存") << EditorWindow::CloseAnswer::Discard << false << true << false;
        QTest::addRow("取消") << EditorWindow::CloseAnswer::Cancel << false << false << false;
    }
    void closingWithUnsavedEditsAsks()
    {
        QFETCH(EditorWindow::CloseAnswer, answer);
        QFETCH(bool, refused);
        QFETCH(bool, closes);
        QFETCH(bool, editsStored);
        Rig rig({{"8:00", "上课"}, {"9:00", "上课"}});
        auto w = rig.open();
        press(*w, 2);
        if (refused)
            w->timeEdit()->setText(QStringLiteral("九点"));
        // The edit is a bell typed and not left: the close button takes no focus from the box.
        QVERIFY(typeBell(*w, QStringLiteral("下课")));
        int asked = 0;
        w->askOnClose = [&] {
            ++asked;
            return answer;
        };
        // close() returns whether the window accepted closing. The question has to come exactly
        // once, also when the save behind it is refused.
        QCOMPARE(w->close(), closes);
        QCOMPARE(asked, 1);
        QCOMPARE(w->isVisible(), !closes);
        QCOMPARE(rig.storedBells(),
                 (QStringList{QStringLiteral("上课"),
                              editsStored ? QStringLiteral("下课") : QStringLiteral("上课")}));
        // One warning in two different cases: the refused save gives the reason, the successful
        // one reports the bell without a file. Discarding and cancelling say nothing.
        QCOMPARE(rig.warnings.size(), refused ? 1 : editsStored ? 1 : 0); // 下课 has no file
        if (closes) {
            QVERIFY(!w->hasUnsavedEdits()); // saved, or dropped
        } else {
            // After a refused save or a cancel the typed bell is in the grid and still counts as
            // unsaved, so closing again would ask again.
            QCOMPARE(cell(*w, 2, 1), QStringLiteral("下课"));
            QVERIFY(w->hasUnsavedEdits());
        }
    }

    void closingWithoutEditsDoesNotAsk()
    {
        // The second bell ends in a space. Typed names are trimmed, but passing through the box
        // must leave a stored name alone, or merely looking at a row would count as an edit.
        Rig rig({{"8:00", "r1"}, {"9:00", "上课 "}, {"10:00", "r3"}});
        auto w = rig.open();
        int asked = 0;
        w->askOnClose = [&] {
            ++asked;
            // If the question did come up, Cancel would keep the window open and the checks on
            // close() would fail at once.
            return EditorWindow::CloseAnswer::Cancel;
        };
        // Choosing a row, passing through its bell box, an edit undone: nothing to save.
        press(*w, 2);
        QVERIFY(typeBell(*w, QString()));
        QTest::keyClick(w->bellCombo()->lineEdit(), Qt::Key_Tab);
        QCOMPARE(cell(*w, 2, 1), QStringLiteral("上课 "));
        w->timeEdit()->setText(QStringLiteral("10:30:00"));
        // Unsaved edits are judged by comparing contents: once the time is back at its old text
        // there is nothing to save, although the box was changed twice.
        w->timeEdit()->setText(QStringLiteral("9:00:00"));
        QVERIFY(w->close());
        // The same window is shown again after closing, which works because open() turned off
        // deletion on close.
        w->show();
        w->timeEdit()->setText(QStringLiteral("10:30:00"));
        QVERIFY(w->save());
        QVERIFY(w->close());
        QCOMPARE(asked, 0);

        // A restored backup is an edit until it is saved, though its rows are those in force:
        // its calendar would be stored with them.
        w->show();
        const QString path = rig.folder.file(QStringLiteral("同样.ls"));
        w->askBackupPath = [&] { return path; };
        w->backup();
        w->askRestorePath = [&] { return path; };
        w->restore();
        // A backup of the rows in force is restored, so the grid looks the same as before. The
        // question comes all the same, is answered with Cancel and the window stays open.
        QVERIFY(!w->close());
        QCOMPARE(asked, 1);
    }

    void theWeekdayColumnsFitAndTheirBoxesSitUnderThem_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addRow("a short timetable") << 3;
        QTest::addRow("a long one, with a vertical scroll bar") << 60;
    }
    void theWeekdayColumnsFitAndTheirBoxesSitUnderThem()
    {
        QFETCH(int, rows);
        QList<TimetableRow> timetable;
        // Rows ten minutes apart: 60 of them run from 6:00 to 15:50 and stay within one day, so no
        // time occurs twice.
        for (int i = 0; i < rows; ++i)
            timetable << TimetableRow{QTime(6, 0).addSecs(i * 600).toString("H:mm"), QStringLiteral("上课")};
        Rig rig(timetable);
        auto w = rig.open();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTableWidget* grid = w->grid();
        // Laid out at the default size, column widths settled.
        QVERIFY(waitFor([&] { return grid->viewport()->width() > 0; }, 2000));
        // Resizing and showing a scroll bar post further layout events; the positions below are
        // read only after these have been handled.
        QCoreApplication::processEvents();
        // Three rows fit and 60 do not; the limit of 20 only tells the two data rows apart. The
        // vertical bar takes width from the viewport, so the columns have to fit with it as well,
        // which a horizontal range of 0 shows.
        QCOMPARE(grid->verticalScrollBar()->isVisible(), rows > 20);
        QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
        // 时间 and 铃声 stay readable beside the seven narrow weekday columns.
        QVERIFY(grid->columnWidth(0) >= grid->fontMetrics().horizontalAdvance(QStringLiteral("10:00:00")));
        QVERIFY(grid->columnWidth(1) >=
                grid->fontMetrics().horizontalAdvance(QStringLiteral("天气预报铃声")));
        const QHeaderView* header = grid->horizontalHeader();
        const QString characters = QStringLiteral("一二三四五六日");
        for (int k = 0; k < 7; ++k) {
            // Weekday k is in column 2 + k, after time and bell. The section positions count from
            // the left edge of the viewport.
            const int left = header->sectionViewportPosition(2 + k);
            const int right = left + header->sectionSize(2 + k);
            auto inColumn = [&](const QWidget* widget) {
                // geometry() is relative to the parent, and its centre is taken here as a point in
                // the window, so this holds for boxes and labels placed directly in the window.
                // The point is then converted to viewport coordinates to compare it with the
                // column.
                const int x = grid->viewport()->mapFrom(w.get(), widget->geometry().center()).x();
                return x >= left && x < right;
            };
            const QLabel* label = w->weekdayLabel(k);
            QCOMPARE(label->text(), QString(characters.at(k)));
            QVERIFY2(inColumn(w->weekdayCheck(k)), qPrintable(QString::number(k)));
            QVERIFY2(inColumn(label), qPrintable(QString::number(k)));
            QVERIFY(label->isVisible() && w->weekdayCheck(k)->isVisible());
            // From top to bottom the order is grid, label, box, with no overlap: each bottom edge
            // has to lie above the next top edge.
            QVERIFY(label->geometry().bottom() < w->weekdayCheck(k)->geometry().top());
            QVERIFY(grid->geometry().bottom() < label->geometry().top());
        }
    }

    void messagesAreTitledAndWarningsCarryTheWarningIcon_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::addColumn<int>("icon");
        QTest::addRow("a backup made") << false << int(QMessageBox::Information);
        QTest::addRow("a backup refused") << true << int(QMessageBox::Warning);
    }
    void messagesAreTitledAndWarningsCarryTheWarningIcon()
    {
        QFETCH(bool, fail);
        QFETCH(int, icon);
        Rig rig(fiveRows());
        // Not opened through open(), which would divert the messages into the lists and leave no
        // box to examine.
        EditorWindow w(rig.app->operations); // the window's own message boxes
        w.show();
        const QString path = rig.folder.file(QStringLiteral("a.ls"));
        QFile taken(path);
        // Opening for writing creates the file, so the backup finds its name in use and warns
        // instead of reporting success.
        if (fail) // the name is taken
            QVERIFY(taken.open(QIODevice::WriteOnly));
        w.askBackupPath = [&] { return path; };
        QString title;
        // No icon has the value -1, so the comparison at the end fails if no box ever appeared.
        int shownIcon = -1;
        QTimer answer; // answers the modal box once it is up
        // Runs inside the event loop of the message box, notes what it shows and closes it, which
        // lets backup() return. A tick that finds no message box does nothing. The captured
        // variables are declared before the timer and so outlive it.
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                shownIcon = box->icon();
                box->accept();
            }
        });
        answer.start(20);
        w.backup();
        QCOMPARE(title, QStringLiteral("青澄铃声系统"));
        QCOMPARE(shownIcon, icon);
    }
};

// Creates a QApplication and runs the private slots as tests. The moc file is included after it
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
