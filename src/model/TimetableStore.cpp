#include "TimetableStore.h"

#include "model/CalendarStore.h"
#include "platform/Database.h"
#include "platform/Log.h"
#include "platform/TimeText.h"

#include <QFile>
#include <QFileInfo>

namespace {
const QString kTime = QStringLiteral("时间");
const QString kAction = QStringLiteral("铃声");

// The time cell with full-width digits and colons read as ASCII ("８：４０" is 8:40), as a
// Chinese input method types them.
QString timeText(const QString& time)
{
    return time.normalized(QString::NormalizationForm_KC);
}

QString timeText(const EditedRow& row)
{
    return timeText(row.time);
}
} // namespace

QString TimetableStore::dayColumn(Weekday day)
{
    return QStringLiteral("周") + weekdays::character(day);
}

EditedRow EditedRow::of(const Timetable::Row& row)
{
    return {longTimeText(row.time), row.action, row.days};
}

const QString TimetableStore::kSaved = QStringLiteral("数据保存成功");
const QString TimetableStore::kBackupExists = QStringLiteral("备份文件已经存在!请重新命名.");
const QString TimetableStore::kBackedUp = QStringLiteral("备份成功.");

bool TimetableStore::isTimeOfDay(const QString& time)
{
    return parseTimeOfDay(timeText(time)).has_value();
}

std::optional<QString> TimetableStore::checkRows(const QList<EditedRow>& rows)
{
    for (int i = 0; i < rows.size(); ++i) {
        const QString& time = rows.at(i).time;
        if (!isTimeOfDay(time))
            return QStringLiteral("第 %1 行的时间“%2”不是有效的时间（例如 8:00:00），未保存任何内容。")
                .arg(i + 1)
                .arg(time);
        // A row's action is played as 铃声/<action>.mp3: one that leaves the bell folder
        // would play any file of the machine.
        const QString& action = rows.at(i).action;
        if (action.isEmpty())
            return QStringLiteral("第 %1 行没有选择铃声，未保存任何内容。").arg(i + 1);
        if (!rowActions::isAllowed(action))
            return QStringLiteral(
                       "第 %1 行的铃声“%2”无效：铃声须是铃声文件夹中的名称（不能含有 /、\\ 或 ..），"
                       "或者是%3，未保存任何内容。")
                .arg(i + 1)
                .arg(action, rowActions::words().join(QStringLiteral("、")));
    }
    return std::nullopt;
}

void TimetableStore::writeRows(Connection& db, const QList<EditedRow>& rows)
{
    // The columns in their stored order: 时间, 铃声, 周一 .. 周日.
    QString columns = kTime + QStringLiteral(" datetime,") + kAction + QStringLiteral(" varchar");
    for (int k = 0; k < weekdays::kCount; ++k)
        columns += ',' + dayColumn(weekdays::mondayFirst(k)) + QStringLiteral(" varchar");
    // A cell never filled in (the bell, a weekday) is stored as "", never as NULL: a NULL
    // would make the timetable's backups unreadable.
    auto text = [](const QString& cell) { return cell.isNull() ? QStringLiteral("") : cell; };
    QList<QVariantList> values;
    for (const EditedRow& row : rows) {
        QVariantList cells{timeText(row), text(row.action)};
        for (int k = 0; k < weekdays::kCount; ++k)
            cells << text(row.days[static_cast<std::size_t>(weekdays::index(weekdays::mondayFirst(k)))]);
        values << cells;
    }
    // A store that lost the table is healed by the save, not refused forever.
    db.replaceTable(QStringLiteral("lin"), columns, values);
}

std::optional<QString> TimetableStore::save(const QString& databaseFile, const QList<EditedRow>& rows)
{
    if (auto bad = checkRows(rows))
        return bad;
    try {
        Connection db;
        db.open(databaseFile);
        writeRows(db, rows);
        db.close();
    } catch (const DbError& e) {
        qCWarning(lcDb) << "timetable not saved:" << e.what();
        return QStringLiteral("作息表保存失败，原来的作息表保持不变：%1")
            .arg(QString::fromStdString(e.what()));
    }
    qCInfo(lcDb) << "timetable saved," << rows.size() << "rows";
    return std::nullopt;
}

std::optional<QString> TimetableStore::backup(const QString& path, const QList<EditedRow>& rows,
                                              const QVector<CalendarDay>& calendar)
{
    if (QFileInfo::exists(path))
        return kBackupExists;
    if (auto bad = checkRows(rows))
        return bad;
    try {
        Connection::createDatabase(path);
    } catch (const DbError& e) {
        return QStringLiteral("无法创建备份文件：%1").arg(QString::fromStdString(e.what()));
    }
    try {
        Connection db;
        db.open(path);
        db.beginTransaction();
        writeRows(db, rows);
        CalendarStore::writeTo(db, calendar);
        db.commit();
        db.close();
    } catch (const DbError& e) {
        QFile::remove(path); // the file was created here: no half backup stays behind
        return QStringLiteral("备份失败：%1").arg(QString::fromStdString(e.what()));
    }
    return std::nullopt;
}

std::optional<QList<EditedRow>> TimetableStore::restore(const QString& path, QString* error,
                                                        std::optional<QVector<CalendarDay>>* calendar)
{
    const QString notABackup = QStringLiteral("“%1”不是作息表备份文件，作息表没有改变。").arg(path);
    if (!QFileInfo(path).isFile()) {
        *error = notABackup;
        return std::nullopt;
    }
    try {
        Connection db;
        db.open(path);
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        QList<EditedRow> rows;
        // Earlier builds stored a bell never chosen as NULL: it reads as "", as does a
        // weekday cell.
        auto cell = [&rs](const QString& column) {
            const QVariant v = rs.field(column);
            return v.isNull() ? QString() : v.toString();
        };
        for (; !rs.eof(); rs.moveNext()) {
            const QVariant time = rs.field(kTime);
            if (time.isNull()) {
                *error = QStringLiteral("备份文件第 %1 行有空值，作息表没有改变。").arg(rows.size() + 1);
                return std::nullopt;
            }
            if (time.typeId() != QMetaType::QTime) {
                *error = QStringLiteral("备份文件第 %1 行的时间无效，作息表没有改变。").arg(rows.size() + 1);
                return std::nullopt;
            }
            EditedRow row{longTimeText(time.toTime()), cell(kAction), {}};
            for (int d = 0; d < weekdays::kCount; ++d)
                row.days[d] = cell(dayColumn(static_cast<Weekday>(d)));
            rows << row;
        }
        *calendar = CalendarStore::hasTable(db) ? std::optional(CalendarStore::readFrom(db)) : std::nullopt;
        db.close();
        return rows;
    } catch (const DbError& e) {
        qCWarning(lcDb) << "restore failed:" << e.what();
        *error = notABackup;
        return std::nullopt;
    }
}
