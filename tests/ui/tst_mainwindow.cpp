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
#include <QPushButton>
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

class TestMainWindow : public QObject
{
    Q_OBJECT
    struct Rig
    {
        ProgramFolder folder;
        FakeClock clock;
        RecordingShell shell;
        std::unique_ptr<Engine> app;
        std::unique_ptr<MainWindow> form;
        Rig()
        {
            folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")},
                                   {QStringLiteral("9:00"), QStringLiteral("下课")}});
            folder.writeMusic({QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3")});
            app = std::make_unique<Engine>(Engine::Options{folder.path(), QStringLiteral("null")}, clock,
                                           shell);
            app->loader.load();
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
        QCOMPARE(table->rowCount(), StoreLoader::kInitialGridRows - 1);
        const QRect second = grid->visualRect(table->index(1, 0));
        QTest::mousePress(grid->viewport(), Qt::RightButton, {}, second.center());
        QCOMPARE(rig.app->state.nowPlaying, QStringLiteral("下课"));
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
        for (int i = 0; i < 10; ++i) // the progress tick's renders while music plays
            rig.app->state.notify();
        QCOMPARE(restyles, 0);
        rig.app->state.amplifierLight = colour::green;
        rig.app->state.notify();
        rig.app->state.notify();
        QCOMPARE(restyles, 1);
    }

    void theMusicListWindowKeepsTheOldListWhenTheRewriteFails()
    {
        Rig rig;
        rig.form->toggleMusicList();
        MusicListWindow* w = rig.form->musicListWindow();
        QFile::remove(rig.folder.file(QStringLiteral("sys.mdb")));
        w->addFiles({QStringLiteral("/m/c.mp3")});
        QCOMPARE(w->list1()->count(), 2);
        QCOMPARE(rig.app->state.playlist.files().size(), 2);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
