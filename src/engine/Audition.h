#pragma once
// The test-listen button 试听: plays what `nowPlaying` names: a bell
// of that name, and for the three action words the music list, the radio or the weather.
class State;
class Player;
class Radio;
class WeatherReport;

class Audition
{
public:
    Audition(State& state, Player& player, Radio& radio, WeatherReport& weather)
        : m_state(state), m_player(player), m_radio(radio), m_weather(weather)
    {}

    void play();

private:
    State& m_state;
    Player& m_player;
    Radio& m_radio;
    WeatherReport& m_weather;
};
