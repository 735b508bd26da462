/*
 * Runs Connection and Recordset against real SQLite files in a temporary directory. Before each
 * test, and before each data row of one, init() deletes sys.mdb and creates it again with an empty
 * table lin, so no test sees rows of another. Tests write through addNew(), setField() and
 * update(), or through execute() and replaceTable(), and read back with a new query. Refused
 * operations must throw DbError, and several tests then check that the stored data is what it was
 * before.
 */
#include "platform/Database.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

class TestDatabase : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // The database under test; the directory outlives the single test, the file does not.
    QString m_path;

private slots:
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("sys.mdb"));
        // createDatabase() throws when the file exists, so the last test's file must go first. On
        // the first run there is nothing to remove and the false result does not matter.
        QFile::remove(m_path);
        Connection::createDatabase(m_path);
        Connection db;
        db.open(m_path);
        db.execute(
            QStringLiteral("CREATE TABLE lin(时间 datetime,铃声 varchar,周一 varchar,周二 varchar,周三 "
                           "varchar,周四 varchar,周五 varchar,周六 varchar,周日 varchar)"));
    }

    void timesAreStoredSoThatOrderByTimeOrdersByTime()
    {
        Connection db;
        db.open(m_path);
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        // Given out of order and in four spellings. As plain text "10:00:00" would sort first,
        // before "1899-..." and "8:00", so the expected order appears only if the stored form
        // sorts by time of day and the leading date does not count.
        for (const char* t : {"10:00:00", "8:00", "9:05:30", "1899-12-30 07:59:55"}) {
            rs.addNew();
            rs.setField(QStringLiteral("时间"), QString::fromLatin1(t));
            rs.setField(QStringLiteral("铃声"), QStringLiteral("上课"));
        }
        // One update() stores all four added rows.
        rs.update();
        Recordset sorted = db.query(QStringLiteral("select * from lin order by 时间"));
        QCOMPARE(sorted.recordCount(), 4);
        QList<QTime> times;
        for (; !sorted.eof(); sorted.moveNext())
            times << sorted.field(QStringLiteral("时间")).toTime();
        QCOMPARE(times, (QList<QTime>{QTime(7, 59, 55), QTime(8, 0), QTime(9, 5, 30), QTime(10, 0)}));
    }

    void aTextThatIsNoTimeFailsTheWholeStore_data()
    {
        QTest::addColumn<QString>("bad");
        QTest::addRow("empty") << QString();
        QTest::addRow("letters") << QStringLiteral("八点");
        // The next two rows are one past the last valid value: hours end at 23, minutes at 59.
        QTest::addRow("hour 24") << QStringLiteral("24:00:00");
        QTest::addRow("minute 60") << QStringLiteral("8:60");
    }
    void aTextThatIsNoTimeFailsTheWholeStore()
    {
        QFETCH(QString, bad);
        Connection db;
        db.open(m_path);
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        rs.addNew();
        rs.setField(QStringLiteral("时间"), QStringLiteral("8:00:00"));
        rs.addNew();
        rs.setField(QStringLiteral("时间"), bad);
        // The good row was added before the bad one, so a store that kept what it had written up
        // to the failure would leave one row. The count of 0 shows that it is all or nothing.
        QVERIFY_THROWS_EXCEPTION(DbError, rs.update());
        QCOMPARE(db.query(QStringLiteral("select * from lin")).recordCount(), 0);
    }

    void textKeepsLongChineseValues()
    {
        // In UTF-8 these are 255 x 3 = 765 bytes, so a limit of 255 counted in bytes would cut the
        // text.
        const QString longText = QString(255, QChar(0x94C3)); // 255 x 铃
        Connection db;
        db.open(m_path);
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        rs.addNew();
        rs.setField(QStringLiteral("时间"), QStringLiteral("8:00"));
        rs.setField(QStringLiteral("铃声"), longText);
        rs.update();
        Recordset back = db.query(QStringLiteral("select * from lin"));
        QCOMPARE(back.field(QStringLiteral("铃声")).toString(), longText);
        // A column that was never set reads back as null, not as an empty text.
        QVERIFY(back.field(QStringLiteral("周一")).isNull());
    }

    void transactionRollbackRestoresTheDroppedTable()
    {
        Connection db;
        db.open(m_path);
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        rs.addNew();
        rs.setField(QStringLiteral("时间"), QStringLiteral("8:00"));
        rs.update();
        db.beginTransaction();
        // The rollback has to undo schema changes too. The new lin is empty, so a count of 1 can
        // only come from the old table.
        db.execute(QStringLiteral("DROP TABLE lin"));
        db.execute(QStringLiteral("CREATE TABLE lin(时间 datetime)"));
        db.rollback();
        QCOMPARE(db.query(QStringLiteral("select * from lin")).recordCount(), 1);
    }

    // What the file holds of table lin, its definition first, then one "时间|铃声" per row.
    static QStringList linAsStored(Connection& db)
    {
        QStringList stored;
        // SQLite keeps the text of the CREATE TABLE statement here, so a changed column name or
        // type shows up even when the table has no rows.
        Recordset schema = db.query(QStringLiteral("select sql from sqlite_master where name = 'lin'"));
        stored << (schema.eof() ? QString() : schema.field(QStringLiteral("sql")).toString());
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        for (; !rs.eof(); rs.moveNext())
            stored << rs.field(QStringLiteral("时间")).toTime().toString(QStringLiteral("HH:mm:ss")) + '|' +
                          rs.field(QStringLiteral("铃声")).toString();
        return stored;
    }

    // Whatever the file held, the table afterwards is the one asked for: its definition as
    // given, its rows in order.
    void aReplacedTableIsExactlyTheNewOne_data()
    {
        QTest::addColumn<QString>("before"); // statements run first, separated by ';'
        QTest::addRow("the table with rows")
            << QStringLiteral("INSERT INTO lin(时间,铃声) VALUES('07:00:00','旧')");
        // The replacement must not depend on finding a table to drop.
        QTest::addRow("no such table") << QStringLiteral("DROP TABLE lin");
        // Here lin lacks the column 时间, so emptying the table and inserting the new rows would not
        // be enough.
        QTest::addRow("other columns")
            << QStringLiteral("DROP TABLE lin;CREATE TABLE lin(铃声 varchar,a int)");
    }
    void aReplacedTableIsExactlyTheNewOne()
    {
        QFETCH(QString, before);
        Connection db;
        db.open(m_path);
        // The split knows nothing of quotes, so a statement in the data rows must not contain ';'
        // inside a text.
        for (const QString& statement : before.split(';'))
            db.execute(statement);
        // One time is a text and the other a QTime, and both must end up stored alike. 9:00 stands
        // before 8:00, so rows that had been sorted would fail the comparison.
        db.replaceTable(
            QStringLiteral("lin"), QStringLiteral("时间 datetime,铃声 varchar"),
            {{QStringLiteral("9:00"), QStringLiteral("下课")}, {QTime(8, 0), QStringLiteral("上课")}});
        QCOMPARE(linAsStored(db),
                 (QStringList{QStringLiteral("CREATE TABLE lin(时间 datetime,铃声 varchar)"),
                              QStringLiteral("09:00:00|下课"), QStringLiteral("08:00:00|上课")}));
        // An empty row list is a valid request: it leaves the table defined and without rows.
        db.replaceTable(QStringLiteral("lin"), QStringLiteral("时间 datetime,铃声 varchar"), {});
        QCOMPARE(linAsStored(db),
                 QStringList{QStringLiteral("CREATE TABLE lin(时间 datetime,铃声 varchar)")});
    }

    // A refused row leaves the table, its definition and its rows, as it was, and the
    // connection takes the next statement.
    void aRefusedReplaceLeavesTheTableAsItWas_data()
    {
        QTest::addColumn<QVariantList>("bad");
        // This row has the right number of values but a bad one; the next two have one value too
        // few and one too many for the two columns.
        QTest::addRow("no time of day") << QVariantList{QStringLiteral("八点"), QStringLiteral("上课")};
        QTest::addRow("too few values") << QVariantList{QStringLiteral("8:00")};
        QTest::addRow("too many values")
            << QVariantList{QStringLiteral("8:00"), QStringLiteral("上课"), QStringLiteral("x")};
    }
    void aRefusedReplaceLeavesTheTableAsItWas()
    {
        QFETCH(QVariantList, bad);
        Connection db;
        db.open(m_path);
        db.execute(QStringLiteral("INSERT INTO lin(时间,铃声) VALUES('07:00:00','旧')"));
        const QStringList before = linAsStored(db);
        // The bad row comes second, so a replacement given up halfway would show as a missing
        // 07:00 row or a new 09:00 one.
        QVERIFY_THROWS_EXCEPTION(
            DbError, db.replaceTable(QStringLiteral("lin"), QStringLiteral("时间 datetime,铃声 varchar"),
                                     {{QStringLiteral("9:00"), QStringLiteral("下课")}, bad}));
        QCOMPARE(linAsStored(db), before);
        db.execute(QStringLiteral("DELETE FROM lin"));
        // What remains is the entry for the definition.
        QCOMPARE(linAsStored(db).size(), 1);
    }

    // Inside the caller's transaction the replacement is the caller's to commit or undo.
    void aReplaceInTheCallersTransactionEndsWithIt()
    {
        Connection db;
        db.open(m_path);
        db.execute(QStringLiteral("INSERT INTO lin(时间,铃声) VALUES('07:00:00','旧')"));
        const QStringList before = linAsStored(db);
        const QList<QVariantList> rows{{QStringLiteral("9:00"), QStringLiteral("下课")}};
        db.beginTransaction();
        db.replaceTable(QStringLiteral("lin"), QStringLiteral("时间 datetime,铃声 varchar"), rows);
        // Had replaceTable() committed by itself, this rollback could not bring the 07:00 row
        // back.
        db.rollback();
        QCOMPARE(linAsStored(db), before);
        db.beginTransaction();
        db.replaceTable(QStringLiteral("lin"), QStringLiteral("时间 datetime,铃声 varchar"), rows);
        db.commit();
        db.close();
        // A second connection, opened after the first is closed, sees only what the commit wrote
        // to the file.
        Connection again;
        again.open(m_path);
        QCOMPARE(linAsStored(again),
                 (QStringList{QStringLiteral("CREATE TABLE lin(时间 datetime,铃声 varchar)"),
                              QStringLiteral("09:00:00|下课")}));
    }

    void failuresAreRaised()
    {
        Connection missing;
        QVERIFY_THROWS_EXCEPTION(DbError, missing.open(m_dir.filePath("none.mdb")));
        // SQLite by default creates a missing file on opening; here a wrong path must not leave an
        // empty database behind.
        QVERIFY(!QFile::exists(m_dir.filePath("none.mdb")));

        Connection db;
        db.open(m_path);
        QVERIFY_THROWS_EXCEPTION(DbError, db.execute(QStringLiteral("DROP TABLE list")));
        QVERIFY_THROWS_EXCEPTION(DbError, db.query(QStringLiteral("select * from 电台")));
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        QVERIFY(rs.eof());
        // With no current row, reading a field and moving on both throw; callers have to ask eof()
        // first.
        QVERIFY_THROWS_EXCEPTION(DbError, rs.field(QStringLiteral("铃声")));
        QVERIFY_THROWS_EXCEPTION(DbError, rs.moveNext());
        rs.addNew();
        // After addNew() there is a row to write to, so the failure comes from the column name.
        QVERIFY_THROWS_EXCEPTION(DbError, rs.setField(QStringLiteral("no such column"), 1));
    }

    void aCorruptFileFailsOnFirstUse()
    {
        const QString corrupt = m_dir.filePath(QStringLiteral("corrupt.mdb"));
        QFile f(corrupt);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x5a'));
        f.close();
        Connection db;
        // SQLite may read the file's header only at the first statement, so the error may come
        // from open() or from query(); either will do. QFAIL records the failure before it leaves,
        // so the catch cannot hide it.
        try {
            db.open(corrupt);
            db.query(QStringLiteral("select * from lin"));
            QFAIL("a corrupt file must fail");
        } catch (const DbError&) {
        }
    }

    // A path is opened as it is, ';' and '=' in a file name too.
    void aPathIsOpenedAsItIs()
    {
        // Read as a list of settings, this name would break at the ';' and set Data Source to
        // x.ls.
        const QString path = m_dir.filePath(QStringLiteral("备份;Data Source=x.ls"));
        Connection::createDatabase(path);
        Connection db;
        db.open(path);
        db.execute(QStringLiteral("CREATE TABLE t(a varchar)"));
        db.close();
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("x.ls"))));
        Connection again;
        again.open(path);
        // Finding table t through the same path shows that both connections opened the same file.
        QCOMPARE(again.query(QStringLiteral("select * from t")).recordCount(), 0);
    }

    void createRefusesAnExistingFile()
    {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Comparing all bytes also catches a file that was emptied or rewritten before the throw.
        const QByteArray before = f.readAll();
        f.close();
        QVERIFY_THROWS_EXCEPTION(DbError, Connection::createDatabase(m_path));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void aLockedDatabaseFailsInsteadOfWaiting()
    {
        Connection holder;
        holder.open(m_path);
        holder.beginTransaction();
        // By this insert at the latest, holder has SQLite's write lock, and it keeps it until the
        // rollback.
        holder.execute(QStringLiteral("INSERT INTO lin(铃声) VALUES('x')"));
        Connection db;
        db.open(m_path);
        // Both connections live in one thread, so holder cannot let go while db waits: waiting
        // without a limit would hang the test here.
        QVERIFY_THROWS_EXCEPTION(DbError, db.execute(QStringLiteral("DROP TABLE lin")));
        holder.rollback();
        // The same statement on the same connection now passes, so the lock was the cause and the
        // failure did no lasting harm to db.
        db.execute(QStringLiteral("DROP TABLE lin"));
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
