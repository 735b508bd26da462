#pragma once
// The radio button 电台: stops whatever sounds, plays the station `Stations::next()` names
// and moves it on to the next station, wrapping after the last. UI thread.
class Stations;
class Player;

class Radio
{
public:
    Radio(Stations& stations, Player& player) : m_stations(stations), m_player(player) {}

    void start();

private:
    Stations& m_stations;
    Player& m_player;
};
