#pragma once
// What the main window's timetable view shows, as plain data: rows of a bell or action word,
// a time text and a background colour (24-bit, see colour::). The load fills it, the schedule
// colours the row that fired (red) or was clicked (green); it grows with a longer timetable
// but never shrinks, as the view always did. UI thread; `changed` after every change.
#include <QObject>
#include <QString>
#include <QVector>

// Colours as 24-bit values, red + 256 * green + 65536 * blue.
namespace colour {
constexpr int black = 0;
constexpr int red = 255;
constexpr int green = 65280;
constexpr int darkBlue = 64 * 65536;
constexpr int yellow = 65535;
constexpr int gridBackground = 8217600; // dark teal: red 0, green 100, blue 125
} // namespace colour

class TimetableView : public QObject
{
    Q_OBJECT
public:
    struct Row
    {
        QString action;
        QString time;
        int colour = colour::gridBackground;
    };

    using QObject::QObject;

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    // Row `row` (0-based); a blank row past the end.
    Row row(int row) const { return row >= 0 && row < rowCount() ? m_rows.at(row) : Row{}; }

    // `rows` blank rows (the view before any load).
    void reset(int rows);
    // Every row blank again; the view keeps its length.
    void clearCells();
    // Grows to `rows` when shorter.
    void ensureRows(int rows);
    void setCells(int row, const QString& action, const QString& time);
    void setColour(int row, int colour);

signals:
    void changed();

private:
    QVector<Row> m_rows;
};
