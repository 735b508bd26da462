#pragma once
// The test-listen button 试听: plays what the player's "now playing" line names: a bell of
// that name, and for the three action words the music list, the radio or the weather.
class Player;
class ProgramFolder;
class Radio;
class WeatherReport;

class Audition
{
public:
    Audition(const ProgramFolder& folder, Player& player, Radio& radio, WeatherReport& weather)
        : m_folder(folder), m_player(player), m_radio(radio), m_weather(weather)
    {}

    void play();

private:
    const ProgramFolder& m_folder;
    Player& m_player;
    Radio& m_radio;
    WeatherReport& m_weather;
};
