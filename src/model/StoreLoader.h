#pragma once
// The load `初始化`: reads sys.mdb and Set.ini into the global state, fills the timetable
// view and sets the schedule clock's state. Stops silently at the first failing step;
// what was done before stays, the rest keeps its previous value. Never writes a store.
// UI thread; does not process events.
#include "State.h"

class QTimer;

class StoreLoader
{
public:
    StoreLoader(State& state, QTimer& scheduleTimer);

    void load();

    // The empty timetable view: 28 rows (with the header), all blank.
    static void formatGrid(TimetableView& view);

    static constexpr int kInitialGridRows = 28;
    static constexpr int kRunningInterval = 350;

private:
    void loadDatabase();
    void loadSettings();

    State& m_state;
    QTimer& m_scheduleTimer;
};
