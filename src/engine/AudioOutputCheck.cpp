#include "AudioOutputCheck.h"

#include "platform/Log.h"
#include "platform/MediaPlayer.h"

#include <QDataStream>
#include <QIODevice>
#include <algorithm>

AudioOutputCheck::AudioOutputCheck(MediaPlayer& probe, QList<const MediaPlayer*> players, Retry retry,
                                   QObject* parent)
    : QObject(parent), m_probe(probe), m_players(std::move(players)), m_retry(retry),
      m_nextRetryMs(retry.firstMs)
{
    m_probe.setVolume(0); // its samples are silent already; this keeps it so whatever mpv makes of them
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &AudioOutputCheck::probe);
    m_probeTimeout.setSingleShot(true);
    connect(&m_probeTimeout, &QTimer::timeout, this, &AudioOutputCheck::probeEnded);
    connect(&m_probe, &MediaPlayer::outputOpened, this, [this] {
        if (!m_probing)
            return;
        m_probing = false;
        m_probeTimeout.stop();
        opened(m_probe);
        m_probe.stop(); // the output is known: released at once
    });
    connect(&m_probe, &MediaPlayer::playStateChanged, this, [this](int state) {
        if (m_probing && state == MediaPlayer::Stopped)
            probeEnded();
    });
    for (const MediaPlayer* player : m_players)
        connect(player, &MediaPlayer::outputOpened, this, [this, player] { opened(*player); });
}

void AudioOutputCheck::start()
{
    probe();
}

bool AudioOutputCheck::playerBusy() const
{
    return std::any_of(m_players.cbegin(), m_players.cend(), [](const MediaPlayer* p) {
        // A handle on the null fallback holds no device; one that plays without an output
        // yet is about to open one.
        if (!p->openOutput().isEmpty())
            return !p->onFallbackOutput();
        return p->playState() == MediaPlayer::Playing || p->playState() == MediaPlayer::Paused;
    });
}

void AudioOutputCheck::probe()
{
    if (m_probing)
        return;
    if (playerBusy()) {
        // The player's own output tells; while none works, the probe tries again later.
        if (m_state != State::Working)
            m_retryTimer.start(m_nextRetryMs);
        return;
    }
    m_probing = true;
    m_probe.setUrl(silentSound());
    m_probe.play();
    m_probeTimeout.start(kProbeTimeoutMs);
}

void AudioOutputCheck::probeEnded()
{
    if (!m_probing)
        return;
    m_probing = false;
    m_probeTimeout.stop();
    m_probe.stop();
    // With the fallback to the null device mpv opens some output for anything it can play.
    if (m_state != State::Silent)
        qCWarning(lcAudio) << "audio output check: the silent sound opened no output";
    set(State::Silent, {});
}

void AudioOutputCheck::opened(const MediaPlayer& handle)
{
    if (!handle.onFallbackOutput()) {
        set(State::Working, handle.soundOutput());
        return;
    }
    for (const MediaPlayer* other : m_players)
        if (other != &handle && !other->openOutput().isEmpty() && !other->onFallbackOutput()) {
            // The device plays another sound: busy, not missing. Still unproven, it is tried later.
            if (m_state != State::Working)
                m_retryTimer.start(m_nextRetryMs);
            return;
        }
    set(State::Silent, {});
}

void AudioOutputCheck::set(State state, const QString& output)
{
    if (state == State::Silent) {
        if (!m_retryTimer.isActive()) {
            m_retryTimer.start(m_nextRetryMs);
            m_nextRetryMs = std::min(m_nextRetryMs * 2, m_retry.longestMs);
        }
    } else {
        m_retryTimer.stop();
        m_nextRetryMs = m_retry.firstMs;
    }
    if (state == m_state && output == m_output)
        return;
    m_state = state;
    m_output = output;
    emit changed();
}

QString AudioOutputCheck::silentSound()
{
    constexpr quint32 rate = 8000;
    constexpr quint32 samples = rate / 20;
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples);
    out.writeRawData("WAVEfmt ", 8);
    // PCM, mono, 8000 Hz, 8000 bytes a second, 1 byte a frame, 8 bits a sample.
    out << quint32(16) << quint16(1) << quint16(1) << rate << rate << quint16(1) << quint16(8);
    out.writeRawData("data", 4);
    out << samples;
    const QByteArray silence(samples, char(0x80)); // unsigned 8-bit: 128 is silence
    out.writeRawData(silence.constData(), silence.size());
    return QStringLiteral("hex://") + QString::fromLatin1(wav.toHex());
}
