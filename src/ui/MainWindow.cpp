/*
 * Lays out the desktop's main window and turns its menus, buttons and tray icon into calls on
 * Operations, passing Caller::desktop() where a caller is wanted. The constructor builds menus,
 * controls and tray in that order. The secondary windows are made on first use and kept in
 * members, so a later request shows the same one again. Closing the window only puts it out of
 * sight; the program ends through askToQuit, which asks first. Questions, quitting and the tray
 * test at closing go through the callables quit, confirm and trayAvailable.
 */
#include "MainWindow.h"

#include "AboutWindow.h"
#include "Version.h"
#include "engine/Operations.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "platform/Log.h"
#include "ui/CalendarWindow.h"
#include "ui/EditorWindow.h"
#include "ui/EmergencyBanner.h"
#include "ui/EmergencyDialog.h"
#include "ui/HealthLine.h"
#include "ui/MusicListWindow.h"
#include "ui/Prompts.h"
#include "ui/RecordsWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/StatusPanel.h"
#include "ui/TimetableGrid.h"
#include "ui/TransportBar.h"
#include "ui/WeekMenu.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <unistd.h>

namespace {

// Plain bytes in UTF-8, so each use decodes them with fromUtf8; fromLatin1 would garble the title.
const char* const kTitle = "青澄铃声系统";
[[noreturn]] void quitNow()
{
    // Ends at once, like the original: no unload or close handling runs.
    fflush(stderr);
    // Unlike exit, _exit runs no static destructors or atexit handlers and does not flush stdio
    // buffers, which is why stderr is flushed just before.
    _exit(0);
}

} // namespace

// The confirm default captures this, so its question belongs to this window. The lambda runs only
// when something is asked, not during construction.
MainWindow::MainWindow(Operations& operations)
    : quit(quitNow), confirm([this](const QString& question, const QString& acceptText) {
          return prompts::confirm(this, question, acceptText);
      }),
      trayAvailable(&QSystemTrayIcon::isSystemTrayAvailable), m_operations(operations)
{
    setWindowTitle(QStringLiteral("%1 %2").arg(QString::fromUtf8(kTitle), QString::fromLatin1(kVersion)));
    // A tool window stays out of the taskbar: the tray icon brings it back. Without a tray
    // host it is an ordinary window, so the taskbar can.
    const Qt::WindowType kind = QSystemTrayIcon::isSystemTrayAvailable() ? Qt::Tool : Qt::Window;
    // CustomizeWindowHint switches off the default decorations, so the title and the close button
    // have to be asked for by name. No minimise or maximise button is requested.
    setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The controls sit at absolute coordinates chosen for this size, and EmergencyBanner sets its
    // own width to the same 889. A change here has to be carried to both.
    setFixedSize(889, 551);
    // The menus come before the tray: buildMenus creates m_trayMenu, which buildTray hands to the
    // icon.
    buildMenus();
    buildControls();
    buildTray();
}

QString MainWindow::trayTip()
{
    return QString::fromUtf8(kTitle) + QStringLiteral("(版本 ") + QString::fromLatin1(kVersion) + ')';
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    file->addAction(QStringLiteral("点歌"), this, &MainWindow::requestSong);
    QAction* quitItem = file->addAction(QStringLiteral("退出(&X)"), this, &MainWindow::askToQuit);
    quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    // This window's shortcut only: in the editor Ctrl+X is a cut, never the end of the system.
    quitItem->setShortcutContext(Qt::WindowShortcut);

    QMenu* view = menuBar()->addMenu(QStringLiteral("查看(&V)"));
    view->addAction(QStringLiteral("升旗音乐"), this,
                    [this] { m_operations.playFlagMusic(Caller::desktop()); });
    view->addAction(QStringLiteral("天气预报播报"), this,
                    [this] { m_operations.announceWeather(Caller::desktop()); });
    view->addAction(QStringLiteral("天气预报更新"), this,
                    [this] { m_operations.fetchWeather(Caller::desktop()); });
    view->addSeparator();
    view->addAction(QStringLiteral("今日打铃记录"), this, &MainWindow::openRecords);
    view->addSeparator();
    view->addAction(QStringLiteral("紧急广播…"), this, &MainWindow::openEmergency);

    QMenu* system = menuBar()->addMenu(QStringLiteral("系统设置(&S)"));
    system->addAction(QStringLiteral("网络同步时间"), this,
                      [this] { m_operations.syncTime(Caller::desktop()); });
    system->addAction(QStringLiteral("开启作息表运行"), this,
                      [this] { m_operations.setTimetableRunning(true, Caller::desktop()); });
    system->addAction(QStringLiteral("关闭作息表运行"), this,
                      [this] { m_operations.setTimetableRunning(false, Caller::desktop()); });
    system->addMenu(new WeekMenu(m_operations, system));
    system->addAction(QStringLiteral("校历"), this, &MainWindow::openCalendar);
    system->addAction(QStringLiteral("打开程序目录"), this, [this] {
        prompts::openFolder(this, m_operations.folder().path(), QStringLiteral("程序目录"));
    });
    // Added without a slot so that the shortcut can be set first; the connection follows
    // separately.
    QAction* settings = system->addAction(QStringLiteral("系统设置(&S)"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(settings, &QAction::triggered, this, &MainWindow::openSettings);
    system->addAction(QStringLiteral("重启"), this, [this] {
        if (confirm(QStringLiteral("重启期间本机不会打铃，确定重启吗？"), QStringLiteral("重启")))
            m_operations.reboot(Caller::desktop());
    });
    system->addAction(QStringLiteral("关机"), this, [this] {
        if (confirm(QStringLiteral("关机后本机将不再打铃，确定关机吗？"), QStringLiteral("关机")))
            m_operations.powerOff(Caller::desktop());
    });

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(QStringLiteral("资料下载"), this, &MainWindow::openDownload);
    help->addAction(QStringLiteral("帮助"), this, [this] { m_operations.openHelp(); });
    help->addAction(QStringLiteral("关于"), this, &MainWindow::openAbout);

    // The tray icon's context menu: a pop-up, so it carries no title.
    m_trayMenu = new QMenu(this);
    // Ctrl+X is only part of the caption here. Giving this action the shortcut as well could make
    // the key ambiguous with the file menu's item, and Qt triggers neither action of an ambiguous
    // pair.
    m_trayMenu->addAction(QStringLiteral("退出(Ctrl+X)"), this, &MainWindow::askToQuit);
}

// Shared by the file menu and the tray menu, so both ways out ask the same question.
void MainWindow::askToQuit()
{
    if (!confirm(QStringLiteral("退出后本机将不再打铃，确定退出青澄铃声系统吗？"), QStringLiteral("退出")))
        return;
    // Logged before quit, because the default quitNow does not return.
    qCInfo(lcApp) << "quit from the desktop";
    quit();
}

void MainWindow::buildControls()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    // The #central selector keeps the colour to this one widget. A bare background-color would
    // also reach the buttons and labels inside it. The object name set below must match.
    central->setStyleSheet(QStringLiteral("QWidget#central { background-color: #628895; }"));
    central->setObjectName(QStringLiteral("central"));

    m_grid = new TimetableGrid(m_operations, central);

    // Makes a button as a child of central, which owns it. Height is fixed at 30 and width
    // defaults to 90, so a row spaced 100 apart leaves gaps of 10: the button at 230 ends at 320
    // and the next starts at 330.
    auto button = [central](const QString& text, int x, int y, int w = 90) {
        auto* b = new QPushButton(text, central);
        b->setGeometry(x, y, w, 30);
        return b;
    };
    connect(button(QStringLiteral("编辑查看"), 10, 460), &QPushButton::clicked, this,
            &MainWindow::openEditor);
    connect(button(QStringLiteral("音乐列表"), 110, 460), &QPushButton::clicked, this,
            &MainWindow::toggleMusicList);
    connect(button(QStringLiteral("试听"), 230, 400), &QPushButton::clicked, this,
            [this] { m_operations.audition(Caller::desktop()); });
    connect(button(QStringLiteral("电台"), 330, 400), &QPushButton::clicked, this,
            [this] { (void)m_operations.playRadio(Caller::desktop()); });
    connect(button(QStringLiteral("开功放"), 430, 400), &QPushButton::clicked, this,
            [this] { m_operations.switchAmplifier(true, Caller::desktop()); });
    connect(button(QStringLiteral("关功放"), 530, 400), &QPushButton::clicked, this,
            [this] { m_operations.switchAmplifier(false, Caller::desktop()); });

    // Both get central as parent, and no pointer is kept because nothing here calls them again.
    new StatusPanel(m_operations, central);
    new TransportBar(m_operations, central);
    auto* footer = new QLabel(QStringLiteral("青澄铃声系统 — 校园打铃与广播"), central);
    footer->setTextFormat(Qt::PlainText);
    footer->setGeometry(230, 470, 640, 20);
    footer->setStyleSheet(QStringLiteral("color: white;"));
    statusBar()->setSizeGripEnabled(false);
    m_healthLine = new HealthLine(m_operations, statusBar());
    // Over the top of the window while an emergency runs: nothing else matters then.
    m_emergencyBanner = new EmergencyBanner(m_operations, central);
}

void MainWindow::openEmergency()
{
    // The dialog is kept after its first use, so its sound lists may be out of date; refresh runs
    // before each opening to read them again.
    if (!m_emergencyDialog)
        m_emergencyDialog = new EmergencyDialog(m_operations, this);
    m_emergencyDialog->refresh();
    m_emergencyDialog->open();
}

void MainWindow::buildTray()
{
    m_tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_MediaVolume), this);
    setWindowIcon(m_tray->icon());
    m_tray->setToolTip(trayTip());
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is a plain click on the icon. The context menu needs no case here, since Qt
        // opens the one set above by itself.
        if (reason == QSystemTrayIcon::Trigger)
            showMain();
    });
    m_tray->show();
}

void MainWindow::showMain()
{
    // Clears only the minimised bit and keeps the other state flags. show alone would leave a
    // window that closeEvent had minimised as it was.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing never ends the system: the window hides behind the tray icon, or, with no
    // tray host to bring it back from, is minimised.
    event->ignore();
    // Asked at each close, not remembered from construction, so the answer fits the tray at that
    // moment.
    if (trayAvailable())
        hide();
    else
        showMinimized();
}

void MainWindow::toggleMusicList()
{
    // The flag decides, not what is visible: a list that is open but covered by another window is
    // closed by the click, not raised.
    if (!m_musicListOpen) {
        m_musicListOpen = true;
        if (!m_musicList) {
            m_musicList = new MusicListWindow(m_operations, this);
            connect(m_musicList, &MusicListWindow::closed, this, [this] { m_musicListOpen = false; });
        }
        m_musicList->show();
        m_musicList->raise();
    } else if (m_musicList) {
        m_musicList->close(); // its close clears m_musicListOpen
    } else {
        // The flag says open but there is no window; resetting it lets the next click make one.
        m_musicListOpen = false;
    }
}

void MainWindow::requestSong()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("点歌"), QString(), MusicListWindow::kFilter);
    // Cancelling the file dialog gives an empty path, and then nothing is played.
    if (!path.isEmpty())
        m_operations.playChosenFile(path, Caller::desktop());
}

void MainWindow::openEditor()
{
    if (!m_editor) {
        // The signal is connected only when the editor is made. Connecting at each opening would
        // add another connection every time, and one press would then call openCalendar
        // repeatedly.
        auto* editor = new EditorWindow(m_operations, this);
        // One calendar window for the editor's 校历 button and the menu: two would each save
        // their own copy over the other's.
        connect(editor, &EditorWindow::calendarRequested, this, &MainWindow::openCalendar);
        m_editor = editor;
    }
    m_editor->show();
    m_editor->raise();
}

void MainWindow::openCalendar()
{
    if (!m_calendar)
        m_calendar = new CalendarWindow(m_operations, this);
    m_calendar->show();
    m_calendar->raise();
    // Also reached from the editor's button. If the calendar is already showing, raise lifts it
    // but does not give it the keyboard focus.
    m_calendar->activateWindow();
}

void MainWindow::openSettings()
{
    if (!m_settings) {
        auto* window = new SettingsWindow(m_operations, this);
        // The window does not restart anything itself: the callback given to offerRestart just
        // emits restartRequested, and whatever is connected to that signal acts on it.
        connect(window, &SettingsWindow::restartNeeded, this, [this](const QStringList& settings) {
            prompts::offerRestart(this, settings, [this] { emit restartRequested(); });
        });
        m_settings = window;
    }
    m_settings->show();
    m_settings->raise();
}

void MainWindow::openRecords()
{
    if (!m_records)
        m_records = new RecordsWindow(m_operations, this);
    m_records->show();
    m_records->raise();
    m_records->activateWindow();
}

void MainWindow::openAbout()
{
    if (!m_about)
        m_about = new AboutWindow(this);
    m_about->show();
    m_about->raise();
}

void MainWindow::openDownload()
{
    // The address is read from the settings when the window is made, so a kept window goes on with
    // that value. Opening a link goes back through Operations by the callback.
    if (!m_download)
        m_download = new DownloadWindow(
            m_operations.settings().downloadUrl(),
            [this](const QString& url) { m_operations.openDocument(url); }, this);
    m_download->show();
    m_download->raise();
}
