#include "Player.h"

#include "model/Playlist.h"
#include "model/ProgramFolder.h"
#include "platform/Log.h"
#include "platform/MediaPlayer.h"
#include "platform/SpeechVoice.h"

#include <QFileInfo>
#include <cmath>

namespace {

// False for a directory and for an empty path too, so neither is taken for something to play.
bool fileExists(const QString& path)
{
    return QFileInfo(path).isFile();
}

// Rounds to the nearest second, halves away from zero: 12.4 gives 12, 12.5 gives 13.
int wholeSeconds(double seconds)
{
    return static_cast<int>(std::lround(seconds));
}

} // namespace

Player::Player(const ProgramFolder& folder, Playlist& playlist, MediaPlayer& bellPlayer,
               MediaPlayer& recordingPlayer, SpeechVoice& voice, MediaPlayer* aheadPlayer, QObject* parent)
    : QObject(parent), m_folder(folder), m_playlist(playlist), m_active(&bellPlayer), m_spare(aheadPlayer),
      m_recording(recordingPlayer), m_voice(voice)
{
    m_progressTimer.setTimerType(Qt::PreciseTimer);
    m_progressTimer.setInterval(kTickInterval);
    connect(&m_progressTimer, &QTimer::timeout, this, &Player::tick);
    for (MediaPlayer* handle : {&bellPlayer, aheadPlayer})
        if (handle)
            follow(handle);
    // An announcement is heard too: the log says when (or, by its absence, that it was not).
    connect(&m_recording, &MediaPlayer::started, this, [this](qint64 msAfterPlay) {
        qCInfo(lcAudio) << "sounding" << m_recording.url() << msAfterPlay << "ms after play";
        emit sounding(m_recording.url(), msAfterPlay, m_recording.soundOutput());
    });
    connect(&m_recording, &MediaPlayer::soundLost, this, [this](const QString& why) {
        emit soundLost(m_recording.url(), m_recording.soundOutput(), why);
    });
}

void Player::follow(MediaPlayer* handle)
{
    // Only the handle that plays speaks for the player; the other one holds at most a bell
    // loaded ahead, which is not "now playing" until it plays.
    connect(handle, &MediaPlayer::currentItemChanged, this, [this, handle] {
        if (handle == m_active && m_preparedOn != handle)
            setNowPlaying(handle->title());
    });
    // The moment a bell is heard, in the log: the measure of a bell's punctuality.
    connect(handle, &MediaPlayer::started, this, [this, handle](qint64 msAfterPlay) {
        if (handle != m_active)
            return;
        qCInfo(lcAudio) << "sounding" << handle->url() << msAfterPlay << "ms after play";
        emit sounding(handle->url(), msAfterPlay, handle->soundOutput());
    });
    connect(handle, &MediaPlayer::soundLost, this, [this, handle](const QString& why) {
        if (handle == m_active)
            emit soundLost(handle->url(), handle->soundOutput(), why);
    });
    // The next turn of an alternation starts when the one playing has ended.
    connect(&m_recording, &MediaPlayer::playStateChanged, this, [this](int state) {
        if (state == MediaPlayer::Stopped && !m_turns.isEmpty())
            nextTurn();
    });
    // The length shows on the progress bar as soon as the media reports it.
    connect(handle, &MediaPlayer::durationKnown, this, [this, handle](double seconds) {
        if (handle != m_active)
            return;
        m_length = wholeSeconds(seconds);
        emit progressChanged();
        emit lengthKnown(handle->url(), seconds);
    });
}

// Kind and transport change together under one signal, so a listener never sees the new kind with
// the old transport.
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

// The length restarts at 0 so that the previous item's does not linger; the durationKnown handler
// fills it in.
void Player::startProgress()
{
    m_length = 0;
    m_progressTimer.start();
    emit progressChanged();
}

void Player::prepareBell(const QString& path)
{
    if (!fileExists(path) || m_prepared == path)
        return;
    // Paused music counts as busy: loading the bell on its handle would lose the place the
    // operator wants to resume from.
    const bool idle = m_active->playState() != MediaPlayer::Playing && m_transport != Transport::Paused;
    // What plays now goes on: the bell waits on the second handle, if there is one.
    MediaPlayer* holder = idle ? m_active : m_spareUsable ? m_spare : nullptr;
    if (!holder)
        return;
    if (m_spare && m_preparedOn == m_spare && holder != m_spare)
        m_spare->stop(); // another row's bell, loaded ahead
    // Noted before setUrl, so that an item change signalled by the load is already recognised as a
    // bell waiting and leaves the title alone.
    m_prepared = path;
    m_preparedOn = holder;
    holder->setUrl(path);
    holder->preload();
}

// Called before the active handle gets another URL. Without it prepareBell would believe the bell
// still loaded and skip it, and the new item's title would be held back. A bell waiting on the
// spare handle is kept.
void Player::dropPreparedOnActive()
{
    if (m_preparedOn != m_active)
        return;
    m_prepared.clear();
    m_preparedOn = nullptr;
}

// Makes the spare handle with its loaded bell the active one. False means the bell must be loaded
// on the active handle instead, which playFile then does.
bool Player::takeOverFromSpare()
{
    const QString spareOutput = m_spare->openOutput();
    const QString activeOutput = m_active->openOutput(); // empty between two music tracks
    // The second handle took the audio output's fallback (an output that plays one stream
    // at a time): a bell there would be silent. Bells load at their second from now on.
    if (!spareOutput.isEmpty() && !activeOutput.isEmpty() && spareOutput != activeOutput) {
        qCWarning(lcAudio).noquote() << QStringLiteral(
                                            "the second player has no output of its own (%1 beside %2): "
                                            "a bell that replaces music loads at its second")
                                            .arg(spareOutput, activeOutput);
        m_spareUsable = false;
    }
    if (spareOutput.isEmpty() || !m_spareUsable) {
        m_spare->stop(); // this bell loads at its second
        return false;
    }
    m_active->stop();
    std::swap(m_active, m_spare);
    return true;
}

void Player::playFile(const QString& path)
{
    qCInfo(lcAudio) << "play" << path;
    MediaPlayer* holder = m_preparedOn;
    bool prepared = !m_prepared.isEmpty() && m_prepared == path && holder && holder->url() == path &&
                    holder->playState() == MediaPlayer::Paused;
    m_prepared.clear();
    m_preparedOn = nullptr;
    if (prepared && holder != m_active)
        prepared = takeOverFromSpare();
    // Loaded while the output was down, the bell went to the null device: loaded again now,
    // it gets the output if that is back.
    if (prepared && m_active->onFallbackOutput()) {
        qCInfo(lcAudio) << "the bell loaded ahead has no audio output: loaded again" << path;
        prepared = false;
    }
    if (!prepared && m_spare)
        m_spare->stop(); // a bell loaded ahead for another row
    if (prepared) {
        m_active->play();
        setNowPlaying(m_active->title());
        setControls(PlaybackKind::Bell, Transport::Playing);
        m_progressTimer.start();
        m_length = wholeSeconds(m_active->duration());
        emit progressChanged();
        return;
    }
    m_active->setUrl(path);
    setControls(PlaybackKind::Bell, Transport::Playing);
    if (!fileExists(path)) {
        qCWarning(lcAudio) << "bell file missing:" << path;
        return;
    }
    m_active->play();
    startProgress();
}

void Player::playMusicList()
{
    if (m_playlist.files().isEmpty())
        return;
    setControls(PlaybackKind::Music, Transport::Playing);
    // An index left over from a longer list starts again at the top: with 3 files, index 3 becomes
    // 0.
    if (m_playlist.current() > m_playlist.files().size() - 1 || m_playlist.current() < 0)
        m_playlist.setCurrent(0);
    const QString path = m_playlist.files().at(m_playlist.current());
    dropPreparedOnActive();
    m_active->setUrl(path);
    if (fileExists(path)) {
        qCInfo(lcAudio) << "play music" << m_playlist.current() << path;
        m_active->play();
    } else {
        // The next progress tick moves on to the following entry.
        qCWarning(lcAudio) << "music file missing, skipped:" << path;
    }
    startProgress();
}

// `path` only decides whether the entry can play; what sounds is the playlist's entry at `index`,
// so setCurrent has to come before playMusicList.
void Player::playListEntry(int index, const QString& path)
{
    if (index < 0)
        return;
    m_playlist.setCurrent(index);
    dropPreparedOnActive();
    m_active->setUrl(path);
    if (fileExists(path))
        playMusicList();
    setControls(PlaybackKind::Music, m_transport); // a missing entry is skipped by the next tick
    startProgress();
}

// stopAll also stops the progress timer and it is not started again here, so tick does not run for
// a stream.
void Player::playStream(const QString& url)
{
    stopAll();
    m_active->setUrl(url);
    m_active->play();
    setControls(PlaybackKind::Radio, Transport::Playing);
}

void Player::stopAll()
{
    m_prepared.clear();
    m_preparedOn = nullptr;
    // Emptied before the recording stops: its Stopped signal would otherwise start the next turn
    // of an alternation.
    m_turns.clear();
    m_recording.stop();
    m_active->stop();
    if (m_spare)
        m_spare->stop();
    setControls(PlaybackKind::None, Transport::Stopped);
    m_progressText = QStringLiteral("00:00/00:00");
    // There is nothing to say; the call is made for the purge flag, which cuts off speech under
    // way.
    m_voice.speak(QString(), SpeechVoice::kPurgeBeforeSpeak);
    m_progressTimer.stop();
    emit progressChanged();
}

void Player::pause()
{
    m_active->pause();
    if (m_transport == Transport::Playing)
        setControls(m_kind, Transport::Paused);
    else if (m_transport == Transport::Idle)
        setControls(m_kind, Transport::Stopped);
}

void Player::resume()
{
    if (m_preparedOn == m_active)
        return; // the player holds a bell waiting for its second, nothing of the operator's
    m_active->play();
    if (!m_active->url().isEmpty())
        setControls(m_kind, Transport::Playing);
}

// Wraps at both ends: with 5 entries, forward from 4 gives 0 and back from 0 gives 4. On an empty
// list playMusicList returns without playing.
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
    // Position and text are taken before the state is acted on, since stopAll and advance below
    // change what the handle holds.
    m_position = wholeSeconds(m_active->currentPosition());
    m_progressText = m_active->currentPositionString() + '/' + m_active->durationString();
    emit progressChanged();
    const MediaPlayer::PlayState state = m_active->playState();
    const bool music = m_kind == PlaybackKind::Music;
    if (state == MediaPlayer::Stopped && !music)
        stopAll();
    // Ready counts as ended too: a missing file was given to the handle but never played, and this
    // is how it gets skipped.
    if (music && (state == MediaPlayer::Ready || state == MediaPlayer::Stopped))
        advance(+1);
}

void Player::seek(int seconds)
{
    m_active->setCurrentPosition(seconds);
}

// Out-of-range values are clamped, so 130 becomes 100. Both handles get the volume, so a bell
// taken over from the spare one sounds no louder or softer; mute and unmute do the same.
void Player::setVolume(int value)
{
    m_volume = std::clamp(value, 0, 100);
    for (MediaPlayer* handle : {m_active, m_spare})
        if (handle)
            handle->setVolume(m_volume);
    emit volumeChanged(m_volume);
}

void Player::mute()
{
    for (MediaPlayer* handle : {m_active, m_spare})
        if (handle)
            handle->setMute(true);
    m_muted = true;
    emit mutedChanged(true);
}

void Player::unmute()
{
    for (MediaPlayer* handle : {m_active, m_spare})
        if (handle)
            handle->setMute(false);
    m_muted = false;
    emit mutedChanged(false);
}

void Player::playRecording(const QString& file, int count)
{
    playLooped(file, QStringLiteral("录音播放"), count);
}

// stopAll comes first because it also empties the turns and stops the bell handles; the title is
// set here, as the recording handle's items are not followed for it.
void Player::playLooped(const QString& file, const QString& title, int count)
{
    stopAll();
    setNowPlaying(title);
    m_recording.setPlayCount(count);
    m_recording.setUrl(file);
    m_recording.play();
}

void Player::playAlternating(const QString& file, const QString& between, const QString& title)
{
    playLooped(file, title, 1);
    // Set after playLooped, whose stopAll would empty the list again.
    m_turns = {file, between};
    m_turn = 0;
    m_shortTurns = 0;
    m_turnStarted.start();
}

void Player::nextTurn()
{
    // Counts turns in a row that ended before kShortestTurnMs; one long enough resets the count.
    // The second short one ends the alternation, so unplayable files do not restart each other
    // endlessly.
    m_shortTurns = m_turnStarted.elapsed() < kShortestTurnMs ? m_shortTurns + 1 : 0;
    if (m_shortTurns >= 2) {
        qCWarning(lcAudio).noquote() << "the sounds" << m_turns.join(QStringLiteral(" and "))
                                     << "end as soon as they start: they are played no more";
        m_turns.clear();
        return;
    }
    m_turn = (m_turn + 1) % m_turns.size();
    m_recording.setPlayCount(1);
    m_recording.setUrl(m_turns.at(m_turn));
    m_recording.play();
    m_turnStarted.start();
}

// Played as a bell, so the controls show the Bell kind and a loaded copy is used if there is one.
void Player::playFlagMusic()
{
    playFile(m_folder.flagMusicFile());
}
