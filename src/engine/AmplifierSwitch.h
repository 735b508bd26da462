#pragma once
// The amplifier power switch: one byte "B" (on) or "A" (off) to the controller on the serial
// port, and its one-byte answer within kAnswerWindowMs. One command is on the line at a time;
// behind it waits only the last one asked for, so a switch-on asked for while a switch-off
// still waits for its answer is sent after it, never dropped, and a flood of on/off requests
// cannot build a queue that would hold up the next bell's switch-on. The port is open for one
// command only. Every failure is silent to the user and logged.
// UI thread. The line itself (open, the byte, the answer, close) is worked on a thread of its
// own: a serial driver may sleep in open or close (a USB adapter's drain delay: some 270 ms
// at every close at 9600 baud), and the bells must not wait for it. Each step there is a
// single-shot timer; what became of a command comes back to the UI thread as a queued call.
#include <QObject>
#include <QString>
#include <QThread>
#include <deque>

class Settings;

class AmplifierSwitch : public QObject
{
    Q_OBJECT
public:
    explicit AmplifierSwitch(const Settings& settings, QObject* parent = nullptr);
    // Stops the serial thread; a command still on the line is abandoned, its port closed.
    ~AmplifierSwitch() override;

    void switchOn() { request('B'); }
    void switchOff() { request('A'); }

    // Commands not yet finished, the one on the line included: 0, 1 or 2.
    int pendingCount() const { return static_cast<int>(m_queue.size()); }
    // Whether a switch-on asked for has yet to send its byte (`sent` follows, or `unanswered`).
    bool switchOnToBeSent() const;
    // What the controller last answered: on after "B", off after "A" (off before any answer).
    bool isOn() const { return m_on; }

    static constexpr int kSettleMs = 10;        // from opening the port to the byte
    static constexpr int kAnswerWindowMs = 100; // from the byte to reading the answer

signals:
    // The command's byte went out on the line; its answer follows (switched or unanswered).
    void sent(char command);
    // The controller answered: the amplifier is on (answer "B") or off ("A").
    void switched(bool on);
    // A command ended without a recognised answer (port missing, write failed, silence).
    void unanswered(char command);

private:
    class Line;
    // What became of the command on the line, as the serial thread reports it.
    enum class Outcome
    {
        NotOpened,
        NotWritten,
        Answered, // the window passed: `answer` is what arrived, maybe nothing
    };

    void request(char command);
    void startNext();
    // The command on the line has ended: reported, and the next one started.
    void finished(char command, Outcome outcome, const QByteArray& answer, const QString& why);
    // Logs and signals how the command at the front ended, and takes it off the queue.
    void end(char command, Outcome outcome, const QByteArray& answer, const QString& why);

    const Settings& m_settings;
    std::deque<char> m_queue; // front: the command on the line; at most one behind it
    bool m_busy = false;
    bool m_frontSent = false; // the byte of the command on the line went out
    bool m_on = false;
    QString m_device; // the device of the command on the line
    QThread m_thread;
    Line* m_line; // lives on m_thread, which deletes it
};
