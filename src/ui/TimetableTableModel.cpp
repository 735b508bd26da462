/*
 * Presents a TimetableView to Qt's table classes. The view may change many times in a row, so its
 * signal only queues one refresh, which then reports either a new row count or new contents. Cell
 * values are read from the view on demand; only the row count is kept here.
 */
#include "TimetableTableModel.h"

#include "ui/TimetableView.h"

TimetableTableModel::TimetableTableModel(const TimetableView& view, QObject* parent)
    : QAbstractTableModel(parent), m_view(view), m_rows(view.rowCount())
{
    connect(&m_view, &TimetableView::changed, this, [this] {
        // Filling 27 rows after a clear emits 28 signals, yet one refresh is queued for them.
        if (m_refreshQueued)
            return;
        m_refreshQueued = true;
        QMetaObject::invokeMethod(this, &TimetableTableModel::refresh, Qt::QueuedConnection);
    });
}

void TimetableTableModel::refresh()
{
    // Cleared first, so a change made while the refresh is being reported queues another.
    m_refreshQueued = false;
    // m_rows is the count the attached table knows. It may change only between beginResetModel and
    // endResetModel, even if the view has already grown.
    if (m_view.rowCount() != m_rows) {
        beginResetModel();
        m_rows = m_view.rowCount();
        endResetModel();
        return;
    }
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, 1));
}

int TimetableTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent has none.
    return parent.isValid() ? 0 : m_rows;
}

int TimetableTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TimetableTableModel::data(const QModelIndex& index, int role) const
{
    const TimetableView::Row row = m_view.row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 0 ? row.action : row.time;
    case Qt::BackgroundRole:
        return toQColor(row.colour);
    case Qt::TextAlignmentRole:
        return index.column() == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    default:
        return {};
    }
}

QVariant TimetableTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == 0 ? QStringLiteral("铃声类型") : QStringLiteral("时间");
}
