#pragma once
// The speech voice: asynchronous speak requests that queue and play in order, and a purge
// that cancels what is speaking and everything queued. UI thread.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class SpeechVoice : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Flag 2 of the Windows voice: purge before speaking.
    static constexpr int kPurgeBeforeSpeak = 2;

    // Queues `text` (flags 0) or, with kPurgeBeforeSpeak, cancels everything first.
    // An empty text with the purge flag only cancels.
    virtual void speak(const QString& text, int flags = 0) = 0;
    virtual bool isSpeaking() const = 0;
    // The text being heard now; empty between texts and when silent.
    virtual QString spokenText() const = 0;
    // The audio output the voice plays on now (MediaPlayer::soundOutput); empty when unknown.
    virtual QString output() const { return {}; }
    // What the voice is handed to read for `text` (for a preview of it; any thread).
    virtual QString reading(const QString& text) const { return text; }

signals:
    // The first audio of a text has been played: it is heard now.
    void heard();
    // A text reaches no loudspeaker, or no longer: `why` (MediaPlayer::soundLost).
    void soundLost(const QString& why);
};

class MediaPlayer;
class QTemporaryDir;
class QThread;
class SpeechSynthesizer;

// espeak-ng synthesises each request to a WAV file (Mandarin voice, latin letters read as
// pinyin) on one worker thread, which owns the engine (it is not thread-safe) and streams
// the samples to the file; a dedicated media player plays the files one after another, so
// the UI thread never waits for synthesis. A text spoken again right after itself (a
// remote speech repeated n times) is synthesised once; a text over kMaxChars is cut (logged).
// Each text is first turned by `reading` into what the voice reads (the tone-numbered pinyin
// of model/PinyinReader.h), on the worker thread, so that its cost never falls on the caller.
class EspeakVoice final : public SpeechVoice
{
    Q_OBJECT
public:
    // Runs on the worker thread: it must be safe to call there.
    using Reading = std::function<QString(const QString& text)>;

    EspeakVoice(MediaPlayer* output, Reading reading, QObject* parent = nullptr);
    ~EspeakVoice() override;

    void speak(const QString& text, int flags = 0) override;
    bool isSpeaking() const override { return m_speaking; }
    QString spokenText() const override;
    QString output() const override;
    QString reading(const QString& text) const override { return m_reading(text); }

    static constexpr int kMaxChars = 2000;

private:
    struct Job;
    void playNext();
    void synthesised(quint64 id, bool ok);

    MediaPlayer* m_output;
    const Reading m_reading;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QThread> m_thread;
    SpeechSynthesizer* m_synthesizer; // lives on m_thread
    QList<std::shared_ptr<Job>> m_queue;
    std::shared_ptr<Job> m_playing;
    QHash<quint64, std::shared_ptr<Job>> m_inFlight; // files the worker is still writing
    quint64 m_nextId = 1;
    bool m_speaking = false;
};
