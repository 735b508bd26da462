#include "SpeechVoice.h"

#include "Log.h"
#include "MediaPlayer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <espeak-ng/speak_lib.h>

namespace {

QByteArray* g_samples = nullptr; // synthesis is synchronous: one buffer at a time

int collect(short* wav, int count, espeak_EVENT*)
{
    if (wav && count > 0 && g_samples)
        g_samples->append(reinterpret_cast<const char*>(wav), count * static_cast<int>(sizeof(short)));
    return 0;
}

QByteArray wavHeader(int sampleRate, qsizetype dataBytes)
{
    QByteArray h(44, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, h.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, h.data() + at); };
    memcpy(h.data(), "RIFF", 4);
    put32(4, static_cast<quint32>(36 + dataBytes));
    memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, 1); // mono
    put32(24, static_cast<quint32>(sampleRate));
    put32(28, static_cast<quint32>(sampleRate * 2));
    put16(32, 2);
    put16(34, 16);
    memcpy(h.data() + 36, "data", 4);
    put32(40, static_cast<quint32>(dataBytes));
    return h;
}

// espeak-ng is one library-wide engine: initialised once for the process and never
// terminated (its terminate, like its cancel, blocks in synchronous mode once used).
int engineSampleRate()
{
    static const int rate = [] {
        const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (r > 0) {
            espeak_SetSynthCallback(collect);
            if (espeak_SetVoiceByName("cmn-latn-pinyin") != EE_OK)
                qCWarning(lcAudio) << "Mandarin voice cmn-latn-pinyin missing";
        } else {
            qCWarning(lcAudio) << "espeak-ng is not available; speech stays silent";
        }
        return r;
    }();
    return rate;
}

} // namespace

EspeakVoice::EspeakVoice(MediaPlayer* output, QObject* parent)
    : SpeechVoice(parent), m_output(output), m_dir(std::make_unique<QTemporaryDir>())
{
    m_sampleRate = engineSampleRate();
    connect(m_output, &MediaPlayer::playStateChanged, this, [this](int state) {
        if (m_speaking && state == MediaPlayer::Stopped) {
            m_speaking = false;
            playNext();
        }
    });
}

EspeakVoice::~EspeakVoice() = default;

void EspeakVoice::speak(const QString& text, int flags)
{
    if (flags & kPurgeBeforeSpeak) {
        // Synthesis is synchronous on this thread, so none is in progress here: clearing
        // the queue and stopping the output cancels everything. (espeak_Cancel would block
        // forever in synchronous mode.)
        m_queue.clear();
        m_speaking = false;
        m_output->stop();
    }
    if (text.isEmpty())
        return;
    m_queue.append(text);
    if (!m_speaking)
        playNext();
}

void EspeakVoice::playNext()
{
    while (!m_queue.isEmpty()) {
        const QString file = synthesise(m_queue.takeFirst());
        if (file.isEmpty())
            continue;
        m_speaking = true;
        m_output->setUrl(file);
        m_output->play();
        return;
    }
}

QString EspeakVoice::synthesise(const QString& text)
{
    if (m_sampleRate <= 0 || !m_dir->isValid())
        return {};
    QByteArray samples;
    g_samples = &samples;
    const QByteArray utf8 = text.toUtf8();
    const espeak_ERROR err = espeak_Synth(utf8.constData(), utf8.size() + 1, 0, POS_CHARACTER, 0,
                                          espeakCHARS_UTF8, nullptr, nullptr);
    g_samples = nullptr;
    if (err != EE_OK || samples.isEmpty()) {
        qCWarning(lcAudio) << "speech synthesis failed for" << text;
        return {};
    }
    // Two files in turn: the one playing is never overwritten by the next synthesis.
    const QString path = m_dir->filePath(QStringLiteral("speech-%1.wav").arg(m_fileCounter++ % 2));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(wavHeader(m_sampleRate, samples.size()) + samples) < 0) {
        qCWarning(lcAudio) << "cannot write" << path;
        return {};
    }
    return path;
}
