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

    // Formats the empty timetable view: header texts, 28 rows, background, alignments.
    static void formatGrid(QStandardItemModel& grid);

    static constexpr int kInitialGridRows = 28;
    static constexpr int kRunningInterval = 350;

private:
    void loadDatabase();
    void loadSettings();

    State& m_state;
    QTimer& m_scheduleTimer;
};
