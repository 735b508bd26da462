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
        m_state.mus = m_mplayer1.title();
        m_state.notify();
    });
}

void Player::dancommand()
{
    m_state.pauset = {true, true};
    m_state.playt = {false, true};
    m_state.pert.enabled = false;
    m_state.nextt.enabled = false;
    m_state.notify();
}

void Player::mucommand()
{
    m_state.pauset = {true, true};
    m_state.playt = {false, true};
    m_state.pert.enabled = true;
    m_state.nextt.enabled = true;
    m_state.notify();
}

void Player::afterStop()
{
    m_state.pauset = {false, false};
    m_state.playt = {true, false};
    m_state.pert.enabled = false;
    m_state.nextt.enabled = false;
}

void Player::playlin(const QString& path)
{
    qCInfo(lcAudio) << "play" << path;
    m_mplayer1.setUrl(path);
    m_state.playkind = QStringLiteral("铃声");
    dancommand();
    if (!fileExists(path)) {
        qCWarning(lcAudio) << "bell file missing:" << path;
        return;
    }
    m_mplayer1.play();
    Delay(kDurationWait);
    m_state.bar1Max = wholeSeconds(m_mplayer1.duration());
    setTimerInterval(m_timer3, kTickInterval);
    m_state.notify();
}

void Player::playmu()
{
    if (IsEmptyArray(m_state.mulistarr) == QStringLiteral("是"))
        return;
    m_state.playkind = QStringLiteral("音乐");
    mucommand();
    if (m_state.muidx > m_state.mulistarr.size() - 1 || m_state.muidx < 0)
        m_state.muidx = 0;
    const QString path = m_state.mulistarr.at(m_state.muidx);
    m_mplayer1.setUrl(path);
    if (fileExists(path)) {
        qCInfo(lcAudio) << "play music" << m_state.muidx << path;
        m_mplayer1.play();
    } else {
        qCWarning(lcAudio) << "music file missing, skipped:" << path;
    }
    setTimerInterval(m_timer3, kTickInterval);
    Delay(kDurationWait);
    m_state.bar1Max = wholeSeconds(m_mplayer1.duration());
    m_state.notify();
}

void Player::stopt()
{
    m_luyinplayer.stop();
    m_mplayer1.stop();
    afterStop();
    m_state.playkind.clear();
    m_state.mulong = QStringLiteral("00:00/00:00");
    m_voice.speak(QString(), SpeechVoice::kPurgeBeforeSpeak);
    setTimerInterval(m_timer3, 0);
    m_state.notify();
}

void Player::pauset()
{
    m_mplayer1.pause();
    m_state.pauset.visible = false;
    m_state.playt.visible = true;
    m_state.notify();
}

void Player::playt()
{
    m_mplayer1.play();
    m_state.pauset.visible = true;
    m_state.playt.visible = false;
    m_state.notify();
}

void Player::markTrack()
{
    if (!m_state.mulistarr.isEmpty())
        emit selectOnly(m_state.muidx);
}

void Player::advance(int step)
{
    const int last = static_cast<int>(m_state.mulistarr.size()) - 1;
    if (step > 0)
        m_state.muidx = m_state.muidx < last ? m_state.muidx + 1 : 0;
    else
        m_state.muidx = m_state.muidx > 0 ? m_state.muidx - 1 : last;
    markTrack();
    playmu();
}

void Player::nextt()
{
    if (m_state.mulistarr.isEmpty())
        return;
    advance(+1);
}

void Player::pert()
{
    if (m_state.mulistarr.isEmpty())
        return;
    advance(-1);
}

void Player::tick()
{
    // A tick that fires while an earlier one still waits inside playmu is skipped: otherwise
    // a list of missing files would nest one wait inside the next without end.
    if (m_inTick)
        return;
    const QScopedValueRollback<bool> busy(m_inTick, true);
    m_state.bar1Value = wholeSeconds(m_mplayer1.currentPosition());
    m_state.mulong = m_mplayer1.currentPositionString() + '/' + m_mplayer1.durationString();
    m_state.notify();
    const MediaPlayer::PlayState playState = m_mplayer1.playState();
    const bool music = m_state.playkind == QStringLiteral("音乐");
    if (playState == MediaPlayer::Stopped && !music)
        stopt();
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

void Player::vol1()
{
    m_mplayer1.setMute(true);
    m_state.vol1Visible = false;
    m_state.notify();
}

void Player::vol0()
{
    m_mplayer1.setMute(false);
    m_state.vol1Visible = true;
    m_state.notify();
}

void Player::放国歌()
{
    playlin(m_state.apppath + QStringLiteral("/升旗音乐.mp3"));
}
