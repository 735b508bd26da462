#include "RecordsWindow.h"

#include "engine/BellRecorder.h"
#include "engine/Operations.h"
#include "model/Vocabulary.h"
#include "platform/Clock.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

RecordsWindow::RecordsWindow(const Operations& operations, QWidget* parent)
    : QWidget(parent, Qt::Window), m_operations(operations), m_model(new QStandardItemModel(this)),
      m_table(new QTableView(this))
{
    setWindowTitle(QStringLiteral("今日打铃记录"));
    resize(720, 420);
    m_model->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("来源"),
                                        QStringLiteral("内容"), QStringLiteral("功放"),
                                        QStringLiteral("延迟"), QStringLiteral("结果")});
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    auto* note = new QLabel(
        QStringLiteral("更早的记录和导出 CSV：网页控制台的“打铃记录”，或程序文件夹里的 records.db。"), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    connect(&operations.recorder(), &BellRecorder::recorded, this, &RecordsWindow::fill);
    connect(&operations.recorder(), &BellRecorder::todayRead, this, &RecordsWindow::fill);
    fill();
}

QStringList RecordsWindow::cells(const BellRecord& record)
{
    // A bell heard and then cut short shows why, not how late it began.
    const QString lateness = record.latenessMs && record.noSound.isEmpty()
                                 ? QStringLiteral("%1 秒").arg(double(*record.latenessMs) / 1000.0, 0, 'f', 2)
                                 : vocabulary::reason(record.noSound);
    return {record.due.toString(QStringLiteral("HH:mm:ss")),
            vocabulary::caller(record.caller),
            record.what,
            vocabulary::amplifier(record.amplifier),
            lateness,
            vocabulary::outcome(record.outcome)};
}

bool RecordsWindow::isBad(BellRecord::Outcome outcome)
{
    return outcome == BellRecord::Outcome::Failed || outcome == BellRecord::Outcome::Missed;
}

void RecordsWindow::fill()
{
    // The recorder keeps the day before until the first record of a new day.
    const QDate today = m_operations.clock().now().date();
    // Removing the rows keeps the header labels, which clearing the model would drop as well.
    m_model->removeRows(0, m_model->rowCount());
    for (const BellRecord& record : m_operations.recorder().today()) {
        if (record.due.date() != today)
            continue;
        QList<QStandardItem*> row;
        for (const QString& text : cells(record))
            row << new QStandardItem(text);
        // The outcome is the last cell, so only that word turns red. A column added after it would
        // take the colour instead.
        if (isBad(record.outcome))
            row.last()->setForeground(QBrush(QColor(0xc0, 0, 0)));
        m_model->appendRow(row);
    }
    m_table->resizeColumnsToContents();
    m_table->scrollToBottom();
}
