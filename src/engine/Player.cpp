#include "Player.h"

#include "model/State.h"
#include "platform/Delay.h"
#include "platform/Log.h"
#include "platform/MediaPlayer.h"
#include "platform/SpeechVoice.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <cmath>

namespace {

bool fileExists(const QString& path)
{
    return QFileInfo(path).isFile();
}

int wholeSeconds(double seconds)
{
    return static_cast<int>(std::lround(seconds));
}

} // namespace

Player::Player(State& state, MediaPlayer& mplayer1, MediaPlayer& luyinplayer, SpeechVoice& voice,
               QObject* parent)
    : QObject(parent), m_state(state), m_mplayer1(mplayer1), m_luyinplayer(luyinplayer), m_voice(voice)
{
    m_timer3.setTimerType(Qt::PreciseTimer);
    connect(&m_timer3, &QTimer::timeout, this, &Player::tick);
    connect(&m_mplayer1, &MediaPlayer::currentItemChanged, this, [this] {
        m_state.nowPlaying = m_mplayer1.title();
        m_state.notify();
    });
}

void Player::showSingleFileControls()
{
    m_state.pauseButton = {true, true};
    m_state.playButton = {false, true};
    m_state.previousButton.enabled = false;
    m_state.nextButton.enabled = false;
    m_state.notify();
}

void Player::showMusicListControls()
{
    m_state.pauseButton = {true, true};
    m_state.playButton = {false, true};
    m_state.previousButton.enabled = true;
    m_state.nextButton.enabled = true;
    m_state.notify();
}

void Player::afterStop()
{
    m_state.pauseButton = {false, false};
    m_state.playButton = {true, false};
    m_state.previousButton.enabled = false;
    m_state.nextButton.enabled = false;
}

void Player::playFile(const QString& path)
{
    qCInfo(lcAudio) << "play" << path;
    m_mplayer1.setUrl(path);
    m_state.playbackKind = QStringLiteral("铃声");
    showSingleFileControls();
    if (!fileExists(path)) {
        qCWarning(lcAudio) << "bell file missing:" << path;
        return;
    }
    m_mplayer1.play();
    Delay(kDurationWait);
    m_state.progressMax = wholeSeconds(m_mplayer1.duration());
    setTimerInterval(m_timer3, kTickInterval);
    m_state.notify();
}

void Player::playMusicList()
{
    if (m_state.playlist.files().isEmpty())
        return;
    m_state.playbackKind = QStringLiteral("音乐");
    showMusicListControls();
    if (m_state.playlist.current() > m_state.playlist.files().size() - 1 || m_state.playlist.current() < 0)
        m_state.playlist.setCurrent(0);
    const QString path = m_state.playlist.files().at(m_state.playlist.current());
    m_mplayer1.setUrl(path);
    if (fileExists(path)) {
        qCInfo(lcAudio) << "play music" << m_state.playlist.current() << path;
        m_mplayer1.play();
    } else {
        qCWarning(lcAudio) << "music file missing, skipped:" << path;
    }
    setTimerInterval(m_timer3, kTickInterval);
    Delay(kDurationWait);
    m_state.progressMax = wholeSeconds(m_mplayer1.duration());
    m_state.notify();
}

void Player::stopAll()
{
    m_luyinplayer.stop();
    m_mplayer1.stop();
    afterStop();
    m_state.playbackKind.clear();
    m_state.progressText = QStringLiteral("00:00/00:00");
    m_voice.speak(QString(), SpeechVoice::kPurgeBeforeSpeak);
    setTimerInterval(m_timer3, 0);
    m_state.notify();
}

void Player::pause()
{
    m_mplayer1.pause();
    m_state.pauseButton.visible = false;
    m_state.playButton.visible = true;
    m_state.notify();
}

void Player::resume()
{
    m_mplayer1.play();
    m_state.pauseButton.visible = true;
    m_state.playButton.visible = false;
    m_state.notify();
}

void Player::markTrack()
{
    if (!m_state.playlist.files().isEmpty())
        emit selectOnly(m_state.playlist.current());
}

void Player::advance(int step)
{
    const int last = static_cast<int>(m_state.playlist.files().size()) - 1;
    if (step > 0)
        m_state.playlist.setCurrent(m_state.playlist.current() < last ? m_state.playlist.current() + 1 : 0);
    else
        m_state.playlist.setCurrent(m_state.playlist.current() > 0 ? m_state.playlist.current() - 1 : last);
    markTrack();
    playMusicList();
}

void Player::nextTrack()
{
    if (m_state.playlist.files().isEmpty())
        return;
    advance(+1);
}

void Player::previousTrack()
{
    if (m_state.playlist.files().isEmpty())
        return;
    advance(-1);
}

void Player::tick()
{
    // A tick that fires while an earlier one still waits inside playMusicList is skipped: otherwise
    // a list of missing files would nest one wait inside the next without end.
    if (m_inTick)
        return;
    const QScopedValueRollback<bool> busy(m_inTick, true);
    m_state.progressValue = wholeSeconds(m_mplayer1.currentPosition());
    m_state.progressText = m_mplayer1.currentPositionString() + '/' + m_mplayer1.durationString();
    m_state.notify();
    const MediaPlayer::PlayState playState = m_mplayer1.playState();
    const bool music = m_state.playbackKind == QStringLiteral("音乐");
    if (playState == MediaPlayer::Stopped && !music)
        stopAll();
    if (music && (playState == MediaPlayer::Ready || playState == MediaPlayer::Stopped))
        advance(+1);
}

void Player::seek(int seconds)
{
    m_mplayer1.setCurrentPosition(seconds);
}

void Player::setVolume(int value)
{
    m_state.volume = value;
    m_mplayer1.setVolume(value);
    m_state.notify();
}

void Player::mute()
{
    m_mplayer1.setMute(true);
    m_state.muteButtonVisible = false;
    m_state.notify();
}

void Player::unmute()
{
    m_mplayer1.setMute(false);
    m_state.muteButtonVisible = true;
    m_state.notify();
}

void Player::playFlagMusic()
{
    playFile(m_state.apppath + QStringLiteral("/升旗音乐.mp3"));
}
