#include "Database.h"

#include "Log.h"
#include "TimeText.h"

#include <QAtomicInt>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QAtomicInt connectionCounter;

[[noreturn]] void fail(const QString& what, const QSqlError& error)
{
    const QString message = what + QStringLiteral(": ") + error.text();
    qCWarning(lcDb).noquote() << message;
    throw DbError(message);
}

bool isDateTimeType(const QString& declared)
{
    // Declared types are free text in SQLite, so a substring decides: "DATETIME" and "TimeStamp"
    // match, "varchar(20)" does not.
    return declared.contains(QStringLiteral("date"), Qt::CaseInsensitive) ||
           declared.contains(QStringLiteral("time"), Qt::CaseInsensitive);
}

// Takes the first word after FROM: "select * from Rings where id=?" gives "Rings". Without a FROM
// the result is empty, and the recordset made from it cannot add rows.
QString tableOf(const QString& sql)
{
    static const QRegularExpression from(QStringLiteral(R"(\bfrom\s+([^\s;]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    return from.match(sql).captured(1);
}

// Runs `sql` with its `?` placeholders bound to `values` in order.
void runBound(QSqlQuery& q, const QString& sql, const QVariantList& values)
{
    if (!q.prepare(sql))
        fail(sql, q.lastError());
    for (const QVariant& value : values)
        q.addBindValue(value);
    if (!q.exec())
        fail(sql, q.lastError());
}

} // namespace

// The counter's old value is used, so the first name is qcring-db-0. Qt keeps connections in one
// registry, where a reused name would replace another object's connection.
Connection::Connection() : m_name(QStringLiteral("qcring-db-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{}

Connection::~Connection()
{
    try {
        close();
    } catch (const DbError&) {
    }
}

void Connection::open(const QString& path)
{
    if (path.isEmpty() || !QFile::exists(path)) {
        qCWarning(lcDb) << "database file missing:" << path;
        throw DbError(QStringLiteral("database file missing: ") + path);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    // A locked database fails quickly instead of holding up the UI thread.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=500"));
    if (!db.open()) {
        // The error is copied before the handle goes, and the handle is emptied before
        // removeDatabase(), which expects none to be in use.
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        fail(QStringLiteral("cannot open ") + path, error);
    }
}

bool Connection::isOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

void Connection::close()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        // The inner block ends the handle's life before removeDatabase() is called below. An
        // unfinished transaction is rolled back, so work without a commit() is lost on closing.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (m_inTransaction) {
            db.rollback();
            m_inTransaction = false;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

void Connection::execute(const QString& sql)
{
    if (!isOpen())
        throw DbError(QStringLiteral("connection not open"));
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    if (!q.exec(sql))
        fail(sql, q.lastError());
}

void Connection::execute(const QString& sql, const QVariantList& values)
{
    if (!isOpen())
        throw DbError(QStringLiteral("connection not open"));
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    runBound(q, sql, values);
}

Recordset Connection::query(const QString& sql, const QVariantList& values)
{
    if (!isOpen())
        throw DbError(QStringLiteral("connection not open"));
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    runBound(q, sql, values);
    const QSqlRecord record = q.record();
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        row.reserve(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            row << q.value(i);
        rows << row;
    }
    // next() returns false at the end and on an error alike, so a broken read would otherwise pass
    // for a short result.
    if (q.lastError().isValid())
        fail(sql, q.lastError());

    const QString table = tableOf(sql);
    QHash<QString, QString> types;
    if (!table.isEmpty()) {
        QSqlQuery info(db);
        // Column 1 of table_info is the column name and column 2 its declared type. If this lookup
        // fails the map stays empty and field() returns values unconverted.
        if (info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(QString(table).replace('"', "\"\"")))) {
            while (info.next())
                types.insert(info.value(1).toString().toLower(), info.value(2).toString());
        }
    }
    return Recordset(this, table, columns, types, rows);
}

void Connection::beginTransaction()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (!db.isOpen() || !db.transaction())
        fail(QStringLiteral("begin transaction"), db.lastError());
    m_inTransaction = true;
}

void Connection::beginWriteTransaction()
{
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    m_inTransaction = true;
}

bool Connection::hasTable(const QString& table)
{
    return !query(QStringLiteral("select name from sqlite_master where type = 'table' and name = ?"), {table})
                .eof();
}

void Connection::commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    // The flag is cleared only after success, so after a failed commit close() and replaceTable()
    // still see a transaction to roll back.
    if (!db.commit())
        fail(QStringLiteral("commit"), db.lastError());
    m_inTransaction = false;
}

void Connection::rollback()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    m_inTransaction = false;
    if (!db.rollback())
        fail(QStringLiteral("rollback"), db.lastError());
}

void Connection::replaceTable(const QString& table, const QString& columns, const QList<QVariantList>& rows)
{
    // Joining the caller's transaction leaves commit and rollback to the caller. In its own, the
    // DROP and CREATE are undone too, because SQLite's table definitions are transactional.
    const bool ownTransaction = !m_inTransaction;
    if (ownTransaction)
        beginTransaction();
    try {
        execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
        execute(QStringLiteral("CREATE TABLE %1(%2)").arg(table, columns));
        if (!rows.isEmpty()) {
            // Querying the new, empty table gives the recordset its column names and declared
            // types, which update() needs to convert date-time values.
            Recordset rs = query(QStringLiteral("select * from %1").arg(table));
            for (const QVariantList& row : rows) {
                if (row.size() != rs.m_columns.size())
                    throw DbError(QStringLiteral("%1 values for the %2 columns of %3")
                                      .arg(row.size())
                                      .arg(rs.m_columns.size())
                                      .arg(table));
                rs.addNew();
                // Replaces the row of nulls that addNew() appended; the size check above keeps its
                // length equal to the column count, by which update() indexes it.
                rs.m_added.last() = row;
            }
            rs.update();
            rs.close();
        }
        if (ownTransaction)
            commit();
    } catch (const DbError&) {
        // Nothing of the replacement stays; a failed commit has already rolled back.
        if (ownTransaction && m_inTransaction) {
            // Called on the handle directly, since rollback() could throw and hide the error being
            // passed on.
            QSqlDatabase::database(m_name, false).rollback();
            m_inTransaction = false;
        }
        throw;
    }
}

void Connection::createDatabase(const QString& path)
{
    QFile file(path);
    // An empty file is an empty SQLite database; NewOnly refuses an existing file.
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qCWarning(lcDb) << "cannot create database" << path << file.errorString();
        throw DbError(QStringLiteral("cannot create database ") + path + QStringLiteral(": ") +
                      file.errorString());
    }
}

Recordset::Recordset(Connection* connection, QString table, QStringList columns,
                     QHash<QString, QString> types, QList<QVariantList> rows)
    : m_connection(connection), m_table(std::move(table)), m_columns(std::move(columns)),
      m_types(std::move(types)), m_rows(std::move(rows))
{}

void Recordset::moveNext()
{
    if (eof())
        throw DbError(QStringLiteral("move past the end of the recordset"));
    ++m_pos;
}

int Recordset::columnIndex(const QString& column) const
{
    // Case-sensitive, so the name must be spelled as the query returned it; m_types, by contrast,
    // is looked up in lower case.
    const int index = static_cast<int>(m_columns.indexOf(column, 0));
    if (index < 0)
        throw DbError(QStringLiteral("no column ") + column);
    return index;
}

QVariant Recordset::field(const QString& column) const
{
    if (eof())
        throw DbError(QStringLiteral("no current row"));
    const QVariant value = m_rows.at(m_pos).at(columnIndex(column));
    if (value.isNull() || !isDateTimeType(m_types.value(column.toLower())))
        return value;
    if (const auto time = parseTimeOfDay(value.toString()))
        return *time;
    return value;
}

void Recordset::addNew()
{
    if (!m_connection || m_table.isEmpty())
        throw DbError(QStringLiteral("recordset cannot add rows"));
    // One null per column: a column that setField() does not touch is inserted as NULL.
    m_added.append(QVariantList(m_columns.size()));
}

void Recordset::setField(const QString& column, const QVariant& value)
{
    if (m_added.isEmpty())
        throw DbError(QStringLiteral("setField without addNew"));
    m_added.last()[columnIndex(column)] = value;
}

void Recordset::update()
{
    if (m_added.isEmpty())
        return;
    if (!m_connection || !m_connection->isOpen())
        throw DbError(QStringLiteral("connection not open"));

    // For columns id and name this builds INSERT INTO "t" ("id","name") VALUES (?,?); doubling a
    // quote inside a name keeps it part of the name.
    QStringList quoted;
    QStringList marks;
    for (const QString& c : m_columns) {
        quoted << QLatin1Char('"') + QString(c).replace('"', "\"\"") + QLatin1Char('"');
        marks << QStringLiteral("?");
    }
    const QString sql = QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                            .arg(QString(m_table).replace('"', "\"\""), quoted.join(','), marks.join(','));

    QSqlDatabase db = QSqlDatabase::database(m_connection->m_name, false);
    const bool ownTransaction = !m_connection->m_inTransaction;
    if (ownTransaction && !db.transaction())
        fail(QStringLiteral("begin transaction"), db.lastError());
    try {
        QSqlQuery q(db);
        if (!q.prepare(sql))
            fail(sql, q.lastError());
        for (const QVariantList& row : std::as_const(m_added)) {
            for (int i = 0; i < m_columns.size(); ++i) {
                QVariant value = row.at(i);
                if (!value.isNull() && isDateTimeType(m_types.value(m_columns.at(i).toLower()))) {
                    // A QTime is taken as it is and anything else is parsed from its text; a value
                    // that yields no valid time aborts the whole update.
                    const auto time = value.typeId() == QMetaType::QTime
                                          ? std::optional<QTime>(value.toTime())
                                          : parseTimeOfDay(value.toString());
                    if (!time || !time->isValid())
                        throw DbError(QStringLiteral("not a time of day: \"%1\"").arg(value.toString()));
                    value = storedTimeText(*time);
                } else if (!value.isNull()) {
                    // Other values are bound as text; SQLite turns "5" back into a number where
                    // the column's declared type has numeric affinity.
                    value = value.toString();
                }
                q.bindValue(i, value);
            }
            if (!q.exec())
                fail(sql, q.lastError());
        }
        if (ownTransaction && !db.commit())
            fail(QStringLiteral("commit"), db.lastError());
    } catch (const DbError&) {
        if (ownTransaction)
            db.rollback();
        // Dropped on failure too, so a later update() does not send the same rows again.
        m_added.clear();
        throw;
    }
    m_added.clear();
}

void Recordset::close()
{
    m_rows.clear();
    m_added.clear();
    m_pos = 0;
    // From here eof() is true and addNew() throws, so a closed recordset no longer touches the
    // connection.
    m_connection = nullptr;
}
