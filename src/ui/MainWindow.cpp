#include "MainWindow.h"

#include "TimetableTableModel.h"

#include "AboutWindow.h"
#include "Version.h"
#include "engine/AmplifierSwitch.h"
#include "engine/Emergency.h"
#include "engine/Health.h"
#include "engine/Operations.h"
#include "engine/Player.h"
#include "engine/Schedule.h"
#include "engine/SecondClock.h"
#include "engine/WeatherReport.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "model/Timetable.h"
#include "model/Vocabulary.h"
#include "platform/Log.h"
#include "platform/TimeText.h"
#include "ui/CalendarWindow.h"
#include "ui/EditorWindow.h"
#include "ui/EmergencyDialog.h"
#include "ui/MusicListWindow.h"
#include "ui/Prompts.h"
#include "ui/RecordsWindow.h"
#include "ui/SettingsWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolButton>
#include <unistd.h>

namespace {

const char* const kTitle = "青澄铃声系统";
// The 作息表运行 light on a 放假 day: running, but nothing rings today.
constexpr int kHolidayOrange = 42495; // red 255, green 165, blue 0

[[noreturn]] void quitNow()
{
    // Ends at once, like the original: no unload or close handling runs.
    fflush(stderr);
    _exit(0);
}

// Restyles an indicator only when its colour changes: a style sheet set re-polishes the
// widget, and the window renders five times a second while music plays.
void paint(QFrame* box, int value)
{
    const QVariant shown = box->property("colour");
    if (shown.isValid() && shown.toInt() == value)
        return;
    box->setProperty("colour", value);
    box->setStyleSheet(
        QStringLiteral("background-color: %1; border: 1px solid gray;").arg(toQColor(value).name()));
}

void apply(QToolButton* button, const MainWindow::ButtonState& state)
{
    button->setVisible(state.visible);
    button->setEnabled(state.enabled);
}

} // namespace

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
    setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(889, 551);
    m_view.reset(kInitialViewRows);
    showTimetable();
    buildMenus();
    buildControls();
    buildTray();
    followEngine();
}

MainWindow::TransportButtons MainWindow::transportButtons(PlaybackKind kind, Player::Transport transport)
{
    using T = Player::Transport;
    const bool list = kind == PlaybackKind::Music;
    // A live stream has no transport of its own: it shows like a stopped player.
    const T shown = kind == PlaybackKind::Radio && transport != T::Idle ? T::Stopped : transport;
    switch (shown) {
    case T::Idle:
        return {{true, false}, {true, false}, {true, false}, {true, false}};
    case T::Playing:
        return {{false, true}, {true, true}, {true, list}, {true, list}};
    case T::Paused:
        return {{true, true}, {false, true}, {true, list}, {true, list}};
    case T::Stopped:
        break;
    }
    return {{true, false}, {false, false}, {true, false}, {true, false}};
}

void MainWindow::followEngine()
{
    const Operations& e = m_operations;
    // Each control follows the signal of what it shows, so only what changed is redrawn.
    connect(&e.seconds(), &SecondClock::second, this,
            [this](const QDateTime& second) { m_clock->setText(clockText(second)); });
    connect(&e.settings(), &Settings::changed, this,
            [this] { m_title->setText(m_operations.settings().title()); });
    m_title->setText(e.settings().title());
    connect(&e.timetable(), &Timetable::weekdayChanged, this, &MainWindow::showWeekday);
    connect(&e.timetable(), &Timetable::weekdayChanged, this, &MainWindow::showTimetableLight);
    showWeekday();
    connect(&e.weather(), &WeatherReport::forecastChanged, m_forecast, &QLabel::setText);
    connect(&e.player(), &Player::nowPlayingChanged, m_nowPlaying, &QLabel::setText);
    m_nowPlaying->setText(e.player().nowPlaying());
    connect(&e.player(), &Player::progressChanged, this, &MainWindow::showProgress);
    showProgress();
    connect(&e.player(), &Player::controlsChanged, this, &MainWindow::showTransport);
    showTransport();
    connect(&e.player(), &Player::mutedChanged, this, [this](bool muted) {
        m_mute->setVisible(!muted);
        m_unmute->setVisible(muted);
    });
    m_unmute->hide();
    connect(&e.player(), &Player::volumeChanged, this, [this](int volume) {
        const QSignalBlocker block(m_volumeBar);
        m_volumeBar->setValue(volume);
    });
    m_volumeBar->setValue(e.player().volume());
    connect(&e.schedule(), &Schedule::runningChanged, this, &MainWindow::showTimetableLight);
    showTimetableLight();
    connect(&e.health(), &Health::changed, this, &MainWindow::showHealth);
    showHealth();
    connect(&e.emergency(), &Emergency::changed, this, &MainWindow::showEmergency);
    showEmergency();
    connect(&e.amplifier(), &AmplifierSwitch::switched, this,
            [this](bool on) { paint(m_amplifierLight, on ? colour::green : colour::black); });
    paint(m_amplifierLight, colour::darkBlue);

    connect(&e.timetable(), &Timetable::changed, this, &MainWindow::showTimetable);
    connect(&e.schedule(), &Schedule::rowFired, this, [this](int row) {
        m_grid->scrollTo(m_grid->model()->index(row, 0), QAbstractItemView::PositionAtTop);
        markRow(row, colour::red);
    });
}

void MainWindow::showWeekday()
{
    const Timetable& timetable = m_operations.timetable();
    const std::optional<CalendarDay> day = timetable.calendarDay();
    m_weekday->setText(vocabulary::dayText(timetable.weekday(), day));
    // A day without bells must not pass unnoticed: white bold on red.
    m_weekday->setStyleSheet(
        day && day->arrangement.isHoliday()
            ? QStringLiteral("color: white; background-color: #c00000; font-weight: bold; padding: 0 4px;")
            : QStringLiteral("color: white;"));
    // The operator's choice is checked, whichever menu, command or page made it.
    for (std::size_t i = 0; i < m_weekItems.size(); ++i)
        m_weekItems[i]->setChecked(timetable.isWeekdayOverridden() &&
                                   timetable.weekday() == static_cast<Weekday>(i));
}

void MainWindow::showTimetableLight()
{
    const std::optional<CalendarDay> day = m_operations.timetable().calendarDay();
    if (!m_operations.schedule().isRunning()) {
        paint(m_timetableLight, colour::black);
        m_timetableLight->setToolTip(QStringLiteral("作息表已关闭"));
    } else if (day && day->arrangement.isHoliday()) {
        paint(m_timetableLight, kHolidayOrange);
        m_timetableLight->setToolTip(QStringLiteral("今天放假，作息表不打铃"));
    } else {
        paint(m_timetableLight, colour::green);
        m_timetableLight->setToolTip(QStringLiteral("作息表运行中"));
    }
}

void MainWindow::showProgress()
{
    const Player& player = m_operations.player();
    m_progressText->setText(player.progressText());
    const QSignalBlocker block(m_progress);
    m_progress->setRange(0, std::max(0, player.lengthSeconds()));
    m_progress->setValue(player.positionSeconds());
}

void MainWindow::showTransport()
{
    const TransportButtons b =
        transportButtons(m_operations.player().kind(), m_operations.player().transport());
    apply(m_play, b.play);
    apply(m_pause, b.pause);
    apply(m_previous, b.previous);
    apply(m_next, b.next);
}

void MainWindow::showTimetable()
{
    // The view keeps its length (it grows with a longer timetable, never shrinks).
    const Timetable& timetable = m_operations.timetable();
    m_view.clearCells();
    m_view.ensureRows(timetable.size());
    for (int i = 0; i < timetable.size(); ++i)
        m_view.setCells(i, timetable.at(i).action, longTimeText(timetable.at(i).time));
}

void MainWindow::markRow(int row, int colour)
{
    for (int r = 0; r < m_view.rowCount(); ++r)
        m_view.setColour(r, colour::gridBackground);
    m_view.setColour(row, colour);
}

void MainWindow::clickRow(int row)
{
    if (row < 0 || row >= m_view.rowCount())
        return;
    m_operations.setNowPlaying(m_view.row(row).action);
    markRow(row, colour::green);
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
    QMenu* week = system->addMenu(QStringLiteral("临时切换星期"));
    // Menu order Monday .. Sunday.
    for (const Weekday day : {Weekday::Monday, Weekday::Tuesday, Weekday::Wednesday, Weekday::Thursday,
                              Weekday::Friday, Weekday::Saturday, Weekday::Sunday}) {
        QAction* a = week->addAction(QStringLiteral("星期") + weekdays::character(day));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this,
                [this, day] { m_operations.chooseWeekdayFromMenu(day, Caller::desktop()); });
        m_weekItems[static_cast<std::size_t>(weekdays::index(day))] = a;
    }
    system->addAction(QStringLiteral("校历"), this, &MainWindow::openCalendar);
    system->addAction(QStringLiteral("打开程序目录"), this, [this] {
        prompts::openFolder(this, m_operations.folder().path(), QStringLiteral("程序目录"));
    });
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
    m_trayMenu->addAction(QStringLiteral("退出(Ctrl+X)"), this, &MainWindow::askToQuit);
}

void MainWindow::askToQuit()
{
    if (!confirm(QStringLiteral("退出后本机将不再打铃，确定退出青澄铃声系统吗？"), QStringLiteral("退出")))
        return;
    qCInfo(lcApp) << "quit from the desktop";
    quit();
}

void MainWindow::buildControls()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    central->setStyleSheet(QStringLiteral("QWidget#central { background-color: #628895; }"));
    central->setObjectName(QStringLiteral("central"));

    m_grid = new QTableView(central);
    m_grid->setModel(new TimetableTableModel(m_view, this));
    m_grid->setGeometry(10, 10, 200, 440);
    m_grid->verticalHeader()->hide();
    m_grid->setColumnWidth(0, 100);
    m_grid->setColumnWidth(1, 80);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setStyleSheet(QStringLiteral("QTableView { background-color: %1; color: white; }")
                              .arg(toQColor(colour::gridBackground).name()));
    m_grid->viewport()->installEventFilter(this);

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

    auto label = [central](const QString& text, int x, int y, int w, int h) {
        auto* l = new QLabel(text, central);
        // Titles, notes, forecasts and stream titles come from files and the network: shown
        // as written, never as markup.
        l->setTextFormat(Qt::PlainText);
        l->setGeometry(x, y, w, h);
        l->setStyleSheet(QStringLiteral("color: white;"));
        return l;
    };
    m_title = label({}, 230, 10, 640, 50);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 28px; font-weight: bold;"));
    m_clock = label({}, 230, 70, 400, 24);
    m_weekday = label({}, 640, 64, 230, 36);
    m_weekday->setWordWrap(true);
    m_forecast = label({}, 230, 100, 640, 120);
    m_forecast->setWordWrap(true);
    m_forecast->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label(QStringLiteral("作息表运行"), 230, 230, 80, 20);
    m_timetableLight = new QFrame(central);
    m_timetableLight->setObjectName(QStringLiteral("timetableLight"));
    m_timetableLight->setGeometry(310, 232, 16, 16);
    label(QStringLiteral("功放电源"), 350, 230, 80, 20);
    m_amplifierLight = new QFrame(central);
    m_amplifierLight->setObjectName(QStringLiteral("amplifierLight"));
    m_amplifierLight->setGeometry(420, 232, 16, 16);

    m_nowPlaying = label({}, 230, 270, 640, 24);
    m_progress = new QScrollBar(Qt::Horizontal, central);
    m_progress->setGeometry(230, 300, 520, 18);
    m_progressText = label({}, 760, 300, 110, 18);

    auto tool = [central, this](QStyle::StandardPixmap icon, int x, const QString& tip) {
        auto* b = new QToolButton(central);
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(tip);
        b->setGeometry(x, 330, 40, 40);
        return b;
    };
    m_play = tool(QStyle::SP_MediaPlay, 230, QStringLiteral("播放"));
    m_pause = tool(QStyle::SP_MediaPause, 230, QStringLiteral("暂停"));
    m_stop = tool(QStyle::SP_MediaStop, 280, QStringLiteral("停止"));
    m_previous = tool(QStyle::SP_MediaSkipBackward, 330, QStringLiteral("上一首"));
    m_next = tool(QStyle::SP_MediaSkipForward, 380, QStringLiteral("下一首"));
    m_mute = tool(QStyle::SP_MediaVolume, 440, QStringLiteral("静音"));
    m_unmute = tool(QStyle::SP_MediaVolumeMuted, 440, QStringLiteral("取消静音"));
    m_volumeBar = new QScrollBar(Qt::Horizontal, central);
    m_volumeBar->setGeometry(490, 341, 150, 18);
    m_volumeBar->setRange(0, 100);
    m_volumeBar->setPageStep(10);

    connect(m_play, &QToolButton::clicked, this, [this] { m_operations.resume(Caller::desktop()); });
    connect(m_pause, &QToolButton::clicked, this, [this] { m_operations.pause(Caller::desktop()); });
    connect(m_stop, &QToolButton::clicked, this, [this] { m_operations.stop(Caller::desktop()); });
    connect(m_previous, &QToolButton::clicked, this,
            [this] { m_operations.previousTrack(Caller::desktop()); });
    connect(m_next, &QToolButton::clicked, this, [this] { m_operations.nextTrack(Caller::desktop()); });
    connect(m_mute, &QToolButton::clicked, this, [this] { m_operations.setMuted(true, Caller::desktop()); });
    connect(m_unmute, &QToolButton::clicked, this,
            [this] { m_operations.setMuted(false, Caller::desktop()); });
    connect(m_progress, &QScrollBar::sliderMoved, this, [this](int v) { m_operations.seek(v); });
    connect(m_volumeBar, &QScrollBar::valueChanged, this,
            [this](int v) { m_operations.setVolume(v, Caller::desktop()); });

    label(QStringLiteral("青澄铃声系统 — 校园打铃与广播"), 230, 470, 640, 20);
    statusBar()->setSizeGripEnabled(false);
    // Over the top of the window while an emergency runs: nothing else matters then.
    m_emergencyBanner = new QFrame(central);
    m_emergencyBanner->setStyleSheet(
        QStringLiteral("background-color: #c00000; color: white; font-weight: bold;"));
    m_emergencyBanner->setGeometry(0, 0, 889, 44);
    auto* bannerLayout = new QHBoxLayout(m_emergencyBanner);
    m_emergencyText = new QLabel(m_emergencyBanner);
    m_emergencyEnd = new QPushButton(QStringLiteral("结束紧急广播"), m_emergencyBanner);
    m_emergencyEnd->setStyleSheet(
        QStringLiteral("background-color: white; color: #c00000; padding: 4px 12px;"));
    bannerLayout->addWidget(m_emergencyText, 1);
    bannerLayout->addWidget(m_emergencyEnd);
    connect(m_emergencyEnd, &QPushButton::clicked, this,
            [this] { (void)m_operations.endEmergency(Caller::desktop()); });
    m_healthLine = new QPushButton(this);
    m_healthLine->setFlat(true);
    statusBar()->addWidget(m_healthLine, 1);
    connect(m_healthLine, &QPushButton::clicked, this, &MainWindow::listHealth);
}

void MainWindow::showEmergency()
{
    const std::optional<EmergencyState>& state = m_operations.emergency().state();
    m_emergencyBanner->setVisible(state.has_value());
    if (!state)
        return;
    const QString title = EmergencyState::modeTitle(state->mode);
    m_emergencyText->setText(QStringLiteral("%1进行中：%2（%3 起，%4）")
                                 .arg(title, state->soundText(),
                                      state->since.toString(QStringLiteral("HH:mm:ss")),
                                      vocabulary::caller(state->startedBy)));
    m_emergencyEnd->setText(QStringLiteral("结束") + title);
    m_emergencyBanner->raise();
}

void MainWindow::openEmergency()
{
    if (!m_emergencyDialog)
        m_emergencyDialog = new EmergencyDialog(m_operations, this);
    m_emergencyDialog->refresh();
    m_emergencyDialog->open();
}

void MainWindow::showHealth()
{
    // The worst item, and how many more: one line of the status bar never hides that there
    // are others (on a box without a controller the amplifier would always be first).
    const QVector<Health::Item> notOk = m_operations.health().notOk();
    QString text = QStringLiteral("运行正常");
    QStringList all;
    for (const Health::Item& item : notOk)
        all << QStringLiteral("%1：%2").arg(item.title, item.text);
    if (!notOk.isEmpty())
        text = QStringLiteral("⚠ ") + all.first();
    if (notOk.size() > 1)
        text += QStringLiteral("　另有 %1 项").arg(notOk.size() - 1);
    m_healthLine->setText(text);
    m_healthLine->setToolTip(all.join('\n'));
    m_healthLine->setStyleSheet(notOk.isEmpty() ? QString()
                                : notOk.first().level == Health::Level::Problem
                                    ? QStringLiteral("color: #c00000;")
                                    : QStringLiteral("color: #a06000;"));
}

void MainWindow::listHealth()
{
    QStringList lines;
    for (const Health::Item& item : m_operations.health().items()) {
        const QString mark = item.level == Health::Level::Ok        ? QStringLiteral("✓")
                             : item.level == Health::Level::Warning ? QStringLiteral("⚠")
                                                                    : QStringLiteral("✗");
        lines << QStringLiteral("%1 %2：%3").arg(mark, item.title, item.text);
    }
    // Opened, not run: the bells go on while it shows.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("运行状态"), lines.join('\n'),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::buildTray()
{
    m_tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_MediaVolume), this);
    setWindowIcon(m_tray->icon());
    m_tray->setToolTip(trayTip());
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            showMain();
    });
    m_tray->show();
}

void MainWindow::showMain()
{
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
    if (trayAvailable())
        hide();
    else
        showMinimized();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_grid->indexAt(mouse->position().toPoint());
        if (index.isValid())
            clickRow(index.row());
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::toggleMusicList()
{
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
        m_musicListOpen = false;
    }
}

void MainWindow::requestSong()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("点歌"), QString(), MusicListWindow::kFilter);
    if (!path.isEmpty())
        m_operations.playChosenFile(path, Caller::desktop());
}

void MainWindow::openEditor()
{
    if (!m_editor) {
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
    m_calendar->activateWindow();
}

void MainWindow::openSettings()
{
    if (!m_settings) {
        auto* window = new SettingsWindow(m_operations, this);
        connect(window, &SettingsWindow::restartNeeded, this, &MainWindow::offerRestart);
        m_settings = window;
    }
    m_settings->show();
    m_settings->raise();
}

void MainWindow::offerRestart(const QStringList& settings)
{
    // Opened, not run: the bells go on while it asks.
    auto* box = new QMessageBox(QMessageBox::Question, prompts::title(),
                                QStringLiteral("以下设置重启后生效：%1。\n现在重启吗？重启需要几秒钟。")
                                    .arg(settings.join(QStringLiteral("、"))),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("restartOffer"));
    QPushButton* now = box->addButton(QStringLiteral("立即重启"), QMessageBox::AcceptRole);
    box->setDefaultButton(box->addButton(QStringLiteral("稍后"), QMessageBox::RejectRole));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, now, settings] {
        if (box->clickedButton() != now)
            return;
        qCInfo(lcApp).noquote() << "restart asked from the desktop, for"
                                << settings.join(QStringLiteral("、"));
        emit restartRequested();
    });
    box->open();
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
    if (!m_download)
        m_download = new DownloadWindow(
            m_operations.settings().downloadUrl(),
            [this](const QString& url) { m_operations.openDocument(url); }, this);
    m_download->show();
    m_download->raise();
}
