// The revisions of the tables an editor saves over: the revision of a table as the load put
// it in force is the one a save finds in the store (the load and the save's check read the
// table alike), and every change another program may make to the table is a conflict for a
// save over the revision read before it, which then writes nothing.
#include "TestSupport.h"
#include "model/StationsStore.h"
#include "model/TimetableStore.h"
#include "platform/Database.h"

#include <QTest>

namespace {

// The program folder's tables as a school's might hold them: rows out of time order, two at
// one time, weekday cells other than 是 and 否, a time without its leading zero as an older
// tool wrote it, two whose time is none; two stations.
struct Rig
{
    TestFolder folder;
    ProgramFolder programFolder{folder.path()};
    QString database = programFolder.databaseFile();
    Timetable timetable;
    Stations stations;
    Playlist playlist;
    Settings settings{folder.path()};
    StoreLoader loader{programFolder, timetable, stations, playlist, settings};

    Rig()
    {
        folder.writeTimetable(
            {{QStringLiteral("9:00"), QStringLiteral("下课"), QStringLiteral("是是是是是否否")},
             {QStringLiteral("8:00"), QStringLiteral("上课"), QStringLiteral("是是x是是否")},
             {QStringLiteral("8:00"), QStringLiteral("放音乐"), QStringLiteral("否否否否否是是")}});
        Connection db;
        db.open(database);
        db.execute(QStringLiteral(
            "insert into lin values ('7:05:00', '预备', '是', '是', '是', '是', '是', '', '')"));
        // Rows whose time is no time of day: the load leaves them out, and so does the save's
        // check, or every save would be a conflict while they are there.
        db.execute(
            QStringLiteral("insert into lin values (NULL, '坏行', '是', '是', '是', '是', '是', '', '')"));
        db.execute(QStringLiteral(
            "insert into lin values ('zz:garbage', '怪行', '是', '是', '是', '是', '是', '', '')"));
        db.close();
        folder.writeStations({{QStringLiteral("校园台"), QStringLiteral("http://radio.example/a")},
                              {QStringLiteral("新闻台"), QStringLiteral("https://radio.example/b")}});
        QVERIFY(loader.load().databaseRead);
    }

    QString revisionInForce(const QString& table) const
    {
        if (table == QStringLiteral("lin"))
            return TimetableStore::revisionOf(timetable.rows());
        QVector<Stations::Station> list;
        for (int i = 0; i < stations.size(); ++i)
            list << stations.at(i);
        return StationsStore::revisionOf(list);
    }

    TableSave saveOver(const QString& table, const QString& revision) const
    {
        if (table == QStringLiteral("lin"))
            return TimetableStore::saveOver(database, revision, {{"6:30:00", "上课", schoolDays()}});
        return StationsStore::saveOver(database, revision,
                                       {{QStringLiteral("台"), QStringLiteral("http://a.example/")}});
    }
};

} // namespace

Q_DECLARE_METATYPE(TableSave::Kind)

class TestTableRevision : public QObject
{
    Q_OBJECT
private slots:
    void aSaveOverTheRevisionInForceIsSavedAndNamesTheNextOne_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("timetable") << QStringLiteral("lin");
        QTest::newRow("stations") << QStringLiteral("电台");
    }
    void aSaveOverTheRevisionInForceIsSavedAndNamesTheNextOne()
    {
        QFETCH(QString, table);
        Rig rig;
        const QString before = rig.revisionInForce(table);
        const TableSave saved = rig.saveOver(table, before);
        QCOMPARE(saved.kind, TableSave::Kind::Saved);
        QVERIFY(saved.revision != before);
        QVERIFY(rig.loader.load().databaseRead);
        QCOMPARE(rig.revisionInForce(table), saved.revision);
    }

    void everyChangeElsewhereIsAConflict_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("change");
        QTest::newRow("a weekday cell")
            << QStringLiteral("lin") << QStringLiteral("update lin set 周三 = '否' where 铃声 = '上课'");
        QTest::newRow("a bell") << QStringLiteral("lin")
                                << QStringLiteral("update lin set 铃声 = '上课' where 铃声 = '下课'");
        QTest::newRow("a time") << QStringLiteral("lin")
                                << QStringLiteral("update lin set 时间 = '09:00:01' where 铃声 = '下课'");
        QTest::newRow("a row added")
            << QStringLiteral("lin")
            << QStringLiteral(
                   "insert into lin values ('12:00:00', '下课', '是', '是', '是', '是', '是', '否', '否')");
        QTest::newRow("a row removed")
            << QStringLiteral("lin") << QStringLiteral("delete from lin where 铃声 = '预备'");
        QTest::newRow("the table dropped") << QStringLiteral("lin") << QStringLiteral("drop table lin");
        QTest::newRow("a station's name")
            << QStringLiteral("电台")
            << QStringLiteral("update 电台 set 电台 = '音乐台' where 电台 = '校园台'");
        QTest::newRow("an address")
            << QStringLiteral("电台")
            << QStringLiteral("update 电台 set 地址 = 'http://radio.example/c' where 电台 = '新闻台'");
        QTest::newRow("the stations emptied") << QStringLiteral("电台") << QStringLiteral("delete from 电台");
    }
    void everyChangeElsewhereIsAConflict()
    {
        QFETCH(QString, table);
        QFETCH(QString, change);
        Rig rig;
        const QString loaded = rig.revisionInForce(table);
        Connection elsewhere;
        elsewhere.open(rig.database);
        elsewhere.execute(change);
        elsewhere.close();
        const QByteArray changed = rig.folder.readFile(QStringLiteral("sys.mdb"));

        const TableSave refused = rig.saveOver(table, loaded);
        QCOMPARE(refused.kind, TableSave::Kind::Conflict);
        QCOMPARE(rig.folder.readFile(QStringLiteral("sys.mdb")), changed);
        QVERIFY(refused.revision != loaded);
        // The revision named is the stored table's: a save over it, the operator having seen
        // that table, goes through.
        const TableSave saved = rig.saveOver(table, refused.revision);
        QCOMPARE(saved.kind, TableSave::Kind::Saved);
    }
};

QTEST_MAIN(TestTableRevision)
#include "tst_tablerevision.moc"
