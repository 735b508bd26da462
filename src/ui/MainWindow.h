#pragma once
// The main window: the timetable view, the menus, the buttons that open the other windows
// and the tray icon, over the status panel, the transport bar, the emergency banner and the
// health line, which each follow the engine themselves. It forwards every event to the
// operations; closing it only hides it. UI thread.
#include "ui/EmergencyBanner.h"
#include "ui/MusicListWindow.h"
#include "ui/TimetableGrid.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>

class Operations;
class QMenu;
class QPushButton;
class QSystemTrayIcon;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(Operations& operations);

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
    QPushButton* emergencyEndButton() const { return m_emergencyBanner->endButton(); }
    MusicListWindow* musicListWindow() const { return m_musicList; }
    // Opened with the 音乐列表 button and not closed since.
    bool musicListOpen() const { return m_musicListOpen; }
    const TimetableView& timetableView() const { return m_grid->view(); }
    // A mouse press on view row `row` (0-based): the row's bell becomes "now playing".
    void clickRow(int row) { m_grid->clickRow(row); }

    static constexpr int kInitialViewRows = TimetableGrid::kInitialViewRows;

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

signals:
    // The operator asked to restart the bell system now (立即重启 in the offer after a save
    // of settings that apply only from the next start), so the settings saved take effect;
    // the program ends its event loop, lets go of its lock and ports and starts again.
    void restartRequested();

private:
    void buildMenus();
    void buildControls();
    void buildTray();
    void askToQuit();
    void requestSong();
    void openAbout();
    void openDownload();

    Operations& m_operations;
    TimetableGrid* m_grid = nullptr;
    class HealthLine* m_healthLine = nullptr;
    EmergencyBanner* m_emergencyBanner = nullptr;
    class EmergencyDialog* m_emergencyDialog = nullptr;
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
