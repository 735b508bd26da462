#pragma once
// The web API's reading of what happened: a day's bell records as JSON (?date=yyyy-MM-dd,
// today without), any range as CSV (?from=&to=, at most kMaxRecordDays days), and the log's
// last lines (?lines=, at most kMaxLogLines). UI thread; a past day is read off this thread.
#include "web/WebCall.h"

#include <QObject>

class Operations;

class RecordsApi : public QObject
{
    Q_OBJECT
public:
    explicit RecordsApi(Operations& operations, QObject* parent = nullptr);

    void getLog(const WebCall& call);
    void getRecords(const WebCall& call);
    void getRecordsCsv(const WebCall& call);

    static constexpr int kMaxLogLines = 1000;
    static constexpr int kMaxRecordDays = 400;

private:
    Operations& m_operations;
};
