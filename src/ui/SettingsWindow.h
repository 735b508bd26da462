#pragma once
// The settings window: shows the values in force, and "保存" writes every key of
// Set.ini in a fixed order, puts each into force at once, refreshes the weather and closes.
// Three are read only when the system starts (音频设备, 网页允许, 网页主机名: the players and
// the web console are made with them), marked "（重启后生效）"; a save that changes one of
// them says so (restartNeeded), and the main window offers the restart.
// A music length outside 1..86400 s, a web console address range that is none or a host name
// that is none is refused before anything is written. The window closes once Set.ini holds
// the values (written off the UI thread); one that cannot be written is reported in the
// window, which then stays open (the values stay in force and are written when it can be).
// "开机运行" switches the automatic start the moment it is clicked. UI thread.
#include "model/Settings.h"

#include <QWidget>

class Operations;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsWindow(Operations& operations, QWidget* parent = nullptr);

    void save(); // "保存"

    // The controls, each named by the setting it edits; public for the tests.
    QComboBox* comPortCombo = nullptr;       // COM
    QLineEdit* titleEdit = nullptr;          // 标题
    QComboBox* stationCombo = nullptr;       // 电台
    QLineEdit* musicSecondsEdit = nullptr;   // 音乐时长
    QLineEdit* weatherCityEdit = nullptr;    // 天气预报城市
    QComboBox* cityHomophoneCombo = nullptr; // 城市同音
    QCheckBox* syncCheck = nullptr;          // 是否校时
    QLineEdit* syncHourEdit = nullptr;       // 校时 hour
    QLineEdit* syncMinuteEdit = nullptr;     // 校时 minute
    QCheckBox* shutdownCheck = nullptr;      // 是否关机
    QLineEdit* shutdownHourEdit = nullptr;   // 关机 hour
    QLineEdit* shutdownMinuteEdit = nullptr; // 关机 minute
    QCheckBox* autostartCheck = nullptr;     // 开机运行
    QComboBox* serialDevice = nullptr;
    QLineEdit* audioDevice = nullptr;
    QLineEdit* webPassword = nullptr;  // 网页控制台密码: empty leaves it as it is
    QLineEdit* webAllow = nullptr;     // 网页允许: address ranges, as 远程允许
    QLineEdit* webHostNames = nullptr; // 网页主机名: comma separated
    QLabel* problem = nullptr;         // why the last 保存 did not go through; hidden when it did

    static constexpr int kMaxMusicSeconds = Settings::kMaxMusicSeconds;

    // The spinners' arrows: step the box, wrapping at `max`.
    static void increment(QLineEdit* box, int max);
    static void decrement(QLineEdit* box, int max);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The web console's new password was stored (true) or could not be (false).
    void webPasswordStored(bool stored);
    // A save went through and changed settings that apply only from the next start: their
    // captions, in the window's order.
    void restartNeeded(const QStringList& settings);

private:
    void load();
    void storeWebPassword(const QByteArray& password);
    // Why the window's values cannot be saved, or an empty text.
    QString refusal() const;
    // The captions of the start-only settings whose value in the window differs both from
    // the one stored and from the one the running system started with.
    QStringList startOnlyChanges() const;

    Operations& m_operations;
    int m_saves = 0; // the number of the latest 保存
};
