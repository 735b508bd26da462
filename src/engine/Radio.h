#pragma once
// The radio button 电台: stops whatever sounds, plays the station `Stations::next()` names
// and moves it on to the next station, wrapping after the last. UI thread.

class State;
class Player;

class Radio
{
public:
    Radio(State& state, Player& player) : m_state(state), m_player(player) {}

    void start();

private:
    State& m_state;
    Player& m_player;
};
