#pragma once
// The latest wall-clock second the schedule examined, kept in the program folder
// (schedule.mark) so that a restarted system neither rings a row twice nor loses one without
// a word. The file holds the instant in milliseconds since the epoch (and, for a person, the
// local time); it is replaced atomically. A missing, unreadable or corrupt file means none.
// UI thread.
#include <QDateTime>
#include <QString>
#include <optional>

class ScheduleMark
{
public:
    explicit ScheduleMark(QString file) : m_file(std::move(file)) {}

    [[nodiscard]] std::optional<QDateTime> load() const;
    // False (logged) when it cannot be written.
    bool save(const QDateTime& second) const;
    const QString& file() const { return m_file; }

private:
    QString m_file;
};
