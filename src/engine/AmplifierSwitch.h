#pragma once
// The amplifier power switch: one byte "B" (on) or "A" (off) to the controller on the
// serial port, and its one-byte answer painted into the indicator `amplifierLight`. The port is
// open for one command only. Every failure is silent to the user and logged.
// UI thread; the command waits with Delay, so other events run meanwhile.
#include "platform/SerialLine.h"

class State;

class AmplifierSwitch
{
public:
    explicit AmplifierSwitch(State& state) : m_state(state) {}

    void switchOn() { send('B'); }  // switch on
    void switchOff() { send('A'); } // switch off

private:
    void send(char command);

    State& m_state;
    SerialLine m_port;
};
