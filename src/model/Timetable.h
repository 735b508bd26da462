#pragma once
// The timetable as loaded from table lin, in time order: each row's time of day, its bell
// name or action word (放音乐, 播电台, 天气预报) and its seven weekday cells. A cell "是"
// means the row rings that day; any other text means it does not and is kept as stored, so
// the editor writes it back unchanged. UI thread; `changed` after every replacement.
#include <QObject>
#include <QString>
#include <QTime>
#include <QVector>
#include <array>

// The weekday cells of one row; index 0 = Sunday (周日) ... 6 = Saturday (周六).
using WeekFlags = std::array<QString, 7>;

class Timetable : public QObject
{
    Q_OBJECT
public:
    struct Row
    {
        QTime time{0, 0, 0};
        QString action;
        WeekFlags days;

        // Whether the row rings on `day` (0 = Sunday ... 6 = Saturday).
        bool appliesOn(int day) const;
    };

    using QObject::QObject;

    int size() const { return static_cast<int>(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const Row& at(int i) const { return m_rows.at(i); }
    const QVector<Row>& rows() const { return m_rows; }

    void replace(QVector<Row> rows);

signals:
    void changed();

private:
    QVector<Row> m_rows;
};
