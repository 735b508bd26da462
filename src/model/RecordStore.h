#pragma once
// The bell records' own SQLite file beside the timetable (which schools copy between
// machines, so it stays as it is): one table, WAL, a record kept kKeepDays. Every value is
// bound, never spliced into SQL. Used by one thread, the one that opened it; failures
// throw DbError.
#include "model/BellRecord.h"
#include "platform/Database.h"

#include <QDate>
#include <QVector>
#include <optional>

class RecordStore
{
public:
    explicit RecordStore(QString path) : m_path(std::move(path)) {}

    // Opens the file, created with its table when missing. Each call below opens it first
    // when it is not open (yet, or again after a failure such as a full disk).
    void open();
    // Adds the record, or replaces the one stored under its key.
    void put(const BellRecord& record);
    void setStopped(const QString& key, const QDateTime& at);
    // The records due from the start of `from` to the end of `to`, in due order; with `latest`,
    // only the latest that many of them.
    QVector<BellRecord> between(const QDate& from, const QDate& to, std::optional<int> latest = std::nullopt);
    // Drops the records due more than kKeepDays before `today`; how many went.
    int prune(const QDate& today);

    static constexpr int kKeepDays = 400;

private:
    void openIfClosed();

    QString m_path;
    Connection m_db;
};
