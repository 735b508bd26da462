#include "TestSupport.h"
#include "engine/Engine.h"
#include "ui/EditorWindow.h"
#include "ui/MainWindow.h"
#include "ui/SettingsWindow.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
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
        m_count += event->type() == QEvent::StyleChange;
        return false;
    }
    int& m_count;
};
} // namespace

Q_DECLARE_METATYPE(MainWindow::TransportButtons)

class TestMainWindow : public QObject
{
    Q_OBJECT
    struct Rig
    {
        TestFolder folder;
        FakeClock clock;
        RecordingShell shell;
        std::unique_ptr<Engine> app;
        std::unique_ptr<MainWindow> form;
        Rig()
        {
            folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")},
                                   {QStringLiteral("9:00"), QStringLiteral("下课")}});
            folder.writeMusic({QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3")});
            app = std::make_unique<Engine>(Engine::Options{folder.path(), QStringLiteral("null"), {}}, clock,
                                           shell);
            app->load();
            form = std::make_unique<MainWindow>(*app);
            form->show();
        }
        QPushButton* button(const QString& text)
        {
            for (QPushButton* b : form->findChildren<QPushButton*>())
                if (b->text() == text)
                    return b;
            return nullptr;
        }
        bool settingsTitle(const QString& title) { return app->settings.setTitle(title); }
        QStringList menuCaptions()
        {
            QStringList captions;
            for (QAction* top : form->menuBar()->actions()) {
                captions << top->text();
                for (QAction* item : top->menu()->actions())
                    captions << item->text();
            }
            return captions;
        }
    };

private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void trayTipAndCaptions()
    {
        Rig rig;
        QCOMPARE(MainWindow::trayTip(), QStringLiteral("青澄铃声系统(版本 1.0.0)"));
        QCOMPARE(rig.form->size(), QSize(889, 551));
        const QStringList captions = rig.menuCaptions();
        for (const char* c :
             {"文件(&F)", "点歌", "退出(&X)", "查看(&V)", "升旗音乐", "天气预报播报", "天气预报更新",
              "系统设置(&S)", "网络同步时间", "开启作息表运行", "关闭作息表运行", "临时切换星期", "重启",
              "关机", "帮助(&H)", "资料下载", "帮助", "关于"})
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
        rig.form->quit = [&] { ++quits; };
        rig.form->trayAvailable = [tray] { return tray; };
        QVERIFY(rig.form->isVisible());
        rig.form->close();
        QCOMPARE(rig.form->isVisible(), !tray);
        QCOMPARE(rig.form->isMinimized(), !tray);
        rig.form->showMain();
        QVERIFY(rig.form->isVisible());
        QVERIFY(!rig.form->isMinimized());
        QCOMPARE(quits, 0);
    }

    void ctrlXQuitsFromTheMainWindowOnly()
    {
        Rig rig;
        int quits = 0;
        rig.form->quit = [&] { ++quits; };
        auto pressCtrlX = [](QWidget* window, QWidget* target) {
            window->activateWindow();
            QVERIFY(waitFor([&] { return QApplication::activeWindow() == window; }, 5000));
            QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);
        };
        rig.form->openEditor();
        auto* editor = rig.form->findChild<EditorWindow*>();
        QVERIFY(editor);
        QTableWidget* grid = editor->grid();
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(0, 0)).center());
        pressCtrlX(editor, grid->viewport());
        rig.form->openSettings();
        auto* settings = rig.form->findChild<SettingsWindow*>();
        QVERIFY(settings);
        pressCtrlX(settings, settings);
        rig.form->toggleMusicList();
        pressCtrlX(rig.form->musicListWindow(), rig.form->musicListWindow()->list1());
        QCOMPARE(quits, 0);
        QVERIFY(editor->isVisible());

        pressCtrlX(rig.form.get(), rig.form.get());
        QCOMPARE(quits, 1);
    }

    void theMusicListButtonToggles()
    {
        Rig rig;
        rig.form->toggleMusicList();
        QVERIFY(rig.form->musicListOpen());
        QVERIFY(rig.form->musicListWindow());
        QCOMPARE(rig.form->musicListWindow()->list1()->count(), 2);
        rig.form->toggleMusicList();
        QVERIFY(!rig.form->musicListOpen());
        QVERIFY(waitFor([&] { return rig.form->musicListWindow() == nullptr; }, 2000));
        // Closed by its own close box, the next press opens it again.
        rig.form->toggleMusicList();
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
        QCOMPARE(table->rowCount(), MainWindow::kInitialViewRows);
        const QRect second = grid->visualRect(table->index(1, 0));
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
        emit rig.app->amplifier.switched(true);
        emit rig.app->amplifier.switched(true);
        QCOMPARE(restyles, 1);
        auto* light = rig.form->findChild<QFrame*>(QStringLiteral("amplifierLight"));
        QVERIFY(light->styleSheet().contains(QColor(0, 255, 0).name()));
    }

    void transportButtonsFollowThePlayer_data()
    {
        using B = MainWindow::ButtonState;
        using T = Player::Transport;
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("transport");
        QTest::addColumn<MainWindow::TransportButtons>("buttons"); // play, pause, previous, next
        const B shownOn{true, true}, hiddenOn{false, true}, shownOff{true, false}, hiddenOff{false, false};
        auto row = [](const char* name, PlaybackKind k, T t, MainWindow::TransportButtons b) {
            QTest::addRow("%s", name) << int(k) << int(t) << b;
        };
        row("before anything played", PlaybackKind::None, T::Idle, {shownOff, shownOff, shownOff, shownOff});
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
        QFETCH(MainWindow::TransportButtons, buttons);
        QCOMPARE(MainWindow::transportButtons(PlaybackKind(kind), Player::Transport(transport)), buttons);
    }

    void labelsFollowTheEngine()
    {
        Rig rig;
        auto hasLabel = [&](const QString& text) {
            const auto labels = rig.form->findChildren<QLabel*>();
            return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text; });
        };
        rig.clock.current = QDateTime(QDate(2026, 12, 15), QTime(7, 30)); // a Tuesday
        rig.app->seconds.poll();
        QVERIFY(hasLabel(QStringLiteral("2026/12/15 7:30:00")));
        QVERIFY(hasLabel(QStringLiteral("周二打铃")));
        rig.app->timetable.chooseWeekday(Weekday::Sunday);
        QVERIFY(hasLabel(QStringLiteral("周日打铃")));
        const auto items = rig.form->findChildren<QAction*>();
        QVERIFY(std::any_of(items.begin(), items.end(), [](QAction* a) {
            return a->text() == QStringLiteral("星期日") && a->isChecked();
        }));
        QVERIFY(rig.settingsTitle(QStringLiteral("实验小学")));
        QVERIFY(hasLabel(QStringLiteral("实验小学")));
        rig.app->player.setNowPlaying(QStringLiteral("录音播放"));
        QVERIFY(hasLabel(QStringLiteral("录音播放")));
        const QDate date(2026, 10, 1);
        const QList<std::pair<QString, QString>> labels{
            {MainWindow::dayText(Weekday::Saturday, std::nullopt), QStringLiteral("周六打铃")},
            {MainWindow::dayText(std::nullopt, std::nullopt), QString()},
            {MainWindow::dayText(std::nullopt, CalendarDay{date, {}, QStringLiteral("国庆节")}),
             QStringLiteral("放假：国庆节")},
            {MainWindow::dayText(std::nullopt, CalendarDay{date, {}, {}}), QStringLiteral("放假")},
            {MainWindow::dayText(Weekday::Monday,
                                 CalendarDay{date, {Weekday::Monday}, QStringLiteral("春节调休上班")}),
             QStringLiteral("按周一打铃：春节调休上班")},
        };
        for (const auto& [actual, expected] : labels)
            QCOMPARE(actual, expected);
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
        auto rows = [](int n) {
            QList<TimetableRow> list;
            for (int i = 0; i < n; ++i)
                list << TimetableRow{QTime(6, 0).addSecs(i * 60).toString("H:mm:ss"),
                                     QStringLiteral("铃%1").arg(i)};
            return list;
        };
        rig.folder.writeTimetable(rows(first));
        rig.app->load();
        rig.folder.writeTimetable(rows(second));
        rig.app->load();
        const TimetableView& view = rig.form->timetableView();
        QCOMPARE(view.rowCount(), viewRows);
        QCOMPARE(view.row(second - 1).action, QStringLiteral("铃%1").arg(second - 1));
        QCOMPARE(view.row(0).time, QStringLiteral("6:00:00"));
        for (int r = second; r < viewRows; ++r)
            QVERIFY(view.row(r).action.isEmpty() && view.row(r).time.isEmpty());
    }

    void aFiredRowTurnsRed()
    {
        Rig rig;
        rig.form->clickRow(0);
        emit rig.app->schedule.rowFired(1);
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
        rig.app->start();
        QSignalSpy fired(&rig.app->schedule, &Schedule::rowFired);
        int firedWhileOpen = -1;
        QTimer::singleShot(0, rig.form.get(), [&] {
            QMessageBox box(QMessageBox::Information, QStringLiteral("备份"), QStringLiteral("打开着"),
                            QMessageBox::Ok, rig.form.get());
            QTimer::singleShot(100, &box,
                               [&] { rig.clock.current = QDateTime(QDate(2026, 12, 14), QTime(8, 0)); });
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
        QVERIFY(rig.app->musicList.replace({track, track}));
        rig.form->toggleMusicList();
        QPointer<MusicListWindow> w = rig.form->musicListWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QListWidget* list = w->list1();
        const QRect item = list->visualItemRect(list->item(1));
        QTimer::singleShot(0, rig.form.get(), [&] { rig.form->toggleMusicList(); }); // closed at once
        QSignalSpy doubleClicks(list, &QListWidget::itemDoubleClicked);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QCOMPARE(doubleClicks.count(), 1);
        QVERIFY(waitFor([&] { return !rig.form->musicListOpen(); }, 5000));
        QCOMPARE(rig.app->player.kind(), PlaybackKind::Music);
        QCOMPARE(rig.app->playlist.current(), 1);
        rig.app->player.stopAll();
    }

    void theMusicListWindowKeepsTheOldListWhenTheRewriteFails()
    {
        Rig rig;
        rig.form->toggleMusicList();
        MusicListWindow* w = rig.form->musicListWindow();
        QFile::remove(rig.folder.file(QStringLiteral("sys.mdb")));
        w->addFiles({QStringLiteral("/m/c.mp3")});
        QCOMPARE(w->list1()->count(), 2);
        QCOMPARE(rig.app->playlist.files().size(), 2);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
