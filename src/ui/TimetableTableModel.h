#pragma once
// The main window's table over the timetable view: column 0 the bell or action (left),
// column 1 the time (centred), each row on its background colour. Changes of the view are
// gathered and shown once per event-loop turn. UI thread.
#include <QAbstractTableModel>
#include <QColor>

class TimetableView;

inline QColor toQColor(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

class TimetableTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TimetableTableModel(const TimetableView& view, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void refresh();

    const TimetableView& m_view;
    int m_rows = 0;
    bool m_refreshQueued = false;
};
