#include "TimetableStore.h"

#include "model/CalendarStore.h"
#include "platform/ControlCharacters.h"
#include "platform/Database.h"
#include "platform/Log.h"
#include "platform/TimeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
const QString kTime = QStringLiteral("时间");
const QString kAction = QStringLiteral("铃声");

// A save's copy of the table it replaced: 保存前 <date> <time>.ls, then _02 .. _99 for more saves
// in the same second, so the names sort as the saves ran.
const QString kReplacedPrefix = QStringLiteral("保存前 ");
const QRegularExpression
    kReplacedName(QStringLiteral(R"(^保存前 \d{4}-\d\d-\d\d \d\d-\d\d-\d\d(_\d\d)?\.ls$)"));
// The copy while it is written: no backup listing (*.ls) shows it.
const QString kCopyInProgress = QStringLiteral(".保存前.ls.part");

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

QString TimetableStore::backedUpTo(const QString& path)
{
    return QStringLiteral("备份成功，备份文件是：\n%1").arg(QDir::toNativeSeparators(path));
}

QString TimetableStore::withBackupExtension(const QString& path)
{
    return path.endsWith(QStringLiteral(".ls"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".ls");
}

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
        // The action is not repeated: it may hold a line break.
        if (hasControlCharacter(action))
            return QStringLiteral("第 %1 行的铃声含有控制字符（如换行），未保存任何内容。").arg(i + 1);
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

std::optional<QString> TimetableStore::save(const QString& databaseFile, const QList<EditedRow>& rows,
                                            ReplacedTableBackup* keep)
{
    if (auto bad = checkRows(rows))
        return bad;
    const QString copy = keep ? copyReplaced(databaseFile, *keep) : QString();
    try {
        Connection db;
        db.open(databaseFile);
        writeRows(db, rows);
        db.close();
    } catch (const DbError& e) {
        qCWarning(lcDb) << "timetable not saved:" << e.what();
        if (!copy.isEmpty())
            QFile::remove(copy); // nothing was replaced
        return QStringLiteral("作息表保存失败，原来的作息表保持不变：%1")
            .arg(QString::fromStdString(e.what()));
    }
    qCInfo(lcDb) << "timetable saved," << rows.size() << "rows";
    if (!copy.isEmpty())
        keepReplaced(copy, *keep);
    return std::nullopt;
}

QVector<Timetable::Row> TimetableStore::readRows(Connection& db)
{
    QVector<Timetable::Row> rows;
    if (!db.hasTable(QStringLiteral("lin")))
        return rows;
    Recordset rs = db.query(QStringLiteral("select * from lin order by 时间"));
    for (; !rs.eof(); rs.moveNext()) {
        const QVariant time = rs.field(kTime);
        if (time.typeId() != QMetaType::QTime)
            continue;
        Timetable::Row row;
        row.time = time.toTime();
        row.action = rs.field(kAction).toString();
        for (int d = 0; d < weekdays::kCount; ++d)
            row.days[d] = rs.field(dayColumn(static_cast<Weekday>(d))).toString();
        rows << row;
    }
    return rows;
}

QString TimetableStore::revisionOf(const QVector<Timetable::Row>& rows)
{
    TableRevision revision;
    for (const Timetable::Row& row : rows) {
        revision.add(row.time.toString(QStringLiteral("HH:mm:ss"))).add(row.action);
        for (const QString& cell : row.days)
            revision.add(cell);
    }
    return revision.text();
}

TableSave TimetableStore::saveOver(const QString& databaseFile, const QString& revision,
                                   const QList<EditedRow>& rows, ReplacedTableBackup* keep)
{
    if (auto bad = checkRows(rows))
        return {TableSave::Kind::Failed, *bad, {}};
    // Copied before the write lock is taken; a table changed in between is a conflict, and
    // the copy goes with it.
    const QString copy = keep ? copyReplaced(databaseFile, *keep) : QString();
    TableSave outcome;
    try {
        Connection db;
        db.open(databaseFile);
        db.beginWriteTransaction();
        if (const QString current = revisionOf(readRows(db)); current != revision) {
            db.close(); // rolls back: nothing was written
            qCInfo(lcDb) << "timetable not saved: the stored one was changed elsewhere";
            if (!copy.isEmpty())
                QFile::remove(copy);
            return {TableSave::Kind::Conflict, {}, current};
        }
        writeRows(db, rows);
        outcome.revision = revisionOf(readRows(db)); // of the rows as the load will read them
        db.commit();
        db.close();
    } catch (const DbError& e) {
        qCWarning(lcDb) << "timetable not saved:" << e.what();
        if (!copy.isEmpty())
            QFile::remove(copy);
        return {
            TableSave::Kind::Failed,
            QStringLiteral("作息表保存失败，原来的作息表保持不变：%1").arg(QString::fromStdString(e.what())),
            {}};
    }
    qCInfo(lcDb) << "timetable saved," << rows.size() << "rows";
    if (!copy.isEmpty())
        keepReplaced(copy, *keep);
    return outcome;
}

QString TimetableStore::copyReplaced(const QString& databaseFile, ReplacedTableBackup& keep)
{
    const QString copy = keep.folder + '/' + kCopyInProgress;
    auto failed = [&](const QString& why) {
        qCWarning(lcDb).noquote() << "the replaced timetable not kept:" << why;
        keep.failure =
            QStringLiteral("原来的作息表没有备份到“%1”：%2").arg(QDir::toNativeSeparators(keep.folder), why);
        QFile::remove(copy);
        return QString();
    };
    if (!QFileInfo(databaseFile).isFile())
        return QString(); // the save fails on its own; attaching would create the file
    if (!QDir().mkpath(keep.folder))
        return failed(QStringLiteral("无法创建备份文件夹"));
    QFile::remove(copy); // left by a save that was cut off
    try {
        Connection::createDatabase(copy);
        Connection db;
        db.open(copy);
        db.execute(QStringLiteral("ATTACH DATABASE ? AS replaced"), {databaseFile});
        // The table's own definition and cells, as they are: a copy, not a reading of it.
        Recordset definition = db.query(
            QStringLiteral("select sql from replaced.sqlite_master where type = 'table' and name = 'lin'"));
        if (definition.eof()) {
            db.close();
            QFile::remove(copy);
            return QString(); // a store that lost its table: nothing is replaced
        }
        db.beginTransaction();
        db.execute(definition.field(QStringLiteral("sql")).toString());
        db.execute(QStringLiteral("INSERT INTO main.lin SELECT * FROM replaced.lin"));
        db.commit();
        db.execute(QStringLiteral("DETACH DATABASE replaced"));
        db.close();
    } catch (const DbError& e) {
        return failed(QString::fromStdString(e.what()));
    }
    return copy;
}

void TimetableStore::keepReplaced(const QString& copy, ReplacedTableBackup& keep)
{
    const QDir folder(keep.folder);
    const QString stamp = kReplacedPrefix + keep.when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString name = stamp + QStringLiteral(".ls");
    for (int n = 2; folder.exists(name) && n <= 99; ++n)
        name = stamp + QStringLiteral("_%1.ls").arg(n, 2, 10, QLatin1Char('0'));
    if (!QFile::rename(copy, folder.filePath(name))) {
        QFile::remove(copy);
        qCWarning(lcDb).noquote() << "the replaced timetable not kept: cannot name it" << name;
        keep.failure = QStringLiteral("原来的作息表没有备份：无法在“%1”写入“%2”")
                           .arg(QDir::toNativeSeparators(keep.folder), name);
        return;
    }
    qCInfo(lcDb).noquote() << "the replaced timetable kept as" << folder.filePath(name);
    QStringList kept =
        folder.entryList({kReplacedPrefix + '*'}, QDir::Files, QDir::Name).filter(kReplacedName);
    while (kept.size() > kKeptBackups) {
        const QString oldest = kept.takeFirst();
        if (!QFile::remove(folder.filePath(oldest)))
            qCWarning(lcDb).noquote() << "an old timetable backup cannot be removed:" << oldest;
    }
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
