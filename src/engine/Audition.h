#pragma once
// The test-listen button `Command3` ("试听"): plays what the label `mus` names: a bell
// of that name, and for the three action words the music list, the radio or the weather.
class State;
class Player;
class Radio;
class Weather;

class Audition
{
public:
    Audition(State& state, Player& player, Radio& radio, Weather& weather)
        : m_state(state), m_player(player), m_radio(radio), m_weather(weather)
    {}

    void 试听();

private:
    State& m_state;
    Player& m_player;
    Radio& m_radio;
    Weather& m_weather;
};
