/*
 * Drives the main window and the windows it opens against a real engine, in a scratch program
 * folder with a fake clock and a shell that records its commands. A test builds a rig, moves the
 * clock or emits an engine signal, then reads back the labels, colours and records on screen. The
 * way in may also be a menu item, a key or a mouse click, with the engine's state compared
 * afterwards. Engine and window share the rig's clock, so a new time counts once the engine's
 * second tick is polled or its own timer runs. Files and sounds are handled off the calling path,
 * which is why several checks wait with a time limit.
 */
#include "TestSupport.h"
#include "Version.h"
#include "app/Translation.h"
#include "engine/BellRecorder.h"
#include "engine/Engine.h"
#include "platform/Log.h"
#include "ui/CalendarWindow.h"
#include "ui/EditorWindow.h"
#include "ui/EmergencyDialog.h"
#include "ui/HealthLine.h"
#include "ui/MainWindow.h"
#include "ui/RecordsWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/StatusPanel.h"
#include "ui/TransportBar.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <clocale>

namespace {
// Counts the style changes of the widgets it watches.
struct StyleChanges : QObject
{
    explicit StyleChanges(int& count) : m_count(count) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The comparison adds 1 for a style change and 0 for other events. Returning false passes
        // the event on, so the watched widget still restyles itself as usual.
        m_count += event->type() == QEvent::StyleChange;
        return false;
    }
    // A reference to the test's own counter, which therefore has to outlive this object.
    int& m_count;
};

// Stands in for the desktop's file manager: the URLs QDesktopServices hands over.
class FileManager : public QObject
{
    Q_OBJECT
public:
    // QDesktopServices calls the handler by its name through the meta-object, so open must stay a
    // slot of a class with Q_OBJECT. Renaming it would make openUrl fail at run time, not at
    // compile time.
    FileManager() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Handlers are registered for the whole process. Left in place, this one would point at a
    // destroyed object when a later test opens a folder.
    ~FileManager() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// A file manager that cannot be started: a handler whose slot does not exist, so
// QDesktopServices::openUrl reports failure.
class NoFileManager
{
public:
    // m_receiver is a member, so it is already constructed when the constructor body passes its
    // address on.
    NoFileManager() { QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_receiver, "missing"); }
    ~NoFileManager() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

private:
    QObject m_receiver;
};
} // namespace

// Lets the button states travel through a QTest data column; QFETCH in
// transportButtonsFollowThePlayer needs the type known to Qt's meta-type system.
Q_DECLARE_METATYPE(TransportBar::TransportButtons)

class TestMainWindow : public QObject
{
    Q_OBJECT
    struct Rig
    {
        // The order of these members matters. They are destroyed from the last to the first: the
        // window goes before the engine whose operations it uses, and the engine before the clock
        // and shell it was given.
        TestFolder folder;
        FakeClock clock;
        RecordingShell shell;
        std::unique_ptr<Engine> app;
        std::unique_ptr<MainWindow> form;
        QStringList asked; // the accept buttons of the questions asked, in order
        // What the replaced question returns. It is read when the question is asked, so a test can
        // set it after the rig is built and before it triggers the action.
        bool answer = true;
        Rig()
        {
            // Row 0 is 上课 at 8:00 and row 1 is 下课 at 9:00; tests throughout rely on these indexes
            // and names, and on the two music entries below.
            folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")},
                                   {QStringLiteral("9:00"), QStringLiteral("下课")}});
            folder.writeMusic({QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3")});
            build();
        }
        // qcring ended and started again over the same program folder (the clock goes on).
        void restart()
        {
            // The window goes first because it works on the engine's operations. Pointers and
            // signal spies taken from the old window or engine are of no use after this; a test
            // has to fetch them again from the rig.
            form.reset();
            app.reset();
            build();
        }
        void build()
        {
            app = std::make_unique<Engine>(Engine::Options{folder.path(), QStringLiteral("null"), {}}, clock,
                                           shell);
            // Loaded before the window is made, so that the window is built over an engine that
            // already has its timetable and music list.
            app->load();
            form = std::make_unique<MainWindow>(app->operations);
            // Stands in for the question dialog, which would otherwise wait for a person. The
            // lambda keeps the address of this rig, so a rig must stay where it was constructed.
            form->confirm = [this](const QString&, const QString& acceptText) {
                asked << acceptText;
                return answer;
            };
            form->show();
        }
        QAction* item(const QString& text)
        {
            // Compares the whole text, with the mnemonic: the menu's quit is found as "退出(&X)" and
            // not as "退出". The search covers all descendants of the window, so the tray's quit
            // item is found in the same way. Null when no action matches.
            for (QAction* a : form->findChildren<QAction*>())
                if (a->text() == text)
                    return a;
            return nullptr;
        }
        QLabel* labelShowing(const QString& text)
        {
            // Matches a part of the text and returns the first hit, so a caller that cares about
            // the whole text compares it again afterwards.
            for (QLabel* l : form->findChildren<QLabel*>())
                if (l->text().contains(text))
                    return l;
            return nullptr;
        }
        // The calendar's entry for today (the fake clock's date), in force from the next second.
        void makeToday(const Arrangement& arrangement, const QString& note)
        {
            // Replaces the whole calendar with this one day. The poll below runs the engine's
            // second, without which the new entry would not be in force yet.
            app->calendar.replace({CalendarDay{clock.current.date(), arrangement, note}});
            app->seconds.poll();
        }
        QPushButton* button(const QString& text)
        {
            // Looks through the main window and its children for the exact caption; null when
            // there is none.
            for (QPushButton* b : form->findChildren<QPushButton*>())
                if (b->text() == text)
                    return b;
            return nullptr;
        }
        bool settingsTitle(const QString& title)
        {
            // The settings are written off the UI thread, so the result tells whether the title
            // was stored and not merely set.
            app->settings.setTitle(title);
            return settingsWritten(app->settings);
        }
        QStringList menuCaptions()
        {
            QStringList captions;
            // Goes one level deep: a submenu adds its own caption but not its entries. Each entry
            // of the menu bar must have a menu, since top->menu() is used without a check.
            for (QAction* top : form->menuBar()->actions()) {
                captions << top->text();
                for (QAction* item : top->menu()->actions())
                    captions << item->text();
            }
            return captions;
        }
    };

private slots:
    // On Unix, QApplication takes over the locale of the environment. This runs after it has been
    // created and puts the decimal point back for C functions that read or print numbers.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void trayTipAndCaptions()
    {
        Rig rig;
        // The build's whole version (with the commit between releases), as --version says it.
        QCOMPARE(MainWindow::trayTip(),
                 QStringLiteral("青澄铃声系统(版本 %1)").arg(QString::fromLatin1(kVersion)));
        QCOMPARE(rig.form->size(), QSize(889, 551));
        const QStringList captions = rig.menuCaptions();
        // Order and extra entries do not matter here, only that each caption exists. The menu
        // "帮助(&H)" and its item "帮助" are two separate captions. The second argument of QVERIFY2
        // names the missing one.
        for (const char* c :
             {"文件(&F)",     "点歌",           "退出(&X)",       "查看(&V)",     "升旗音乐",
              "天气预报播报", "天气预报更新",   "今日打铃记录",   "紧急广播…",    "系统设置(&S)",
              "网络同步时间", "开启作息表运行", "关闭作息表运行", "临时切换星期", "重启",
              "关机",         "帮助(&H)",       "资料下载",       "帮助",         "关于"})
            QVERIFY2(captions.contains(QString::fromUtf8(c)), c);
        for (const char* b : {"编辑查看", "音乐列表", "试听", "电台", "开功放", "关功放"})
            QVERIFY2(rig.button(QString::fromUtf8(b)), b);
    }

    void closingKeepsTheSystemAndTheWindowWithinReach_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addRow("tray host: hidden behind the icon") << true;
        QTest::addRow("no tray host: minimised") << false;
    }
    void closingKeepsTheSystemAndTheWindowWithinReach()
    {
        QFETCH(bool, tray);
        Rig rig;
        int quits = 0;
        // Replaced so that a quit would be counted and not end the test program. The check at the
        // end wants zero: closing the window is not a way to stop the bells.
        rig.form->quit = [&] { ++quits; };
        rig.form->trayAvailable = [tray] { return tray; };
        QVERIFY(rig.form->isVisible());
        rig.form->close();
        // Both comparisons use !tray because Qt counts a minimised window as visible. With a tray
        // host the window is hidden and not minimised (false, false); without one it is minimised
        // and still visible (true, true).
        QCOMPARE(rig.form->isVisible(), !tray);
        QCOMPARE(rig.form->isMinimized(), !tray);
        // The way back must undo either state, so the same two checks hold for both rows.
        rig.form->showMain();
        QVERIFY(rig.form->isVisible());
        QVERIFY(!rig.form->isMinimized());
        QCOMPARE(quits, 0);
    }

    // In the other windows Ctrl+X has to stay free for editing. The key is pressed in three of
    // them first, and the count must still be zero before the main window gets it.
    void ctrlXQuitsFromTheMainWindowOnly()
    {
        Rig rig;
        int quits = 0;
        rig.form->quit = [&] { ++quits; };
        auto pressCtrlX = [](QWidget* window, QWidget* target) {
            window->activateWindow();
            // Qt matches a shortcut against the active window, so the key is sent once the window
            // system has really activated this one. A failed QVERIFY in here leaves the lambda and
            // marks the test as failed.
            QVERIFY(waitFor([&] { return QApplication::activeWindow() == window; }, 5000));
            QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);
        };
        rig.form->openEditor();
        auto* editor = rig.form->findChild<EditorWindow*>();
        QVERIFY(editor);
        QTableWidget* grid = editor->grid();
        // Puts the grid on its first cell as a user would before cutting, so the key press arrives
        // in a window that is being edited.
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(0, 0)).center());
        pressCtrlX(editor, grid->viewport());
        rig.form->openSettings();
        auto* settings = rig.form->findChild<SettingsWindow*>();
        QVERIFY(settings);
        pressCtrlX(settings, settings);
        rig.form->toggleMusicList();
        pressCtrlX(rig.form->musicListWindow(), rig.form->musicListWindow()->fileList());
        QCOMPARE(quits, 0);
        QVERIFY(editor->isVisible());

        // The rig answers yes by default, so this one press asks and quits. The list of questions
        // holds a single entry, which shows that the three presses before it did not even ask.
        pressCtrlX(rig.form.get(), rig.form.get());
        QCOMPARE(quits, 1);
        QCOMPARE(rig.asked, QStringList{QStringLiteral("退出")});
    }

    void endingAsksFirst_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("quits");
        QTest::addColumn<QStringList>("commands"); // what the shell was asked to run
        QTest::addColumn<QString>("acceptText");
        const QString quit = QStringLiteral("退出(&X)"), trayQuit = QStringLiteral("退出(Ctrl+X)");
        const QString powerOff = QStringLiteral("关机"), reboot = QStringLiteral("重启");
        const QStringList none;
        QTest::addRow("退出, cancelled") << quit << false << 0 << none << QStringLiteral("退出");
        QTest::addRow("退出, accepted") << quit << true << 1 << none << QStringLiteral("退出");
        QTest::addRow("tray 退出, cancelled") << trayQuit << false << 0 << none << QStringLiteral("退出");
        QTest::addRow("tray 退出, accepted") << trayQuit << true << 1 << none << QStringLiteral("退出");
        QTest::addRow("关机, cancelled") << powerOff << false << 0 << none << powerOff;
        // An accepted power-off or reboot hands one command to the shell and leaves quits at 0;
        // the program does not end itself on this path.
        QTest::addRow("关机, accepted")
            << powerOff << true << 0 << QStringList{"systemctl poweroff"} << powerOff;
        QTest::addRow("重启, cancelled") << reboot << false << 0 << none << reboot;
        QTest::addRow("重启, accepted") << reboot << true << 0 << QStringList{"systemctl reboot"} << reboot;
    }
    void endingAsksFirst()
    {
        QFETCH(QString, item);
        QFETCH(bool, accept);
        QFETCH(int, quits);
        QFETCH(QStringList, commands);
        QFETCH(QString, acceptText);
        Rig rig;
        int quitCount = 0;
        rig.form->quit = [&] { ++quitCount; };
        rig.answer = accept;
        // The tests keep the application's notes quiet; the quit's must be there.
        const_cast<QLoggingCategory&>(lcApp()).setEnabled(QtInfoMsg, true);
        // ignoreMessage does more than silence the line: the test fails if the message does not
        // come. It is therefore announced for the accepted quits alone, where quits is 1.
        if (quits > 0)
            QTest::ignoreMessage(QtInfoMsg, "quit from the desktop");
        QAction* action = rig.item(item);
        QVERIFY(action);
        action->trigger();
        // Switched off before the comparisons, because a failed QCOMPARE returns at once and would
        // leave the notes on for the tests after it.
        const_cast<QLoggingCategory&>(lcApp()).setEnabled(QtInfoMsg, false);
        // Exactly one question in both cases, cancelled or accepted, with the accept button named
        // after the action.
        QCOMPARE(rig.asked, QStringList{acceptText});
        QCOMPARE(quitCount, quits);
        QCOMPARE(rig.shell.commands, commands);
    }

    void theEditorAndTheMenuRaiseOneCalendarWindow_data()
    {
        QTest::addColumn<bool>("menuFirst");
        QTest::addRow("menu, then the editor's button") << true;
        QTest::addRow("the editor's button, then the menu") << false;
    }
    void theEditorAndTheMenuRaiseOneCalendarWindow()
    {
        QFETCH(bool, menuFirst);
        Rig rig;
        rig.form->openEditor();
        auto* editor = rig.form->findChild<EditorWindow*>();
        QVERIFY(editor);
        QPushButton* editorButton = nullptr;
        // The button is looked up by its caption within the editor, so it cannot be mistaken for
        // the menu item of the same name.
        for (QPushButton* b : editor->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("校历"))
                editorButton = b;
        QVERIFY(editorButton);
        QAction* menuItem = rig.item(QStringLiteral("校历"));
        QVERIFY(menuItem);
        // Searches the top-level widgets of the application and not the children of the main
        // window, so a second calendar opened under another parent, such as the editor, would be
        // counted too.
        auto calendars = [] {
            QList<CalendarWindow*> found;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* c = qobject_cast<CalendarWindow*>(w))
                    found << c;
            return found;
        };
        if (menuFirst)
            menuItem->trigger();
        else
            editorButton->click();
        QCOMPARE(calendars().size(), 1);
        CalendarWindow* first = calendars().at(0);
        QVERIFY(first->isVisible());
        first->hide(); // hidden behind the other windows, say
        if (menuFirst)
            editorButton->click();
        else
            menuItem->trigger();
        // By now the window is visible, so this press covers the case where there is nothing to
        // show again, only to raise.
        editorButton->click(); // and once more
        // Compares the pointer as well as the count: closing the window and making a new one would
        // also give one calendar, but not the same one.
        QCOMPARE(calendars(), QList<CalendarWindow*>{first});
        QVERIFY(first->isVisible());
    }

    // The menu item opens the program folder, the editor's hint the bell folder inside it;
    // where no file manager opens it, a message says where it is.
    void theFoldersOpenInTheFileManager_data()
    {
        QTest::addColumn<bool>("fromEditor");
        QTest::addRow("系统设置 → 打开程序目录") << false;
        QTest::addRow("the editor's hint → 打开铃声目录") << true;
    }
    void theFoldersOpenInTheFileManager()
    {
        QFETCH(bool, fromEditor);
        Rig rig;
        // The editor's hint leads to the bell folder as the engine knows it, the menu item to the
        // folder the rig made.
        const QString expected = fromEditor ? rig.app->folder.bellFolder() : rig.folder.path();
        auto open = [&] {
            if (!fromEditor) {
                QAction* item = rig.item(QStringLiteral("打开程序目录"));
                QVERIFY(item);
                item->trigger();
                return;
            }
            rig.form->openEditor();
            auto* editor = rig.form->findChild<EditorWindow*>();
            QVERIFY(editor);
            auto* hint = editor->findChild<QLabel*>(QStringLiteral("folderHint"));
            QVERIFY(hint);
            QVERIFY(hint->text().contains(QStringLiteral("打开铃声目录")));
            // Emitted directly, as the label does when its link is clicked, so the test need not
            // know where in the text the link is drawn.
            emit hint->linkActivated(QStringLiteral("bells"));
        };
        {
            // The inner scope ends the working handler before the failing one is registered for
            // the same scheme; both use the one process-wide entry for "file".
            FileManager files;
            open();
            QCOMPARE(files.opened, QList<QUrl>{QUrl::fromLocalFile(expected)});
        }
        // After a successful opening there must be no message; a box left over here would also be
        // mistaken for the one awaited below.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        NoFileManager none;
        open();
        QMessageBox* box = nullptr;
        // open() has already returned at this point, so the message must not block its caller. It
        // is searched among the top-level widgets because its parent may be the main window or the
        // editor.
        QVERIFY(waitFor(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                        box = b;
                return box != nullptr;
            },
            5000));
        QVERIFY2(box->text().contains(expected), qPrintable(box->text()));
        box->close();
    }

    // A save of a start-only setting offers the restart; only 立即重启 asks the program for it.
    void aSettingThatWaitsForARestartOffersIt_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("restarts");
        QTest::addRow("立即重启") << QStringLiteral("立即重启") << 1;
        QTest::addRow("稍后") << QStringLiteral("稍后") << 0;
    }
    void aSettingThatWaitsForARestartOffersIt()
    {
        QFETCH(QString, answer);
        QFETCH(int, restarts);
        Rig rig;
        // The spy counts the request and nothing acts on it, so the test program itself is not
        // restarted.
        QSignalSpy restart(rig.form.get(), &MainWindow::restartRequested);
        rig.form->openSettings();
        auto* settings = rig.form->findChild<SettingsWindow*>();
        QVERIFY(settings);
        // Two settings that take effect at the start are changed in one save. The offer must name
        // both in a single message, the audio device first.
        settings->audioDevice->setText(QStringLiteral("alsa/hw:1,0"));
        settings->webHostNames->setText(QStringLiteral("bell.lan"));
        settings->save();
        // Offered once Set.ini holds the settings (written off the UI thread).
        QMessageBox* offer = nullptr;
        // The assignment inside the condition is deliberate: it is repeated while the event loop
        // runs, until the box exists or ten seconds have passed.
        QTRY_VERIFY_WITH_TIMEOUT(offer = rig.form->findChild<QMessageBox*>(QStringLiteral("restartOffer")),
                                 10000);
        QVERIFY(offer->isVisible());
        QCOMPARE(
            offer->text(),
            QStringLiteral("以下设置重启后生效：音频设备、网页控制台主机名。\n现在重启吗？重启需要几秒钟。"));
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : offer->buttons())
            if (b->text() == answer)
                chosen = b;
        QVERIFY(chosen);
        // The default button is the harmless one, so an Enter pressed in passing does not restart
        // the program in the middle of a school day.
        QCOMPARE(offer->defaultButton()->text(), QStringLiteral("稍后"));
        chosen->click();
        QCOMPARE(restart.size(), restarts);
    }

    void aHolidayIsPlainToSee_data()
    {
        QTest::addColumn<bool>("holiday");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QString>("lightTip");
        // Green stands for a running timetable, orange for one that runs on a day off, and black
        // for one that is stopped. The third row shows the precedence: the lamp reports the stop,
        // while the day label still names the holiday.
        const QColor green(0, 255, 0), orange(255, 165, 0), black(0, 0, 0);
        QTest::addRow("school day") << false << true << QStringLiteral("周一打铃") << green
                                    << QStringLiteral("作息表运行中");
        QTest::addRow("放假") << true << true << QStringLiteral("今天放假：国庆节（不打铃）") << orange
                              << QStringLiteral("今天放假，作息表不打铃");
        QTest::addRow("放假, timetable stopped")
            << true << false << QStringLiteral("今天放假：国庆节（不打铃）") << black
            << QStringLiteral("作息表已关闭");
    }
    void aHolidayIsPlainToSee()
    {
        QFETCH(bool, holiday);
        QFETCH(bool, running);
        QFETCH(QString, day);
        QFETCH(QColor, light);
        QFETCH(QString, lightTip);
        Rig rig; // the fake clock on a Monday
        // An empty Arrangement is a day without bells; the note supplies the name shown in the
        // label. The other branch polls as well, so the label has been brought up to date in both
        // cases.
        if (holiday)
            rig.makeToday(Arrangement{}, QStringLiteral("国庆节"));
        else
            rig.app->seconds.poll();
        if (!running)
            rig.app->schedule.stopTimetable();
        QLabel* label = rig.labelShowing(day);
        QVERIFY(label);
        // labelShowing accepts a partial match, so the full text is compared here to rule out
        // additions before or after it.
        QCOMPARE(label->text(), day);
        const bool emphasised = label->styleSheet().contains(QStringLiteral("font-weight: bold")) &&
                                label->styleSheet().contains(QStringLiteral("background-color"));
        QCOMPARE(emphasised, holiday);
        auto* lamp = rig.form->findChild<QFrame*>(QStringLiteral("timetableLight"));
        // QColor::name() gives the form "#rrggbb", so orange is looked for as "#ffa500". The
        // window's style sheet has to write its colours in that form for this to match.
        QVERIFY(lamp->styleSheet().contains(light.name()));
        QCOMPARE(lamp->toolTip(), lightTip);
        // The day passes: the next day is an ordinary one again.
        rig.clock.current = rig.clock.current.addDays(1);
        // One day after the Monday is a Tuesday without a calendar entry. The same two checks hold
        // for all three rows: a plain weekday label and a lamp that is no longer orange, whether
        // it is then green or black.
        rig.app->seconds.poll();
        QVERIFY(rig.labelShowing(QStringLiteral("周二打铃")));
        QVERIFY(!lamp->styleSheet().contains(QColor(255, 165, 0).name()));
    }

    void storedAndReceivedTextIsShownAsWritten_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addRow("title from Set.ini") << QStringLiteral("title");
        QTest::addRow("calendar note") << QStringLiteral("note");
        QTest::addRow("now playing, a stream's title") << QStringLiteral("now playing");
        QTest::addRow("forecast") << QStringLiteral("forecast");
    }
    void storedAndReceivedTextIsShownAsWritten()
    {
        QFETCH(QString, source);
        Rig rig;
        // A QLabel left on automatic format would take this for rich text, show a bold x and try
        // to load the image from the given path.
        const QString markup = QStringLiteral("<b>x</b><img src=\"/etc/passwd\">");
        if (source == QStringLiteral("title"))
            QVERIFY(rig.settingsTitle(markup));
        else if (source == QStringLiteral("note"))
            rig.makeToday(Arrangement{}, markup);
        else if (source == QStringLiteral("now playing"))
            rig.app->player.setNowPlaying(markup);
        else
            emit rig.app->weather.forecastChanged(markup);
        // text() returns the string as it was set, in either format, so finding the label proves
        // little by itself. The comparison of textFormat below is what shows that the markup is
        // not interpreted.
        QLabel* label = rig.labelShowing(QStringLiteral("<b>x</b>"));
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void qtsOwnButtonsSpeakChinese()
    {
        // The translation is loaded before the box is made, so the standard buttons get their
        // captions from it.
        QVERIFY(translation::loadQtChinese(*QCoreApplication::instance()));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    }

    void theMusicListButtonToggles()
    {
        Rig rig;
        rig.form->toggleMusicList();
        QVERIFY(rig.form->musicListOpen());
        QVERIFY(rig.form->musicListWindow());
        QCOMPARE(rig.form->musicListWindow()->fileList()->count(), 2);
        rig.form->toggleMusicList();
        QVERIFY(!rig.form->musicListOpen());
        // musicListOpen() turns false at once, but the window itself goes later, from the event
        // loop. Code that holds the pointer has to allow for that gap.
        QVERIFY(waitFor([&] { return rig.form->musicListWindow() == nullptr; }, 2000));
        // Closed by its own close box, the next press opens it again.
        rig.form->toggleMusicList();
        // The open state has to follow the window and not a count of button presses. Otherwise the
        // next toggle would try to close a list that is already gone.
        rig.form->musicListWindow()->close();
        QVERIFY(!rig.form->musicListOpen());
        rig.form->toggleMusicList();
        QVERIFY(rig.form->musicListOpen());
    }

    void theViewShowsTheTimetableAndClicksSelect()
    {
        Rig rig;
        auto* grid = rig.form->findChild<QTableView*>();
        QVERIFY(grid);
        QAbstractItemModel* table = grid->model();
        QCOMPARE(table->headerData(0, Qt::Horizontal).toString(), QStringLiteral("铃声类型"));
        QCOMPARE(table->headerData(1, Qt::Horizontal).toString(), QStringLiteral("时间"));
        QCOMPARE(table->index(0, 1).data().toString(), QStringLiteral("8:00:00"));
        // The timetable has two rows, yet the model reports its initial number of rows; the rest
        // are empty rows that fill the view.
        QCOMPARE(table->rowCount(), MainWindow::kInitialViewRows);
        const QRect second = grid->visualRect(table->index(1, 0));
        // visualRect is in viewport coordinates, so the press goes to the viewport and not to the
        // table. A right press on row 1 already makes its bell the one now playing.
        QTest::mousePress(grid->viewport(), Qt::RightButton, {}, second.center());
        QCOMPARE(rig.app->player.nowPlaying(), QStringLiteral("下课"));
        // The clicked row turns green, the others keep the view's background.
        QVERIFY(waitFor(
            [&] { return table->index(1, 0).data(Qt::BackgroundRole).value<QColor>() == QColor(0, 255, 0); },
            2000));
        QCOMPARE(table->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0, 100, 125));
        auto labels = rig.form->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == QStringLiteral("下课"); }));
    }

    void onlyALightThatChangesIsRestyled()
    {
        Rig rig;
        // The filter is installed after the window has been built and shown, so the styling done
        // at the start is not counted.
        int restyles = 0;
        StyleChanges counter(restyles);
        for (const char* name : {"timetableLight", "amplifierLight"}) {
            auto* light = rig.form->findChild<QFrame*>(QString::fromLatin1(name));
            QVERIFY2(light, name);
            light->installEventFilter(&counter);
        }
        for (int i = 0; i < 10; ++i) // the progress tick while music plays
            emit rig.app->player.progressChanged();
        QCOMPARE(restyles, 0);
        // Emitted twice with the same value, without touching a real amplifier. The first changes
        // the lamp and the second finds it already green, so the count is 1 and not 2.
        emit rig.app->amplifier.switched(true);
        emit rig.app->amplifier.switched(true);
        QCOMPARE(restyles, 1);
        auto* light = rig.form->findChild<QFrame*>(QStringLiteral("amplifierLight"));
        QVERIFY(light->styleSheet().contains(QColor(0, 255, 0).name()));
    }

    void transportButtonsFollowThePlayer_data()
    {
        using B = TransportBar::ButtonState;
        using T = Player::Transport;
        // The two enums travel as int and are cast back in the test, which saves declaring them as
        // meta-types.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("transport");
        QTest::addColumn<TransportBar::TransportButtons>("buttons"); // play, pause, previous, next
        // The first flag says whether the button is shown, the second whether it can be pressed.
        // Before anything has played, play and pause are both shown; in the other rows exactly one
        // of the two is, as they change places.
        const B shownOn{true, true}, hiddenOn{false, true}, shownOff{true, false}, hiddenOff{false, false};
        auto row = [](const char* name, PlaybackKind k, T t, TransportBar::TransportButtons b) {
            QTest::addRow("%s", name) << int(k) << int(t) << b;
        };
        row("before anything played", PlaybackKind::None, T::Idle, {shownOff, shownOff, shownOff, shownOff});
        // A bell can be paused but has no neighbours, so previous and next stay disabled; the
        // music list enables them, paused or not.
        row("a bell", PlaybackKind::Bell, T::Playing, {hiddenOn, shownOn, shownOff, shownOff});
        row("a bell paused", PlaybackKind::Bell, T::Paused, {shownOn, hiddenOn, shownOff, shownOff});
        row("the music list", PlaybackKind::Music, T::Playing, {hiddenOn, shownOn, shownOn, shownOn});
        row("the music list paused", PlaybackKind::Music, T::Paused, {shownOn, hiddenOn, shownOn, shownOn});
        row("stopped", PlaybackKind::None, T::Stopped, {shownOff, hiddenOff, shownOff, shownOff});
        row("the radio", PlaybackKind::Radio, T::Playing, {shownOff, hiddenOff, shownOff, shownOff});
    }
    void transportButtonsFollowThePlayer()
    {
        QFETCH(int, kind);
        QFETCH(int, transport);
        QFETCH(TransportBar::TransportButtons, buttons);
        // A static function of kind and transport alone, so the table is checked without a window
        // or an engine.
        QCOMPARE(TransportBar::transportButtons(PlaybackKind(kind), Player::Transport(transport)), buttons);
    }

    void labelsFollowTheEngine()
    {
        Rig rig;
        auto hasLabel = [&](const QString& text) {
            const auto labels = rig.form->findChildren<QLabel*>();
            return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text; });
        };
        rig.clock.current = QDateTime(QDate(2026, 12, 15), QTime(7, 30)); // a Tuesday
        // The clock moves without a signal; the labels follow when the engine's second is polled.
        // The override below needs no poll and must show at once.
        rig.app->seconds.poll();
        QVERIFY(hasLabel(QStringLiteral("2026/12/15 7:30:00")));
        QVERIFY(hasLabel(QStringLiteral("周二打铃")));
        rig.app->timetable.overrideWeekday(Weekday::Sunday);
        QVERIFY(hasLabel(QStringLiteral("周日打铃")));
        const auto items = rig.form->findChildren<QAction*>();
        QVERIFY(std::any_of(items.begin(), items.end(), [](QAction* a) {
            return a->text() == QStringLiteral("星期日") && a->isChecked();
        }));
        QVERIFY(rig.settingsTitle(QStringLiteral("实验小学")));
        QVERIFY(hasLabel(QStringLiteral("实验小学")));
        rig.app->player.setNowPlaying(QStringLiteral("录音播放"));
        QVERIFY(hasLabel(QStringLiteral("录音播放")));
    }

    // The weekday menu: an item rings as its day until it is chosen again; the check mark
    // follows the choice in force, whoever made it (a remote command, the web console), and
    // such a choice never cancels the menu's own.
    void theWeekdayMenuChoosesAndCancels()
    {
        Rig rig;
        const Timetable& timetable = rig.app->timetable;
        // Gathers the checked days from Sunday to Saturday, so more than one check mark would
        // appear as a longer list. The seven items must exist, as the lookup is not tested for
        // null.
        auto checked = [&] {
            QStringList items;
            for (const Weekday day : {Weekday::Sunday, Weekday::Monday, Weekday::Tuesday, Weekday::Wednesday,
                                      Weekday::Thursday, Weekday::Friday, Weekday::Saturday})
                if (rig.item(QStringLiteral("星期") + weekdays::character(day))->isChecked())
                    items << weekdays::character(day);
            return items;
        };
        rig.item(QStringLiteral("星期六"))->trigger();
        QCOMPARE(timetable.weekday(), Weekday::Saturday);
        QCOMPARE(checked(), QStringList{QStringLiteral("六")});

        // Going from one day to another takes one press: the check mark moves from 二 to 四, and 二
        // does not stay on beside it.
        rig.item(QStringLiteral("星期二"))->trigger();
        rig.item(QStringLiteral("星期四"))->trigger();
        QCOMPARE(timetable.weekday(), Weekday::Thursday);
        QCOMPARE(checked(), QStringList{QStringLiteral("四")});

        // The menu cancels when its checked item is chosen again, but the same day chosen from
        // outside must not act as that second press. The override has to survive this call.
        rig.app->timetable.overrideWeekday(Weekday::Thursday); // command 34: the choice stays
        QVERIFY(timetable.isWeekdayOverridden());
        QCOMPARE(checked(), QStringList{QStringLiteral("四")});

        rig.item(QStringLiteral("星期四"))->trigger(); // chosen again: cancelled
        QVERIFY(!timetable.isWeekdayOverridden());
        QCOMPARE(checked(), QStringList{});

        // A choice made from outside with no menu choice in force: the check mark must appear, and
        // go again when the override is cancelled from outside.
        rig.app->timetable.overrideWeekday(Weekday::Sunday); // command 37
        QCOMPARE(checked(), QStringList{QStringLiteral("日")});
        rig.app->timetable.cancelWeekdayOverride(); // command 30
        QCOMPARE(checked(), QStringList{});
    }

    void theViewGrowsButNeverShrinks_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("viewRows"); // rows of the view after the second load
        QTest::addRow("10 rows keep 27 rows") << 10 << 10 << 27;
        QTest::addRow("27 rows fit") << 27 << 27 << 27;
        QTest::addRow("28 rows grow the view") << 28 << 28 << 28;
        QTest::addRow("40 then 10 keeps 40") << 40 << 10 << 40;
    }
    void theViewGrowsButNeverShrinks()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, viewRows);
        Rig rig;
        // Makes n rows one minute apart from 6:00:00, named 铃0, 铃1 and so on; with n = 10 the last
        // is 铃9 at 6:09:00. The number in the name lets the test recognise a row after loading.
        auto rows = [](int n) {
            QList<TimetableRow> list;
            for (int i = 0; i < n; ++i)
                list << TimetableRow{QTime(6, 0).addSecs(i * 60).toString("H:mm:ss"),
                                     QStringLiteral("铃%1").arg(i)};
            return list;
        };
        // The file is written and loaded twice, since the second load is what could shrink the
        // view. For 40 then 10, the view keeps 40 rows and row 9 holds 铃9.
        rig.folder.writeTimetable(rows(first));
        rig.app->load();
        rig.folder.writeTimetable(rows(second));
        rig.app->load();
        const TimetableView& view = rig.form->timetableView();
        QCOMPARE(view.rowCount(), viewRows);
        QCOMPARE(view.row(second - 1).action, QStringLiteral("铃%1").arg(second - 1));
        QCOMPARE(view.row(0).time, QStringLiteral("6:00:00"));
        // The rows kept from a longer timetable must be blank: after 40 then 10 these are rows 10
        // to 39. Old texts left there would look like bells still to come. When the counts are
        // equal, as with 28, the loop does not run.
        for (int r = second; r < viewRows; ++r)
            QVERIFY(view.row(r).action.isEmpty() && view.row(r).time.isEmpty());
    }

    // The status line names the worst item and says how many more there are; its tip and the
    // list behind a click name every one.
    void theStatusLineCountsEveryProblem()
    {
        Rig rig;
        rig.app->health.setEmergencyProblem(QStringLiteral("没有应急声音“地震”"));
        rig.app->schedule.setRunning(false); // on a Monday whose rows ring: a problem
        const QVector<Health::Item> notOk = rig.app->health.notOk();
        // Two problems are made above and at least one more comes with the rig itself. Three are
        // wanted so that the line has to count further items and not just name a second one.
        QVERIFY2(notOk.size() >= 3, qPrintable(QString::number(notOk.size())));
        QPushButton* line = nullptr;
        for (QPushButton* b : rig.form->statusBar()->findChildren<QPushButton*>())
            if (b->text().startsWith(QStringLiteral("⚠")))
                line = b;
        QVERIFY(line);
        // The line names the first item of the list, which makes the order of notOk() part of what
        // is shown. With three items the text ends in "另有 2 项", the first not being counted again.
        QCOMPARE(line->text(), QStringLiteral("⚠ %1：%2　另有 %3 项")
                                   .arg(notOk.first().title, notOk.first().text)
                                   .arg(notOk.size() - 1));
        for (const QString& title : {QStringLiteral("紧急广播"), QStringLiteral("作息表运行")})
            QVERIFY2(line->toolTip().contains(title), qPrintable(line->toolTip()));

        line->click();
        QMessageBox* list = nullptr;
        // The click must return without waiting for the list to be closed; the box is then picked
        // up as a child of the main window.
        QVERIFY(waitFor([&] { return (list = rig.form->findChild<QMessageBox*>()) != nullptr; }));
        for (const Health::Item& item : notOk)
            QVERIFY2(list->text().contains(item.title + QStringLiteral("：") + item.text),
                     qPrintable(list->text()));
        list->close();

        rig.app->health.setEmergencyProblem({});
        rig.app->schedule.setRunning(true);
        // The same button is read again, so the line must be updated in place and not replaced.
        // Other problems may remain in the rig, so the test compares with the current count
        // instead of expecting none.
        QCOMPARE(line->text().contains(QStringLiteral("另有")), rig.app->health.notOk().size() > 1);
    }

    // An operation's refusal takes the status bar for a while, over the health line, which
    // comes back after; an operation done shows nothing.
    void aRefusalShowsInTheStatusBarOverTheHealthLine()
    {
        Rig rig;
        auto* line = rig.form->findChild<HealthLine*>();
        QVERIFY(line);
        QVERIFY(line->isVisible());
        line->showOutcome(std::nullopt);
        QVERIFY(rig.form->statusBar()->currentMessage().isEmpty());
        QVERIFY(line->isVisible());
        line->showOutcome(QStringLiteral("紧急广播进行中，不能关功放"));
        QCOMPARE(rig.form->statusBar()->currentMessage(), QStringLiteral("⚠ 紧急广播进行中，不能关功放"));
        // QStatusBar hides its ordinary widgets while a temporary message is shown, and the health
        // line is one of them. The line itself is not changed, which is why it can simply come
        // back.
        QVERIFY(!line->isVisible());
        line->showOutcome(std::nullopt); // a later success leaves the reason standing
        QVERIFY(!rig.form->statusBar()->currentMessage().isEmpty());
        rig.form->statusBar()->clearMessage(); // as its time running out does
        QVERIFY(line->isVisible());
    }

    void aFiredRowTurnsRed()
    {
        Rig rig;
        // Row 0 is marked by a click first, so that the test sees two things when row 1 fires: row
        // 1 turns red, and row 0 gives up its mark and returns to the background colour.
        rig.form->clickRow(0);
        emit rig.app->schedule.rowFired(1, QDateTime::currentDateTime(), Timetable::defaultPlan());
        const TimetableView& view = rig.form->timetableView();
        QCOMPARE(view.row(1).colour, colour::red);
        QCOMPARE(view.row(0).colour, colour::gridBackground);
    }

    void aDialogOpenAcrossARowsSecondDoesNotHoldUpTheBell()
    {
        // The engine on its second clock, the clock just before a row; a modal dialog of the
        // main window opens and stays open while the row's second comes.
        Rig rig;
        rig.clock.current = QDateTime(QDate(2026, 12, 14), QTime(7, 59, 58)); // a Monday; rows at 8:00, 9:00
        // Starts the engine's own second clock. The other tests do without it and poll by hand,
        // but here the tick has to come from the event loop while a dialog is open.
        rig.app->start();
        QSignalSpy fired(&rig.app->schedule, &Schedule::rowFired);
        // -1 means not measured yet; the wait below ends when it becomes 0 or more. A missed bell
        // would then show up as 0 and not as a timeout.
        int firedWhileOpen = -1;
        // Posted to the event loop, so that exec() runs nested inside it, as when a user opens a
        // dialog. The engine's timers must go on in that nested loop.
        QTimer::singleShot(0, rig.form.get(), [&] {
            QMessageBox box(QMessageBox::Information, QStringLiteral("备份"), QStringLiteral("打开着"),
                            QMessageBox::Ok, rig.form.get());
            QTimer::singleShot(100, &box,
                               [&] { rig.clock.current = QDateTime(QDate(2026, 12, 14), QTime(8, 0)); });
            // About 2.9 seconds after the clock jumps to 8:00, time for several ticks. The count
            // is taken before the box closes, and it must be 1: the row fired while the dialog was
            // open, and further ticks in the same second did not fire it again.
            QTimer::singleShot(3000, &box, [&] {
                firedWhileOpen = fired.count();
                box.accept();
            });
            box.exec();
        });
        QVERIFY(waitFor([&] { return firedWhileOpen >= 0; }, 10000));
        QCOMPARE(firedWhileOpen, 1);
    }

    void closingTheMusicListRightAfterADoubleClick()
    {
        Rig rig;
        const QString track = rig.folder.file(QStringLiteral("m.mp3"));
        QFile::copy(fixture(QStringLiteral("tone3s.mp3")), track);
        // The same file is listed twice, so its name cannot tell which entry was chosen; the index
        // compared at the end can. The file is a real sound, as the double click is meant to start
        // it.
        QVERIFY(rig.app->musicList.replace({track, track}));
        rig.form->toggleMusicList();
        // A QPointer turns null when the window is deleted, which happens during this test.
        QPointer<MusicListWindow> w = rig.form->musicListWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QListWidget* list = w->fileList();
        const QRect item = list->visualItemRect(list->item(1));
        // Set up before the clicks, so the toggle waits in the event loop and runs as soon as the
        // double click has been delivered.
        QTimer::singleShot(0, rig.form.get(), [&] { rig.form->toggleMusicList(); }); // closed at once
        QSignalSpy doubleClicks(list, &QListWidget::itemDoubleClicked);
        // A real double click begins with a single one, so both are sent, and the spy makes sure
        // that they count as one double click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QCOMPARE(doubleClicks.count(), 1);
        QVERIFY(waitFor([&] { return !rig.form->musicListOpen(); }, 5000));
        // The choice must outlive the window it was made in: the list is closed by now, yet the
        // music plays from entry 1.
        QCOMPARE(rig.app->player.kind(), PlaybackKind::Music);
        QCOMPARE(rig.app->playlist.current(), 1);
        // Stops the playback before the rig takes down the engine and the folder that holds the
        // file.
        rig.app->player.stopAll();
    }

    void anEmergencyStartsFromItsDialogAndEndsFromTheRedBanner()
    {
        Rig rig;
        QDir(rig.folder.path()).mkpath(QStringLiteral("应急"));
        rig.folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        // The file name without its extension is what the dialog offers, so this copy of a bell
        // appears as 火警疏散.
        QVERIFY(QFile::copy(rig.folder.file(QStringLiteral("铃声/上课.mp3")),
                            rig.folder.file(QStringLiteral("应急/火警疏散.mp3"))));
        QVERIFY(!rig.form->emergencyBanner()->isVisible());
        rig.item(QStringLiteral("紧急广播…"))->trigger();
        auto* dialog = rig.form->findChild<EmergencyDialog*>();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->soundBox()->currentText(), QStringLiteral("火警疏散"));
        // Choosing the drill changes the caption of the start button, so the operator reads what
        // the press will begin.
        dialog->drillButton()->setChecked(true);
        QCOMPARE(dialog->startButton()->text(), QStringLiteral("开始演练"));
        QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
        QVERIFY(rig.app->emergency.isRunning());
        // The state is looked into after isRunning() has been confirmed, since there is an
        // emergency to describe only then.
        QCOMPARE(rig.app->emergency.state()->mode, EmergencyState::Mode::Drill);
        QCOMPARE(rig.app->emergency.state()->startedBy, QStringLiteral("desktop"));
        QVERIFY(!dialog->isVisible());
        QVERIFY(rig.form->emergencyBanner()->isVisible());
        // Stored as "desktop", shown as the page shows it.
        const QList<QLabel*> banner = rig.form->emergencyBanner()->findChildren<QLabel*>();
        // The middle of the text is left out of the comparison; the start gives the kind and the
        // sound, the end the place it was started from.
        QVERIFY(std::any_of(banner.begin(), banner.end(), [](const QLabel* label) {
            return label->text().startsWith(QStringLiteral("演练进行中：火警疏散")) &&
                   label->text().endsWith(QStringLiteral("，本机）"));
        }));
        QCOMPARE(rig.form->emergencyEndButton()->text(), QStringLiteral("结束演练"));

        QTest::mouseClick(rig.form->emergencyEndButton(), Qt::LeftButton);
        QVERIFY(!rig.app->emergency.isRunning());
        QVERIFY(!rig.form->emergencyBanner()->isVisible());
    }

    void theRecordsWindowListsTodaysRecordsAsTheyAreMade()
    {
        Rig rig;
        QAction* entry = rig.item(QStringLiteral("今日打铃记录"));
        QVERIFY(entry);
        entry->trigger();
        auto* window = rig.form->findChild<RecordsWindow*>();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(!window->isModal());
        QAbstractItemModel* model = window->table()->model();
        QCOMPARE(model->rowCount(), 0);

        // A bell by hand whose file is gone, a row skipped on a holiday and a row passed over,
        // each made by the recorder itself and shown as it is made, in the order they were due.
        const QDateTime eight = rig.clock.current;
        rig.clock.current = eight.addSecs(125);
        rig.app->recorder.started(QStringLiteral("desktop"), QStringLiteral("上课"),
                                  BellRecorder::Heard::File,
                                  rig.folder.file(QStringLiteral("铃声/不在.mp3")));
        // Signals count rows from 0 and the window from 1, so row 0 is listed as 第 1 行. This
        // record is made after the bell by hand but was due earlier, so it must be placed above
        // it.
        emit rig.app->schedule.rowSkipped(0, eight, QStringLiteral("放假"), Timetable::defaultPlan());
        emit rig.app->schedule.rowMissed(1, eight.addSecs(3600), QStringLiteral("more than a minute ago"),
                                         Timetable::defaultPlan());
        // The columns are due time, who asked, what, amplifier, the reason there was no sound, and
        // outcome.
        const QList<QStringList> expected{
            {"08:00:00", "作息表第 1 行", "上课", "未开关", "放假", "跳过"},
            {"08:02:05", "本机", "上课", "未开关", "文件不存在：不在.mp3", "未响"},
            {"09:00:00", "作息表第 2 行", "下课", "未开关", "已过去一分钟以上", "错过"},
        };
        QCOMPARE(model->rowCount(), expected.size());
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList shown;
            for (int column = 0; column < model->columnCount(); ++column)
                shown << model->index(row, column).data().toString();
            QCOMPARE(shown, expected.at(row));
            // Row 0 was skipped on purpose and stays in the normal colour. The bell that did not
            // sound and the missed row are failures, and their outcome in column 5 is red.
            const bool red = row != 0;
            QCOMPARE(model->index(row, 5).data(Qt::ForegroundRole).value<QBrush>().color() ==
                         QColor(0xc0, 0, 0),
                     red);
        }

        // The menu raises the one window; closing it only hides it.
        window->close();
        // The item is triggered a second time after the close. Finding one window, visible again
        // through the old pointer, shows that it was hidden and not deleted.
        entry->trigger();
        QCOMPARE(rig.form->findChildren<RecordsWindow*>().size(), 1);
        QVERIFY(window->isVisible());
    }

    // After a restart the window lists the day's records as before it: read from the store,
    // in the same order and words, and those made since start among them.
    void theRecordsWindowListsTheSameRecordsAfterARestart()
    {
        // Opens the window through the menu and copies what it shows. It looks the window up
        // afresh each time, so it works before and after the restart.
        auto shownIn = [](Rig& rig) {
            rig.item(QStringLiteral("今日打铃记录"))->trigger();
            QAbstractItemModel* model = rig.form->findChild<RecordsWindow*>()->table()->model();
            QList<QStringList> rows;
            for (int row = 0; row < model->rowCount(); ++row) {
                QStringList cells;
                for (int column = 0; column < model->columnCount(); ++column)
                    cells << model->index(row, column).data().toString();
                rows << cells;
            }
            return rows;
        };
        Rig rig;
        QSignalSpy recorded(&rig.app->recorder, &BellRecorder::recorded);
        // Runs the engine's second at 8:00 by hand, which fires row 0 and gives the first of the
        // three records.
        rig.app->schedule.handleSecond(rig.clock.current);
        emit rig.app->schedule.rowSkipped(1, rig.clock.current.addSecs(3600), QStringLiteral("放假"),
                                          Timetable::defaultPlan());
        rig.app->operations.setNowPlaying(QStringLiteral("上课"));
        // Ten seconds on, so the audition is due at 08:00:10 and sorts between the row at 8:00 and
        // the skipped one at 9:00. That is why it is expected at index 1.
        rig.clock.current = rig.clock.current.addSecs(10);
        QVERIFY(!rig.app->operations.audition(Caller::desktop()));
        // A record is complete once it is known whether something was heard, which can take up to
        // 15 seconds; the limit lies above that.
        QVERIFY(waitFor([&] { return recorded.count() == 3; }, 20000));
        const QList<QStringList> before = shownIn(rig);
        QCOMPARE(before.size(), 3);
        QCOMPARE(before.at(1).at(2), QStringLiteral("试听：上课"));

        rig.restart();
        // A new spy is needed because the restart made a new recorder. It is set up before
        // readToday() so that the signal cannot be missed; the reading finishes later, through the
        // event loop.
        QSignalSpy read(&rig.app->recorder, &BellRecorder::todayRead);
        rig.app->recorder.readToday();
        QVERIFY(read.wait(20000));
        // The rows are compared cell by cell, in order, so the wording rebuilt from the store must
        // match what was shown live.
        QCOMPARE(shownIn(rig), before);
        // A record made since start is among them in its place.
        emit rig.app->schedule.rowSkipped(0, rig.clock.current.addSecs(-5), QStringLiteral("放假"),
                                          Timetable::defaultPlan());
        QList<QStringList> now = shownIn(rig);
        QCOMPARE(now.size(), 4);
        QCOMPARE(now.at(0), before.at(0));
        QCOMPARE(now.at(1).at(0), QStringLiteral("08:00:05"));
    }

    void aRecordIsShownInTheConsolesWords_data()
    {
        using A = BellRecord::Amplifier;
        using O = BellRecord::Outcome;
        QTest::addColumn<BellRecord>("record");
        QTest::addColumn<QStringList>("cells");
        const auto make = [](const char* caller, A amplifier, std::optional<qint64> latenessMs,
                             const char* noSound, O outcome) {
            BellRecord r;
            // The 250 ms are there to show that the time column cuts to whole seconds: 07:05:09.
            r.due = QDateTime(QDate(2026, 12, 14), QTime(7, 5, 9, 250));
            r.caller = QString::fromUtf8(caller);
            r.what = QStringLiteral("预备");
            r.amplifier = amplifier;
            r.latenessMs = latenessMs;
            r.noSound = QString::fromUtf8(noSound);
            r.outcome = outcome;
            return r;
        };
        // The fifth column holds the lateness in seconds with two decimals, 120 ms giving "0.12
        // 秒". The row number in the caller's text already counts from 1 and is taken over
        // unchanged, unlike the index in the schedule's signals.
        QTest::addRow("a row heard on time")
            << make("timetable row 12", A::Answered, 120, "", O::Rang)
            << QStringList{"07:05:09", "作息表第 12 行", "预备", "已应答", "0.12 秒", "已响"};
        QTest::addRow("heard late, the controller silent")
            << make("web 10.0.0.5", A::Unanswered, 1500, "", O::RangLate)
            << QStringList{"07:05:09", "网页 10.0.0.5", "预备", "无应答", "1.50 秒", "迟响"};
        QTest::addRow("no controller, nothing heard")
            << make("remote 10.0.0.7", A::NoController, std::nullopt, "nothing heard within 15 s", O::Failed)
            << QStringList{"07:05:09", "远程 10.0.0.7", "预备", "无控制器", "15 秒内没有声音", "未响"};
        // Both a lateness and a reason are present here. The reason wins the fifth column, as a
        // bell cut off after 2.5 seconds must not look like one that was merely 40 ms late.
        QTest::addRow("heard on time, then its output failed")
            << make("timetable row 3", A::Answered, 40, "audio output lost after 2.5 s", O::Failed)
            << QStringList{"07:05:09", "作息表第 3 行", "预备", "已应答", "放了 2.5 秒后音频输出中断",
                           "未响"};
        QTest::addRow("played on the null device")
            << make("timetable row 3", A::Answered, std::nullopt,
                    "no audio output: it played on the null device", O::Failed)
            << QStringList{"07:05:09",
                           "作息表第 3 行",
                           "预备",
                           "已应答",
                           "没有音频输出（声卡打不开，声音没有送到喇叭）",
                           "未响"};
        // Stored texts are translated by known patterns. A caller or reason that fits none is
        // passed through as written, so a record from a newer source is still readable.
        QTest::addRow("words this window does not know, as they are")
            << make("somebody new", A::NotSwitched, std::nullopt, "a reason to come", O::Skipped)
            << QStringList{"07:05:09", "somebody new", "预备", "未开关", "a reason to come", "跳过"};
    }
    void aRecordIsShownInTheConsolesWords()
    {
        QFETCH(BellRecord, record);
        QFETCH(QStringList, cells);
        // cells() is static and works from the record alone, so the wording is tested without a
        // window.
        QCOMPARE(RecordsWindow::cells(record), cells);
    }

    void theMusicListWindowKeepsTheOldListWhenTheRewriteFails()
    {
        Rig rig;
        rig.form->toggleMusicList();
        MusicListWindow* w = rig.form->musicListWindow();
        // With the database file gone the new list cannot be written. Adding a file must then
        // change nothing: the window and the engine's playlist both stay at two entries and keep
        // agreeing with each other.
        QFile::remove(rig.folder.file(QStringLiteral("sys.mdb")));
        w->addFiles({QStringLiteral("/m/c.mp3")});
        QCOMPARE(w->fileList()->count(), 2);
        QCOMPARE(rig.app->playlist.files().size(), 2);
    }
};

// Creates the QApplication and runs the private slots in the order they are declared. The moc file
// is included below because the classes with Q_OBJECT are defined in this source and not in a
// header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
