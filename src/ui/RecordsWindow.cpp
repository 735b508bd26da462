#include "RecordsWindow.h"

#include "engine/BellRecorder.h"
#include "engine/Operations.h"
#include "platform/Clock.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <utility>

namespace {

using Words = std::initializer_list<std::pair<const char*, const char*>>;

// A stored text in the words of the screen: the first pattern that matches, its captures
// put in as %1, %2; a text no pattern knows is shown as it is.
QString inWords(const QString& text, Words words)
{
    for (const auto& [pattern, say] : words) {
        const QRegularExpressionMatch match = QRegularExpression(QString::fromUtf8(pattern)).match(text);
        if (!match.hasMatch())
            continue;
        QString result = QString::fromUtf8(say);
        for (int i = 1; i <= match.lastCapturedIndex(); ++i)
            result = result.arg(match.captured(i));
        return result;
    }
    return text;
}

const Words kCallers{
    {"^timetable row (\\d+)$", "作息表第 %1 行"},
    {"^timetable$", "作息表"},
    {"^desktop$", "本机"},
    {"^web (.+)$", "网页 %1"},
    {"^remote (.+)$", "远程 %1"},
    {"^command line$", "命令行"},
};

const Words kReasons{
    {"^file missing: (.+)$", "文件不存在：%1"},
    {"^nothing heard within (\\d+) s$", "%1 秒内没有声音"},
    {"^replaced before it was heard$", "响之前被新的播放替换"},
    {"^stopped before it was heard$", "响之前被停止"},
    {"^unfinished: qcring ended before its sound was known$", "出声之前程序已结束（关闭、断电或重启）"},
    {"^timetable stopped$", "作息表已停止"},
    {"^weekday arrangement$", "今天的安排不响这一行"},
    {"^music list empty$", "音乐列表是空的"},
    {"^no station$", "没有电台"},
    {"^no weather city$", "没有设置天气预报城市"},
    {"^a row rings now$", "同时有一行在响"},
    {"^more than a minute ago$", "已过去一分钟以上"},
    {"^a later row is caught up$", "补响了更晚的一行"},
    {"^no audio output: it played on the null device$", "没有音频输出（声卡打不开，声音没有送到喇叭）"},
    {"^audio output lost after ([0-9.]+) s$", "放了 %1 秒后音频输出中断"},
    {"^file ended after ([0-9.]+) s of ([0-9.]+) s$", "文件只放了 %1 秒（应有 %2 秒），文件可能不完整"},
    {"^playback broke off after ([0-9.]+) s: (.+)$", "放了 %1 秒后播放中断：%2"},
};

QString outcomeWord(BellRecord::Outcome outcome)
{
    switch (outcome) {
    case BellRecord::Outcome::Rang:
        return QStringLiteral("已响");
    case BellRecord::Outcome::RangLate:
        return QStringLiteral("迟响");
    case BellRecord::Outcome::Failed:
        return QStringLiteral("未响");
    case BellRecord::Outcome::Skipped:
        return QStringLiteral("跳过");
    case BellRecord::Outcome::Missed:
        return QStringLiteral("错过");
    }
    return BellRecord::outcomeText(outcome);
}

QString amplifierWord(BellRecord::Amplifier amplifier)
{
    switch (amplifier) {
    case BellRecord::Amplifier::Answered:
        return QStringLiteral("已应答");
    case BellRecord::Amplifier::Unanswered:
        return QStringLiteral("无应答");
    case BellRecord::Amplifier::NoController:
        return QStringLiteral("无控制器");
    case BellRecord::Amplifier::NotSwitched:
        return QStringLiteral("未开关");
    }
    return BellRecord::amplifierText(amplifier);
}

} // namespace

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
                                 : inWords(record.noSound, kReasons);
    return {record.due.toString(QStringLiteral("HH:mm:ss")),
            inWords(record.caller, kCallers),
            record.what,
            amplifierWord(record.amplifier),
            lateness,
            outcomeWord(record.outcome)};
}

bool RecordsWindow::isBad(BellRecord::Outcome outcome)
{
    return outcome == BellRecord::Outcome::Failed || outcome == BellRecord::Outcome::Missed;
}

void RecordsWindow::fill()
{
    // The recorder keeps the day before until the first record of a new day.
    const QDate today = m_operations.clock().now().date();
    m_model->removeRows(0, m_model->rowCount());
    for (const BellRecord& record : m_operations.recorder().today()) {
        if (record.due.date() != today)
            continue;
        QList<QStandardItem*> row;
        for (const QString& text : cells(record))
            row << new QStandardItem(text);
        if (isBad(record.outcome))
            row.last()->setForeground(QBrush(QColor(0xc0, 0, 0)));
        m_model->appendRow(row);
    }
    m_table->resizeColumnsToContents();
    m_table->scrollToBottom();
}
