#pragma once
// The start-up load: reads sys.mdb's timetable (table lin as 默认, and the other plans), stations and music
// list into their models, then Set.ini into the Settings. Stops at the first failing step (logged); what was
// done before stays, the rest keeps its previous value. A timetable row whose time is no time of day costs
// that row only: it is left out, logged by its place and value, and kept in the timetable's unread rows.
// Never writes a store. UI thread.
#include "model/Playlist.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "model/Stations.h"
#include "model/Timetable.h"

class StoreLoader
{
public:
    StoreLoader(const ProgramFolder& folder, Timetable& timetable, Stations& stations, Playlist& playlist,
                Settings& settings)
        : m_folder(folder), m_timetable(timetable), m_stations(stations), m_playlist(playlist),
          m_settings(settings)
    {}

    struct Result
    {
        bool databaseRead = false; // the three tables are in force
        bool settingsRead = false; // and every key of the load
    };
    Result load();

    // A table of hand-made rows could fill the log: the first this many rows left out are
    // named there one by one, the others counted (the editors show every one).
    static constexpr int kRowsNamedInTheLog = 50;

private:
    void loadDatabase();

    const ProgramFolder& m_folder;
    Timetable& m_timetable;
    Stations& m_stations;
    Playlist& m_playlist;
    Settings& m_settings;
};
