#include "SpeechVoice.h"

#include "Log.h"
#include "MediaPlayer.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <atomic>
#include <espeak-ng/speak_lib.h>

namespace {

QByteArray wavHeader(int sampleRate, qint64 dataBytes)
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

// Where the samples of one synthesis go, handed to espeak-ng as its user data. A request
// whose id falls below `keepFrom` (raised by a purge) is no longer wanted.
struct Sink
{
    QFile* file;
    quint64 id;
    const std::atomic<quint64>* keepFrom;
    qint64 bytes = 0;
    bool failed = false;

    bool wanted() const { return id >= *keepFrom; }
};

int writeSamples(short* wav, int count, espeak_EVENT* events)
{
    auto* sink = static_cast<Sink*>(events->user_data);
    if (!sink || !sink->wanted())
        return 1; // aborts the synthesis
    if (wav && count > 0) {
        const qint64 size = qint64(count) * qint64(sizeof(short));
        if (sink->file->write(reinterpret_cast<const char*>(wav), size) != size) {
            sink->failed = true;
            return 1;
        }
        sink->bytes += size;
    }
    return 0;
}

// espeak-ng is one library-wide engine: initialised once for the process and never
// terminated (its terminate blocks in synchronous mode once used); the mutex keeps two
// voices of one process (tests) from using it at once.
QMutex g_engine;

int engineSampleRate()
{
    static const int rate = [] {
        const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (r > 0) {
            espeak_SetSynthCallback(writeSamples);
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

// The worker: synthesises one request at a time into its file. Lives on the voice's thread.
class SpeechSynthesizer : public QObject
{
    Q_OBJECT
public:
    explicit SpeechSynthesizer(EspeakVoice::Reading reading) : m_reading(std::move(reading)) {}

    // Requests with an id below this are no longer wanted: they stop at their next samples.
    std::atomic<quint64> keepFrom{0};

    // The reading's tables load here, before the first text rather than with it.
    void prepare() { (void)m_reading(QString()); }

    void synthesise(quint64 id, const QString& text, const QString& path)
    {
        emit done(id, write(id, text, path));
    }

signals:
    void done(quint64 id, bool ok);

private:
    EspeakVoice::Reading m_reading;

    bool write(quint64 id, const QString& text, const QString& path)
    {
        if (id < keepFrom)
            return false;
        const QByteArray utf8 = m_reading(text).toUtf8();
        if (id < keepFrom)
            return false;
        const QMutexLocker lock(&g_engine);
        const int rate = engineSampleRate();
        QFile out(path);
        if (rate <= 0 || !out.open(QIODevice::WriteOnly) || out.write(wavHeader(rate, 0)) != 44) {
            qCWarning(lcAudio) << "cannot write speech to" << path;
            return false;
        }
        Sink sink{&out, id, &keepFrom};
        const espeak_ERROR err = espeak_Synth(utf8.constData(), utf8.size() + 1, 0, POS_CHARACTER, 0,
                                              espeakCHARS_UTF8, nullptr, &sink);
        if (!sink.wanted())
            return false;
        // The header's sizes are known only now: it is written over the placeholder.
        if (err != EE_OK || sink.failed || sink.bytes == 0 || !out.seek(0) ||
            out.write(wavHeader(rate, sink.bytes)) != 44) {
            qCWarning(lcAudio) << "speech synthesis failed for" << text.left(40);
            return false;
        }
        return true;
    }
};

// One synthesised text: its file lives as long as a queue entry, the output or the worker
// still needs it.
struct EspeakVoice::Job
{
    Job(quint64 id_, QString text_, QString path_) : id(id_), text(std::move(text_)), path(std::move(path_))
    {}
    ~Job() { QFile::remove(path); }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    quint64 id;
    QString text;
    QString path;
    enum
    {
        Pending,
        Ready,
        Failed
    } state = Pending;
};

EspeakVoice::EspeakVoice(MediaPlayer* output, Reading reading, QObject* parent)
    : SpeechVoice(parent), m_output(output), m_reading(std::move(reading)),
      m_dir(std::make_unique<QTemporaryDir>()), m_thread(std::make_unique<QThread>()),
      m_synthesizer(new SpeechSynthesizer(m_reading))
{
    m_synthesizer->moveToThread(m_thread.get());
    connect(m_synthesizer, &SpeechSynthesizer::done, this, &EspeakVoice::synthesised);
    m_thread->setObjectName(QStringLiteral("speech"));
    m_thread->start();
    QMetaObject::invokeMethod(m_synthesizer, [s = m_synthesizer] { s->prepare(); });
    connect(m_output, &MediaPlayer::soundLost, this, &SpeechVoice::soundLost);
    connect(m_output, &MediaPlayer::started, this, &SpeechVoice::heard);
    connect(m_output, &MediaPlayer::playStateChanged, this, [this](int state) {
        if (m_playing && state == MediaPlayer::Stopped) {
            m_playing.reset();
            playNext();
        }
    });
}

EspeakVoice::~EspeakVoice()
{
    m_synthesizer->keepFrom = m_nextId;
    m_thread->quit();
    m_thread->wait();
    delete m_synthesizer;
}

void EspeakVoice::speak(const QString& text, int flags)
{
    if (flags & kPurgeBeforeSpeak) {
        // Whatever the worker is synthesising stops at its next samples; nothing queued plays.
        m_synthesizer->keepFrom = m_nextId;
        m_queue.clear();
        m_playing.reset();
        m_speaking = false;
        m_output->stop();
    }
    if (text.isEmpty())
        return;
    QString said = text;
    if (said.size() > kMaxChars) {
        qCWarning(lcAudio) << "speech text of" << said.size() << "characters cut to" << kMaxChars;
        said.truncate(kMaxChars);
    }
    // The same text right after itself plays the same file again.
    const std::shared_ptr<Job>& last = m_queue.isEmpty() ? m_playing : m_queue.last();
    std::shared_ptr<Job> job;
    if (last && last->text == said && last->state != Job::Failed) {
        job = last;
    } else {
        const quint64 id = m_nextId++;
        job = std::make_shared<Job>(id, said, m_dir->filePath(QStringLiteral("speech-%1.wav").arg(id)));
        m_inFlight.insert(id, job);
        QMetaObject::invokeMethod(m_synthesizer, [s = m_synthesizer, id, said, path = job->path] {
            s->synthesise(id, said, path);
        });
    }
    m_queue.append(job);
    m_speaking = true;
    playNext();
}

void EspeakVoice::synthesised(quint64 id, bool ok)
{
    const std::shared_ptr<Job> job = m_inFlight.take(id);
    if (!job)
        return;
    job->state = ok ? Job::Ready : Job::Failed;
    playNext();
}

QString EspeakVoice::spokenText() const
{
    return m_playing ? m_playing->text : QString();
}

QString EspeakVoice::output() const
{
    return m_output->soundOutput();
}

void EspeakVoice::playNext()
{
    if (m_playing)
        return;
    while (!m_queue.isEmpty()) {
        const std::shared_ptr<Job> next = m_queue.first();
        if (next->state == Job::Pending)
            return; // played when its synthesis is done
        m_queue.removeFirst();
        if (next->state == Job::Failed)
            continue;
        m_playing = next;
        m_output->setUrl(next->path);
        m_output->play();
        return;
    }
    m_speaking = false;
}

#include "SpeechVoice.moc"
