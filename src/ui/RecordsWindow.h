#pragma once
// 今日打铃记录: today's bell records in a table (time, who asked, what, the amplifier, the
// lateness or why nothing was heard, the outcome), in the same words as the web console.
// Filled again on each record the recorder makes and once today's records of an earlier run
// are read from the store; opened with show(), it never holds up a bell. UI thread.
#include "model/BellRecord.h"

#include <QWidget>

class Operations;
class QStandardItemModel;
class QTableView;

class RecordsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit RecordsWindow(const Operations& operations, QWidget* parent = nullptr);

    QTableView* table() const { return m_table; }

    // A record's cells in column order: 时间, 来源, 内容, 功放, 延迟, 结果.
    static QStringList cells(const BellRecord& record);
    // Whether a record's outcome is shown in red: nothing was heard.
    static bool isBad(BellRecord::Outcome outcome);

private:
    void fill();

    const Operations& m_operations;
    QStandardItemModel* m_model;
    QTableView* m_table;
};
