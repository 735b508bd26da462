/*
 * Turns clicks and slider moves into Operations calls made as the desktop caller, seeking apart,
 * and draws the bar from the Player's signals. A click does not change the buttons itself: they
 * follow once the player reports its new state. Because the sliders both show and set values,
 * updates coming from the player are made with their signals blocked. transportButtons decides the
 * button states from the kind and transport alone.
 */
#include "TransportBar.h"

#include "engine/Operations.h"

#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

namespace {

void apply(QToolButton* button, const TransportBar::ButtonState& state)
{
    button->setVisible(state.visible);
    button->setEnabled(state.enabled);
}

} // namespace

TransportBar::TransportBar(Operations& operations, QWidget* parent)
    : QWidget(parent), m_operations(operations)
{
    // The bar's own coordinates start at the window's (230, 300).
    setGeometry(230, 300, 640, 70);
    // The order matters: the connections need the widgets that build creates.
    build();
    connectButtons();
    followPlayer();
}

TransportBar::TransportButtons TransportBar::transportButtons(PlaybackKind kind, Player::Transport transport)
{
    using T = Player::Transport;
    // Only music has tracks to skip between, so previous and next are enabled for that kind alone.
    const bool list = kind == PlaybackKind::Music;
    // A live stream has no transport of its own: it shows like a stopped player.
    const T shown = kind == PlaybackKind::Radio && transport != T::Idle ? T::Stopped : transport;
    // Each pair is visible, then enabled, in the order play, pause, previous, next. Playing music
    // hides play and enables the other three; a playing radio is taken as Stopped, with play shown
    // disabled and pause hidden. An idle radio stays Idle.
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

void TransportBar::build()
{
    m_progress = new QScrollBar(Qt::Horizontal, this);
    m_progress->setGeometry(0, 0, 520, 18);
    m_progressText = new QLabel(this);
    m_progressText->setTextFormat(Qt::PlainText);
    m_progressText->setGeometry(530, 0, 110, 18);
    m_progressText->setStyleSheet(QStringLiteral("color: white;"));

    auto tool = [this](QStyle::StandardPixmap icon, int x, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(tip);
        b->setGeometry(x, 30, 40, 40);
        return b;
    };
    m_play = tool(QStyle::SP_MediaPlay, 0, QStringLiteral("播放"));
    // Shares its place with play; showTransport hides one of them while the player is playing or
    // paused.
    m_pause = tool(QStyle::SP_MediaPause, 0, QStringLiteral("暂停"));
    m_stop = tool(QStyle::SP_MediaStop, 50, QStringLiteral("停止"));
    m_previous = tool(QStyle::SP_MediaSkipBackward, 100, QStringLiteral("上一首"));
    m_next = tool(QStyle::SP_MediaSkipForward, 150, QStringLiteral("下一首"));
    m_mute = tool(QStyle::SP_MediaVolume, 210, QStringLiteral("静音"));
    // Lies on the same spot as the mute button, so the two must be shown in turn.
    m_unmute = tool(QStyle::SP_MediaVolumeMuted, 210, QStringLiteral("取消静音"));
    m_volumeBar = new QScrollBar(Qt::Horizontal, this);
    m_volumeBar->setGeometry(260, 41, 150, 18);
    m_volumeBar->setRange(0, 100);
    m_volumeBar->setPageStep(10);
}

void TransportBar::connectButtons()
{
    connect(m_play, &QToolButton::clicked, this, [this] { m_operations.resume(Caller::desktop()); });
    connect(m_pause, &QToolButton::clicked, this, [this] { m_operations.pause(Caller::desktop()); });
    connect(m_stop, &QToolButton::clicked, this, [this] { m_operations.stop(Caller::desktop()); });
    connect(m_previous, &QToolButton::clicked, this,
            [this] { m_operations.previousTrack(Caller::desktop()); });
    connect(m_next, &QToolButton::clicked, this, [this] { m_operations.nextTrack(Caller::desktop()); });
    connect(m_mute, &QToolButton::clicked, this, [this] { m_operations.setMuted(true, Caller::desktop()); });
    connect(m_unmute, &QToolButton::clicked, this,
            [this] { m_operations.setMuted(false, Caller::desktop()); });
    // sliderMoved reports the user's dragging. The value is in seconds, because showProgress sets
    // the range to the track's length.
    connect(m_progress, &QScrollBar::sliderMoved, this, [this](int v) { m_operations.seek(v); });
    // valueChanged covers dragging, arrows and groove clicks, but setValue from code raises it as
    // well, hence the blocker in followPlayer.
    connect(m_volumeBar, &QScrollBar::valueChanged, this,
            [this](int v) { m_operations.setVolume(v, Caller::desktop()); });
}

void TransportBar::followPlayer()
{
    const Player& player = m_operations.player();
    connect(&player, &Player::progressChanged, this, &TransportBar::showProgress);
    showProgress();
    connect(&player, &Player::controlsChanged, this, &TransportBar::showTransport);
    showTransport();
    connect(&player, &Player::mutedChanged, this, [this](bool muted) {
        m_mute->setVisible(!muted);
        m_unmute->setVisible(muted);
    });
    m_unmute->hide();
    connect(&player, &Player::volumeChanged, this, [this](int volume) {
        // Without this, a volume changed elsewhere would come back through valueChanged as a new
        // desktop request.
        const QSignalBlocker block(m_volumeBar);
        m_volumeBar->setValue(volume);
    });
    m_volumeBar->setValue(player.volume());
}

void TransportBar::showProgress()
{
    const Player& player = m_operations.player();
    m_progressText->setText(player.progressText());
    // Keeps an update during a drag from being sent back to the player as a seek.
    const QSignalBlocker block(m_progress);
    // A negative length becomes the empty range 0..0. The range is set before the value because
    // setValue clamps to it: going from a 180 s track to position 200 of a 240 s one would
    // otherwise stop at 180.
    m_progress->setRange(0, std::max(0, player.lengthSeconds()));
    m_progress->setValue(player.positionSeconds());
}

void TransportBar::showTransport()
{
    // The kind and the transport are read together from the player, so controlsChanged needs to
    // carry neither. Stop is not among these buttons and keeps its state.
    const TransportButtons b =
        transportButtons(m_operations.player().kind(), m_operations.player().transport());
    apply(m_play, b.play);
    apply(m_pause, b.pause);
    apply(m_previous, b.previous);
    apply(m_next, b.next);
}
