#pragma once
// The database access component over SQLite: connections to a database file, statements
// run as given, recordsets with an exact row count as soon as they are open.
// One connection is used by one thread (the thread that opened it). Every failure throws DbError; nothing
// stays open after close() or destruction.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <stdexcept>

class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

class Recordset;

class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the database file `path`. A missing file fails.
    void open(const QString& path);
    void close();
    bool isOpen() const;

    // Definition statements (DROP TABLE, CREATE TABLE) and other statements without rows.
    void execute(const QString& sql);
    // A statement with its `?` placeholders bound to `values` in order, so no value is ever
    // read as SQL.
    void execute(const QString& sql, const QVariantList& values);
    // Queries; the rows are read at once, so the count is exact. With `values` bound to the
    // query's `?` placeholders.
    Recordset query(const QString& sql, const QVariantList& values = {});

    void beginTransaction();
    // A transaction that takes the file's write lock at once (BEGIN IMMEDIATE): what it reads
    // stays as read until it commits, since no other connection or process can write
    // meanwhile; one that cannot take the lock within the busy time-out fails.
    void beginWriteTransaction();
    void commit();
    void rollback();

    // Whether the file holds table `table`.
    bool hasTable(const QString& table);

    // Replaces table `table` by a new one with `columns` (as CREATE TABLE lists them,
    // "name type,...") holding `rows`, one value per column in that order, stored as
    // Recordset::update stores them. All or nothing: inside the caller's transaction when
    // one is open, else in one of its own. A file without the table gets it.
    void replaceTable(const QString& table, const QString& columns, const QList<QVariantList>& rows);

    // Creates a new, empty database file `path`; fails when the file exists.
    static void createDatabase(const QString& path);

private:
    friend class Recordset;
    QString m_name;
    bool m_inTransaction = false;
};

class Recordset
{
public:
    int recordCount() const { return static_cast<int>(m_rows.size()); }
    bool eof() const { return m_pos >= m_rows.size(); }
    void moveNext();
    // A field of the current row by column name; a datetime column reads as a QTime
    // (or as its raw text when that is no time), a NULL as an invalid QVariant.
    QVariant field(const QString& column) const;

    void addNew();
    void setField(const QString& column, const QVariant& value);
    // Stores the added rows, all or none. A datetime value that is no time of day fails.
    void update();
    void close();

private:
    friend class Connection;
    Recordset(Connection* connection, QString table, QStringList columns, QHash<QString, QString> types,
              QList<QVariantList> rows);
    int columnIndex(const QString& column) const;

    Connection* m_connection = nullptr;
    QString m_table;
    QStringList m_columns;
    QHash<QString, QString> m_types; // lower-case column name -> declared type
    QList<QVariantList> m_rows;
    qsizetype m_pos = 0;
    QList<QVariantList> m_added;
};
