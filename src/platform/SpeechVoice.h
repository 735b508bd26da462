#pragma once
// The speech voice: asynchronous speak requests that queue and play in order, and a purge
// that cancels what is speaking and everything queued. UI thread.
#include <QObject>
#include <QString>
#include <QStringList>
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
};

class MediaPlayer;
class QTemporaryDir;

// espeak-ng synthesises each request to a WAV file (Mandarin voice, latin letters read as
// pinyin); a dedicated media player plays the files one after another.
class EspeakVoice final : public SpeechVoice
{
    Q_OBJECT
public:
    EspeakVoice(MediaPlayer* output, QObject* parent = nullptr);
    ~EspeakVoice() override;

    void speak(const QString& text, int flags = 0) override;
    bool isSpeaking() const override { return m_speaking; }

private:
    void playNext();
    QString synthesise(const QString& text);

    MediaPlayer* m_output;
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_queue;
    bool m_speaking = false;
    int m_fileCounter = 0;
    int m_sampleRate = 0;
};
