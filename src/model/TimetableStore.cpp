#include "TimetableStore.h"

#include "model/CalendarStore.h"
#include "model/Timetable.h"
#include "platform/Database.h"
#include "platform/Log.h"
#include "platform/TimeText.h"

#include <QFile>
#include <QFileInfo>

namespace {
const char* const kColumns[9] = {"时间", "铃声", "周一", "周二", "周三", "周四", "周五", "周六", "周日"};

// The time cell with full-width digits and colons read as ASCII ("８：４０" is 8:40), as a
// Chinese input method types them.
QString timeText(const EditorRow& row)
{
    return row.value(0).normalized(QString::NormalizationForm_KC);
}

QString backupText(const QString& path)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path +
           QStringLiteral(";Mode=ReadWrite;Persist Security Info=False;Jet OLEDB:Database ");
}
} // namespace

const QString TimetableStore::kCreateLin = QStringLiteral(
    "CREATE TABLE lin(时间 datetime,铃声 varchar,周一 varchar,周二 varchar,周三 varchar,周四 varchar,周五 "
    "varchar,周六 varchar,周日 varchar)");
const QString TimetableStore::kSaved = QStringLiteral("数据保存成功");
const QString TimetableStore::kBackupExists = QStringLiteral("备份文件已经存在!请重新命名.");
const QString TimetableStore::kBackedUp = QStringLiteral("备份成功.");

std::optional<QString> TimetableStore::checkRows(const QList<EditorRow>& rows)
{
    for (int i = 0; i < rows.size(); ++i) {
        const QString time = rows.at(i).value(0);
        if (!parseTimeOfDay(timeText(rows.at(i))))
            return QStringLiteral("第 %1 行的时间“%2”不是有效的时间（例如 8:00:00），未保存任何内容。")
                .arg(i + 1)
                .arg(time);
        // A row's action is played as 铃声/<action>.mp3: one that leaves the bell folder
        // would play any file of the machine.
        const QString action = rows.at(i).value(1);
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

void TimetableStore::writeRows(Connection& db, const QList<EditorRow>& rows)
{
    Recordset rs = db.query(QStringLiteral("select * from lin"));
    for (const EditorRow& row : rows) {
        rs.addNew();
        // A cell never filled in (a weekday) is stored as "", never as NULL: a NULL would make
        // the timetable's backups unreadable.
        rs.setField(QString::fromUtf8(kColumns[0]), timeText(row));
        for (int c = 1; c < 9; ++c)
            rs.setField(QString::fromUtf8(kColumns[c]),
                        row.value(c).isNull() ? QStringLiteral("") : row.value(c));
    }
    rs.update();
    rs.close();
}

std::optional<QString> TimetableStore::save(const QString& connectionText, const QList<EditorRow>& rows)
{
    if (auto bad = checkRows(rows))
        return bad;
    try {
        Connection db;
        db.open(connectionText);
        db.beginTransaction();
        // IF EXISTS: a store that lost the table is healed by the save, not refused forever.
        db.execute(QStringLiteral("DROP TABLE IF EXISTS lin"));
        db.execute(kCreateLin);
        writeRows(db, rows);
        db.commit();
        db.close();
    } catch (const DbError& e) {
        qCWarning(lcDb) << "timetable not saved:" << e.what();
        return QStringLiteral("作息表保存失败，原来的作息表保持不变：%1")
            .arg(QString::fromStdString(e.what()));
    }
    qCInfo(lcDb) << "timetable saved," << rows.size() << "rows";
    return std::nullopt;
}

std::optional<QString> TimetableStore::backup(const QString& path, const QList<EditorRow>& rows,
                                              const QVector<CalendarDay>& calendar)
{
    if (QFileInfo::exists(path))
        return kBackupExists;
    if (auto bad = checkRows(rows))
        return bad;
    try {
        Connection::createDatabase(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;data source=") + path);
    } catch (const DbError& e) {
        return QStringLiteral("无法创建备份文件：%1").arg(QString::fromStdString(e.what()));
    }
    try {
        Connection db;
        db.open(backupText(path));
        db.beginTransaction();
        db.execute(kCreateLin);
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

std::optional<QList<EditorRow>> TimetableStore::restore(const QString& path, QString* error,
                                                        std::optional<QVector<CalendarDay>>* calendar)
{
    const QString notABackup = QStringLiteral("“%1”不是作息表备份文件，作息表没有改变。").arg(path);
    if (!QFileInfo(path).isFile()) {
        *error = notABackup;
        return std::nullopt;
    }
    try {
        Connection db;
        db.open(backupText(path));
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        QList<EditorRow> rows;
        for (; !rs.eof(); rs.moveNext()) {
            EditorRow row;
            for (int c = 0; c < 9; ++c) {
                const QVariant v = rs.field(QString::fromUtf8(kColumns[c]));
                // Earlier builds stored a bell never chosen as NULL: it reads as "".
                if (v.isNull() && c > 0) {
                    row << QString();
                    continue;
                }
                if (v.isNull()) {
                    *error = QStringLiteral("备份文件第 %1 行有空值，作息表没有改变。").arg(rows.size() + 1);
                    return std::nullopt;
                }
                if (c == 0 && v.typeId() != QMetaType::QTime) {
                    *error =
                        QStringLiteral("备份文件第 %1 行的时间无效，作息表没有改变。").arg(rows.size() + 1);
                    return std::nullopt;
                }
                row << (c == 0 ? longTimeText(v.toTime()) : v.toString());
            }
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
