#include "Player.h"

#include "model/Playlist.h"
#include "model/ProgramFolder.h"
#include "platform/Log.h"
#include "platform/MediaPlayer.h"
#include "platform/SpeechVoice.h"

#include <QFileInfo>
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

Player::Player(const ProgramFolder& folder, Playlist& playlist, MediaPlayer& bellPlayer,
               MediaPlayer& recordingPlayer, SpeechVoice& voice, QObject* parent)
    : QObject(parent), m_folder(folder), m_playlist(playlist), m_bell(bellPlayer),
      m_recording(recordingPlayer), m_voice(voice)
{
    m_progressTimer.setTimerType(Qt::PreciseTimer);
    m_progressTimer.setInterval(kTickInterval);
    connect(&m_progressTimer, &QTimer::timeout, this, &Player::tick);
    // A bell loaded ahead is not "now playing" until it plays.
    connect(&m_bell, &MediaPlayer::currentItemChanged, this, [this] {
        if (m_prepared.isEmpty())
            setNowPlaying(m_bell.title());
    });
    // The moment a bell is heard, in the log: the measure of a bell's punctuality.
    connect(&m_bell, &MediaPlayer::started, this, [this](qint64 msAfterPlay) {
        qCInfo(lcAudio) << "sounding" << m_bell.url() << msAfterPlay << "ms after play";
        emit sounding(m_bell.url(), msAfterPlay);
    });
    // An announcement is heard too: the log says when (or, by its absence, that it was not).
    connect(&m_recording, &MediaPlayer::started, this, [this](qint64 msAfterPlay) {
        qCInfo(lcAudio) << "sounding" << m_recording.url() << msAfterPlay << "ms after play";
        emit sounding(m_recording.url(), msAfterPlay);
    });
    // The length shows on the progress bar as soon as the media reports it.
    connect(&m_bell, &MediaPlayer::durationKnown, this, [this](double seconds) {
        m_length = wholeSeconds(seconds);
        emit progressChanged();
        emit lengthKnown(m_bell.url(), seconds);
    });
}

void Player::setControls(PlaybackKind kind, Transport transport)
{
    if (kind == m_kind && transport == m_transport)
        return;
    m_kind = kind;
    m_transport = transport;
    emit controlsChanged();
}

void Player::setNowPlaying(const QString& text)
{
    if (text == m_nowPlaying)
        return;
    m_nowPlaying = text;
    emit nowPlayingChanged(text);
}

void Player::startProgress()
{
    m_length = 0;
    m_progressTimer.start();
    emit progressChanged();
}

void Player::prepareBell(const QString& path)
{
    const bool idle = m_bell.playState() != MediaPlayer::Playing && m_transport != Transport::Paused;
    if (!idle || !fileExists(path) || m_prepared == path)
        return;
    m_prepared = path;
    m_bell.setUrl(path);
    m_bell.preload();
}

void Player::playFile(const QString& path)
{
    qCInfo(lcAudio) << "play" << path;
    const bool prepared = !m_prepared.isEmpty() && m_prepared == path && m_bell.url() == path &&
                          m_bell.playState() == MediaPlayer::Paused;
    m_prepared.clear();
    if (prepared) {
        m_bell.play();
        setNowPlaying(m_bell.title());
        setControls(PlaybackKind::Bell, Transport::Playing);
        m_progressTimer.start();
        m_length = wholeSeconds(m_bell.duration());
        emit progressChanged();
        return;
    }
    m_bell.setUrl(path);
    setControls(PlaybackKind::Bell, Transport::Playing);
    if (!fileExists(path)) {
        qCWarning(lcAudio) << "bell file missing:" << path;
        return;
    }
    m_bell.play();
    startProgress();
}

void Player::playMusicList()
{
    if (m_playlist.files().isEmpty())
        return;
    setControls(PlaybackKind::Music, Transport::Playing);
    if (m_playlist.current() > m_playlist.files().size() - 1 || m_playlist.current() < 0)
        m_playlist.setCurrent(0);
    const QString path = m_playlist.files().at(m_playlist.current());
    m_prepared.clear();
    m_bell.setUrl(path);
    if (fileExists(path)) {
        qCInfo(lcAudio) << "play music" << m_playlist.current() << path;
        m_bell.play();
    } else {
        // The next progress tick moves on to the following entry.
        qCWarning(lcAudio) << "music file missing, skipped:" << path;
    }
    startProgress();
}

void Player::playListEntry(int index, const QString& path)
{
    if (index < 0)
        return;
    m_playlist.setCurrent(index);
    m_prepared.clear();
    m_bell.setUrl(path);
    if (fileExists(path))
        playMusicList();
    setControls(PlaybackKind::Music, m_transport); // a missing entry is skipped by the next tick
    startProgress();
}

void Player::playStream(const QString& url)
{
    stopAll();
    m_bell.setUrl(url);
    m_bell.play();
    setControls(PlaybackKind::Radio, Transport::Playing);
}

void Player::stopAll()
{
    m_prepared.clear();
    m_recording.stop();
    m_bell.stop();
    setControls(PlaybackKind::None, Transport::Stopped);
    m_progressText = QStringLiteral("00:00/00:00");
    m_voice.speak(QString(), SpeechVoice::kPurgeBeforeSpeak);
    m_progressTimer.stop();
    emit progressChanged();
}

void Player::pause()
{
    m_bell.pause();
    if (m_transport == Transport::Playing)
        setControls(m_kind, Transport::Paused);
    else if (m_transport == Transport::Idle)
        setControls(m_kind, Transport::Stopped);
}

void Player::resume()
{
    if (!m_prepared.isEmpty())
        return; // the player holds a bell waiting for its second, nothing of the operator's
    m_bell.play();
    if (!m_bell.url().isEmpty())
        setControls(m_kind, Transport::Playing);
}

void Player::advance(int step)
{
    const int last = static_cast<int>(m_playlist.files().size()) - 1;
    if (step > 0)
        m_playlist.setCurrent(m_playlist.current() < last ? m_playlist.current() + 1 : 0);
    else
        m_playlist.setCurrent(m_playlist.current() > 0 ? m_playlist.current() - 1 : last);
    emit selectOnly(m_playlist.current());
    playMusicList();
}

void Player::nextTrack()
{
    if (!m_playlist.files().isEmpty())
        advance(+1);
}

void Player::previousTrack()
{
    if (!m_playlist.files().isEmpty())
        advance(-1);
}

void Player::tick()
{
    m_position = wholeSeconds(m_bell.currentPosition());
    m_progressText = m_bell.currentPositionString() + '/' + m_bell.durationString();
    emit progressChanged();
    const MediaPlayer::PlayState state = m_bell.playState();
    const bool music = m_kind == PlaybackKind::Music;
    if (state == MediaPlayer::Stopped && !music)
        stopAll();
    if (music && (state == MediaPlayer::Ready || state == MediaPlayer::Stopped))
        advance(+1);
}

void Player::seek(int seconds)
{
    m_bell.setCurrentPosition(seconds);
}

void Player::setVolume(int value)
{
    m_volume = std::clamp(value, 0, 100);
    m_bell.setVolume(m_volume);
    emit volumeChanged(m_volume);
}

void Player::mute()
{
    m_bell.setMute(true);
    m_muted = true;
    emit mutedChanged(true);
}

void Player::unmute()
{
    m_bell.setMute(false);
    m_muted = false;
    emit mutedChanged(false);
}

void Player::playRecording(const QString& file, int count)
{
    playLooped(file, QStringLiteral("录音播放"), count);
}

void Player::playLooped(const QString& file, const QString& title, int count)
{
    stopAll();
    setNowPlaying(title);
    m_recording.setPlayCount(count);
    m_recording.setUrl(file);
    m_recording.play();
}

void Player::playFlagMusic()
{
    playFile(m_folder.flagMusicFile());
}
