#pragma once
// The web API's actions on the tables: the timetable (read, saved, running or stopped, today's
// weekday overridden), the school calendar and the radio stations. A save names the revision
// it was edited from (If-Match), so an edit made meanwhile elsewhere is not silently undone.
// UI thread; nothing here waits.
#include "web/WebCall.h"

#include <QObject>

class Operations;

class TablesApi : public QObject
{
    Q_OBJECT
public:
    explicit TablesApi(Operations& operations, QObject* parent = nullptr);

    void getTimetable(const WebCall& call);
    void putTimetable(const WebCall& call);
    void setRunning(const WebCall& call);
    void setOverride(const WebCall& call);
    void getCalendar(const WebCall& call);
    void putCalendar(const WebCall& call);
    void getStations(const WebCall& call);
    void putStations(const WebCall& call);

private:
    Operations& m_operations;
};
