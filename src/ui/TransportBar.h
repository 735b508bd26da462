#pragma once
// The player's controls under the now-playing line: the progress bar and its time,
// 播放/暂停, 停止, 上一首, 下一首, 静音 and the volume. The buttons shown and enabled follow what
// the player plays and how; a press asks the operations as the desktop. UI thread.
#include "engine/Player.h"

#include <QWidget>

class Operations;
class QLabel;
class QScrollBar;
class QToolButton;

class TransportBar : public QWidget
{
    Q_OBJECT
public:
    TransportBar(Operations& operations, QWidget* parent);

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

private:
    void build();
    void connectButtons();
    void followPlayer();
    void showProgress();
    void showTransport();

    Operations& m_operations;
    QLabel* m_progressText = nullptr;
    QToolButton* m_play = nullptr;
    QToolButton* m_pause = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_mute = nullptr;
    QToolButton* m_unmute = nullptr;
    QScrollBar* m_progress = nullptr;
    QScrollBar* m_volumeBar = nullptr;
};
