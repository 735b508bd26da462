#include "TestSupport.h"
#include "model/State.h"
#include "model/StoreLoader.h"
#include "platform/Database.h"
#include "platform/Gbk.h"

#include <QFile>
#include <QTest>
#include <QTimer>

class TestStoreLoader : public QObject
{
    Q_OBJECT

    struct Loaded
    {
        std::unique_ptr<State> state = std::make_unique<State>();
        std::unique_ptr<QTimer> timer1 = std::make_unique<QTimer>();
        std::unique_ptr<StoreLoader> loader;
    };
    Loaded make(const ProgramFolder& folder)
    {
        Loaded l;
        l.state->apppath = folder.path();
        StoreLoader::formatGrid(l.state->timetableView);
        l.timer1->start(StoreLoader::kRunningInterval);
        l.loader = std::make_unique<StoreLoader>(*l.state, *l.timer1);
        return l;
    }
    // Loads `folder` with a Set.ini that holds only `key`=`value`.
    Loaded loadWithSetting(ProgramFolder& folder, const QString& key, const QByteArray& value)
    {
        folder.writeIni(gbk::encode(QStringLiteral("[sysini]\r\n") + key + '=') + value + "\r\n");
        Loaded l = make(folder);
        l.loader->load();
        return l;
    }
    static QList<TimetableRow> rows(int n)
    {
        QList<TimetableRow> list;
        for (int i = 0; i < n; ++i)
            list << TimetableRow{QTime(6, 0).addSecs(i * 60).toString("H:mm:ss"),
                                 QStringLiteral("铃%1").arg(i)};
        return list;
    }
    static QStringList actions(const State& s)
    {
        QStringList list;
        for (const Timetable::Row& row : s.timetable.rows())
            list << row.action;
        return list;
    }
    static QString cell(const State& s, int viewRow, int column)
    {
        const TimetableView::Row row = s.timetableView.row(viewRow - 1);
        return column == 0 ? row.action : row.time;
    }

private slots:
    void oneRowIsLoadedIntoGlobalsAndView()
    {
        ProgramFolder folder;
        folder.writeTimetable(
            {{QStringLiteral("7:30"), QStringLiteral("上课"), QStringLiteral("是否是否是否是")}});
        Loaded l = make(folder);
        l.loader->load();
        const State& s = *l.state;
        QCOMPARE(s.timetable.size(), 1);
        QCOMPARE(s.timetable.at(0).time, QTime(7, 30));
        QCOMPARE(s.timetable.at(0).action, QStringLiteral("上课"));
        // Weekday index 0 is Sunday: the row's columns run Monday .. Sunday.
        const WeekFlags expected{QStringLiteral("是"), QStringLiteral("是"), QStringLiteral("否"),
                                 QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("是"),
                                 QStringLiteral("否")};
        QCOMPARE(s.timetable.at(0).days, expected);
        QVERIFY(s.timetable.at(0).appliesOn(1) && !s.timetable.at(0).appliesOn(2)); // 周一 yes, 周二 no
        QCOMPARE(cell(s, 1, 0), QStringLiteral("上课"));
        QCOMPARE(cell(s, 1, 1), QStringLiteral("7:30:00"));
        QCOMPARE(s.nowPlaying, QStringLiteral("上课"));
    }

    void rowsAreOrderedByTime()
    {
        ProgramFolder folder;
        folder.writeTimetable({{QStringLiteral("10:00"), QStringLiteral("c")},
                               {QStringLiteral("8:00"), QStringLiteral("a")},
                               {QStringLiteral("9:00"), QStringLiteral("b")}});
        Loaded l = make(folder);
        l.loader->load();
        QCOMPARE(actions(*l.state), (QStringList{"a", "b", "c"}));
        QCOMPARE(cell(*l.state, 1, 1), QStringLiteral("8:00:00"));
    }

    void viewGrowsButNeverShrinks_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("viewRows"); // data rows of the view after the second load
        QTest::addRow("10 rows keep 27 data rows") << 10 << 10 << 27;
        QTest::addRow("27 rows fit") << 27 << 27 << 27;
        QTest::addRow("28 rows grow the view") << 28 << 28 << 28;
        QTest::addRow("29 rows grow the view") << 29 << 29 << 29;
        QTest::addRow("40 then 10 keeps 40") << 40 << 10 << 40;
    }
    void viewGrowsButNeverShrinks()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, viewRows);
        ProgramFolder folder;
        folder.writeTimetable(rows(first));
        Loaded l = make(folder);
        l.loader->load();
        folder.writeTimetable(rows(second));
        l.loader->load();
        const State& s = *l.state;
        QCOMPARE(s.timetable.size(), second);
        QCOMPARE(s.timetableView.rowCount(), viewRows);
        QCOMPARE(cell(s, second, 0), QStringLiteral("铃%1").arg(second - 1));
        for (int r = second + 1; r <= viewRows; ++r) {
            QCOMPARE(cell(s, r, 0), QString());
            QCOMPARE(cell(s, r, 1), QString());
        }
    }

    void emptyTablesAreNoFailure()
    {
        ProgramFolder folder;
        folder.writeIni(gbk::encode(QStringLiteral("[sysini]\r\n标题=实验小学\r\n")));
        Loaded l = make(folder);
        l.state->playlist.setFiles(QStringList{QStringLiteral("old")});
        l.state->stations.replace({{QStringLiteral("old"), QStringLiteral("http://old/")}});
        l.loader->load();
        const State& s = *l.state;
        QVERIFY(s.timetable.isEmpty());
        QVERIFY(s.stations.isEmpty() && s.playlist.files().isEmpty());
        QCOMPARE(s.nowPlaying, QString());
        QCOMPARE(s.titleText, QStringLiteral("实验小学"));
    }

    void stationsAndMusicAreLoadedInOrder()
    {
        ProgramFolder folder;
        folder.writeStations({{QStringLiteral("新闻台"), QStringLiteral("http://a/1")},
                              {QStringLiteral("音乐台"), QStringLiteral("http://a/2")}});
        folder.writeMusic({QStringLiteral("/m/1.mp3"), QStringLiteral("/m/2.mp3")});
        Loaded l = make(folder);
        l.state->stations.setNext(1);
        l.loader->load();
        QCOMPARE(l.state->stations.names(),
                 (QStringList{QStringLiteral("新闻台"), QStringLiteral("音乐台")}));
        QCOMPARE(l.state->stations.at(1).url, QStringLiteral("http://a/2"));
        QCOMPARE(l.state->playlist.files(),
                 (QStringList{QStringLiteral("/m/1.mp3"), QStringLiteral("/m/2.mp3")}));
        QCOMPARE(l.state->stations.next(), 1);
    }

    void aSettingsFileWithoutKeysGivesTheDefaults()
    {
        ProgramFolder folder;
        folder.writeIni("[sysini]\r\n");
        Loaded l = make(folder);
        l.loader->load();
        const State& s = *l.state;
        QCOMPARE(s.weatherCity, QStringLiteral(" "));
        QCOMPARE(s.cityHomophone, QString());
        QCOMPARE(s.shutdownTime, QTime(23, 0));
        QCOMPARE(s.shutdownFlag, QStringLiteral("0"));
        QCOMPARE(s.syncTime, QTime(12, 0));
        QCOMPARE(s.syncFlag, QStringLiteral("1"));
        QCOMPARE(s.commPort, 1);
        QCOMPARE(s.timetableStation, QStringLiteral("0"));
        QCOMPARE(s.musicSeconds, QStringLiteral("900"));
        QCOMPARE(s.titleText, QStringLiteral("青澄铃声系统"));
        QCOMPARE(s.timetableRunning, 1);
        QVERIFY(l.timer1->isActive());
        QCOMPARE(l.timer1->interval(), 350);
        QCOMPARE(s.timetableLight, colour::green);
    }

    void aMusicLengthThatWouldNeverStopCountsAs900_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("mutime");
        QTest::addRow("0") << QByteArray("0") << QStringLiteral("900");
        QTest::addRow("empty") << QByteArray("") << QStringLiteral("900");
        QTest::addRow("not a number") << QByteArray("abc") << QStringLiteral("900");
        QTest::addRow("negative") << QByteArray("-60") << QStringLiteral("900");
        QTest::addRow("rounds to 0") << QByteArray("0.4") << QStringLiteral("900");
        QTest::addRow("a length stays") << QByteArray("60") << QStringLiteral("60");
    }
    void aMusicLengthThatWouldNeverStopCountsAs900()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, mutime);
        ProgramFolder folder;
        const Loaded l = loadWithSetting(folder, QStringLiteral("音乐时长"), value);
        QCOMPARE(l.state->musicSeconds, mutime);
    }

    void scheduleState_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("linstate");
        QTest::addRow("0 stops") << QByteArray("0") << 0;
        QTest::addRow("1.0 counts as 1") << QByteArray("1.0") << 1;
        QTest::addRow("2 stops") << QByteArray("2") << 0;
    }
    void scheduleState()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, linstate);
        ProgramFolder folder;
        const Loaded l = loadWithSetting(folder, QStringLiteral("打铃状态"), value);
        QCOMPARE(l.state->timetableRunning, linstate);
        QCOMPARE(l.timer1->isActive(), linstate == 1);
        QCOMPARE(l.state->timetableLight, linstate == 1 ? colour::green : colour::black);
    }

    void aTimeThatIsNoTimeStopsTheLoadAtThatStep()
    {
        ProgramFolder folder;
        folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        {
            Connection db;
            db.open(QStringLiteral("Data Source=") + folder.file(QStringLiteral("sys.mdb")));
            db.execute(QStringLiteral("INSERT INTO lin(时间,铃声,周一) VALUES('九点','坏行','是')"));
        }
        folder.writeIni(gbk::encode(QStringLiteral("[sysini]\r\n标题=实验小学\r\n打铃状态=0\r\n")));
        Loaded l = make(folder);
        l.loader->load();
        const State& s = *l.state;
        // The rows before the bad one are in force; the bad row and everything after stay blank.
        QCOMPARE(s.timetable.size(), 2);
        QCOMPARE(s.timetable.at(0).action, QStringLiteral("上课"));
        QCOMPARE(s.timetable.at(1).action, QStringLiteral("坏行"));
        QCOMPARE(s.timetable.at(1).time, QTime(0, 0));
        QCOMPARE(s.timetable.at(1).days[1], QString());
        // Later steps keep their previous values.
        QCOMPARE(s.titleText, QStringLiteral("青澄铃声系统"));
        QVERIFY(!s.timetableRunning.has_value());
        QVERIFY(l.timer1->isActive());
        QVERIFY(s.playlist.files().isEmpty());
    }

    void aBadSettingStopsTheLoadThere()
    {
        ProgramFolder folder;
        folder.writeIni(
            gbk::encode(QStringLiteral("[sysini]\r\n天气预报城市=长沙\r\n关机时间=abc\r\n是否关机=1\r\n")));
        Loaded l = make(folder);
        l.loader->load();
        QCOMPARE(l.state->weatherCity, QStringLiteral("长沙"));
        QCOMPARE(l.state->shutdownTime, QTime(0, 0));
        QCOMPARE(l.state->shutdownFlag, QString());
    }

    void aMissingDatabaseLeavesTheInitialValues()
    {
        ProgramFolder folder;
        QVERIFY(QFile::remove(folder.file(QStringLiteral("sys.mdb"))));
        folder.writeIni(gbk::encode(QStringLiteral("[sysini]\r\n标题=实验小学\r\n打铃状态=0\r\n")));
        Loaded l = make(folder);
        l.loader->load();
        const State& s = *l.state;
        QVERIFY(s.timetable.isEmpty());
        QCOMPARE(s.titleText, QStringLiteral("青澄铃声系统"));
        QVERIFY(!s.timetableRunning.has_value());
        QCOMPARE(l.timer1->interval(), 350);
        QVERIFY(l.timer1->isActive());
        QCOMPARE(s.timetableLight, colour::green);
        QCOMPARE(s.weatherCity, QString());
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("sys.mdb"))));
    }

    void theLoadNeverWritesAStore()
    {
        ProgramFolder folder;
        folder.writeTimetable(rows(3));
        folder.writeIni(gbk::encode(QStringLiteral("[sysini]\r\nCOM=2\r\n")));
        const QByteArray db = folder.readFile(QStringLiteral("sys.mdb"));
        const QByteArray ini = folder.readFile(QStringLiteral("Set.ini"));
        Loaded l = make(folder);
        l.loader->load();
        QCOMPARE(l.state->commPort, 2);
        QCOMPARE(folder.readFile(QStringLiteral("sys.mdb")), db);
        QCOMPARE(folder.readFile(QStringLiteral("Set.ini")), ini);
    }
};

QTEST_GUILESS_MAIN(TestStoreLoader)
#include "tst_storeloader.moc"
