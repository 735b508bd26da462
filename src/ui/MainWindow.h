#pragma once
// The main window: the timetable view, the player and amplifier controls, the labels,
// the menus and the tray icon. It forwards every event to the engine and derives what it
// shows (labels, lights, transport buttons, the timetable view and its colours) from the
// signals of the models and the engine; closing it only hides it. UI thread.
#include "engine/Player.h"
#include "model/SchoolCalendar.h"
#include "model/Weekday.h"
#include "ui/MusicListWindow.h"
#include "ui/TimetableView.h"

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>

class Operations;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QScrollBar;
class QSystemTrayIcon;
class QTableView;
class QToolButton;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(Operations& operations);

    struct ButtonState
    {
        bool visible = true;
        bool enabled = false;
        bool operator==(const ButtonState&) const = default;
    };
    struct TransportButtons
    {
        ButtonState play, pause, previous, next;
        bool operator==(const TransportButtons&) const = default;
    };
    // What the transport buttons show for what the player plays and how.
    static TransportButtons transportButtons(PlaybackKind kind, Player::Transport transport);

    static QString trayTip();
    // Shows, raises and focuses the window (left release on the tray icon).
    void showMain();
    // The 音乐列表 button: opens the music list window, or closes it when it is open.
    void toggleMusicList();
    // 编辑查看 and the settings item: open the window, or raise it when it is open.
    void openEditor();
    void openCalendar();
    void openSettings();
    // 今日打铃记录: opens the records window, or raises it when it is open.
    void openRecords();
    // 紧急广播…: the dialog that starts an emergency broadcast or a drill.
    void openEmergency();
    // The red banner with its end button, shown while an emergency broadcast or drill runs.
    QWidget* emergencyBanner() const { return m_emergencyBanner; }
    QPushButton* emergencyEndButton() const { return m_emergencyEnd; }
    MusicListWindow* musicListWindow() const { return m_musicList; }
    // Opened with the 音乐列表 button and not closed since.
    bool musicListOpen() const { return m_musicListOpen; }
    const TimetableView& timetableView() const { return m_view; }
    // A mouse press on view row `row` (0-based): the row's bell becomes "now playing".
    void clickRow(int row);

    static constexpr int kInitialViewRows = 27;

    // Ends the whole system (menu 退出, its Ctrl+X while this window is active, the tray
    // menu, each once the operator agreed); replaceable so tests can see it without ending.
    std::function<void()> quit;
    // Asks before 退出, 关机 and 重启: whether the operator answered `question` with the
    // button `acceptText`. A message box by default; tests answer it.
    std::function<bool(const QString& question, const QString& acceptText)> confirm;
    // Whether a tray host shows our icon; without one, closing minimises instead of hiding,
    // so the window can still be found.
    std::function<bool()> trayAvailable;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // After a save of settings that apply only from the next start (their captions): asks
    // "以下设置重启后生效：… 现在重启吗？" in a message opened beside this window (立即重启 /
    // 稍后); 立即重启 emits restartRequested.
    void offerRestart(const QStringList& settings);

signals:
    // The operator asked to restart the bell system now, so the settings saved take effect;
    // the program ends its event loop, lets go of its lock and ports and starts again.
    void restartRequested();

private:
    void showHealth();
    void showEmergency();
    void listHealth();
    void buildMenus();
    void buildControls();
    void buildTray();
    void followEngine();
    void showWeekday();
    // The 作息表运行 light: black while stopped, orange on a 放假 day, else green.
    void showTimetableLight();
    void askToQuit();
    void showProgress();
    void showTransport();
    void showTimetable();
    // Colours `row` and every other row back to the background.
    void markRow(int row, int colour);
    void requestSong();
    void openAbout();
    void openDownload();

    Operations& m_operations;
    TimetableView m_view;
    QTableView* m_grid = nullptr;
    QLabel* m_clock = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_weekday = nullptr;
    QLabel* m_forecast = nullptr;
    QLabel* m_nowPlaying = nullptr;
    QLabel* m_progressText = nullptr;
    QFrame* m_timetableLight = nullptr;
    QFrame* m_amplifierLight = nullptr;
    QToolButton* m_play = nullptr;
    QToolButton* m_pause = nullptr;
    QToolButton* m_stop = nullptr;
    // The status bar's health line: the first problem (or that all is well); a click lists
    // every item.
    QPushButton* m_healthLine = nullptr;
    QWidget* m_emergencyBanner = nullptr;
    QLabel* m_emergencyText = nullptr;
    QPushButton* m_emergencyEnd = nullptr;
    class EmergencyDialog* m_emergencyDialog = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_mute = nullptr;
    QToolButton* m_unmute = nullptr;
    QScrollBar* m_progress = nullptr;
    QScrollBar* m_volumeBar = nullptr;
    std::array<QAction*, weekdays::kCount> m_weekItems{}; // by weekdays::index
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    QPointer<MusicListWindow> m_musicList;
    bool m_musicListOpen = false;
    QPointer<QWidget> m_editor;
    QPointer<QWidget> m_calendar;
    QPointer<QWidget> m_settings;
    QPointer<QWidget> m_records;
    QPointer<QWidget> m_about;
    QPointer<QWidget> m_download;
};
