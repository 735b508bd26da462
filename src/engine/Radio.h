#pragma once
// The radio button 电台: stops whatever sounds, plays the station at `nextStation`
// and moves `nextStation` on to the next station, wrapping after the last. UI thread.
#include <QString>
#include <QStringList>

class State;
class Player;

class Radio
{
public:
    Radio(State& state, Player& player) : m_state(state), m_player(player) {}

    void start();

    // Index of the first station named `name` (exact), or 0 when none is.
    static qint16 stationIndex(const QStringList& diantai, const QString& name);

private:
    State& m_state;
    Player& m_player;
};
