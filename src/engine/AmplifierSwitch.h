#pragma once
// The amplifier power switch: one byte "B" (on) or "A" (off) to the controller on the serial
// port, and its one-byte answer within kAnswerWindowMs. One command is on the line at a time;
// behind it waits only the last one asked for, so a switch-on asked for while a switch-off
// still waits for its answer is sent after it, never dropped, and a flood of on/off requests
// cannot build a queue that would hold up the next bell's switch-on. The port is open for one
// command only. Every failure is silent to the user and logged.
// UI thread; each step is a single-shot timer, nothing here waits.
#include "platform/SerialLine.h"

#include <QObject>
#include <QTimer>
#include <deque>

class Settings;

class AmplifierSwitch : public QObject
{
    Q_OBJECT
public:
    explicit AmplifierSwitch(const Settings& settings, QObject* parent = nullptr);

    void switchOn() { request('B'); }
    void switchOff() { request('A'); }

    // Commands not yet finished, the one on the line included: 0, 1 or 2.
    int pendingCount() const { return static_cast<int>(m_queue.size()); }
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
    void request(char command);
    void startNext();
    void writeCommand();
    void readAnswer();

    const Settings& m_settings;
    SerialLine m_port;
    std::deque<char> m_queue; // front: the command on the line; at most one behind it
    bool m_busy = false;
    bool m_on = false;
    QTimer m_step;
};
