/*
 * Checks how the stored data of a program folder, the sys.mdb database and Set.ini, is read into
 * the timetable, stations, playlist and settings, and what is kept when part of it is bad or
 * absent. A typical test writes the stores first, then builds the models over the folder, calls
 * load() and compares the models with what was written. The database is read before the settings,
 * so a failure there leaves the settings unread as well. Further tests send edited rows and
 * stations through the save functions and load again, to show that a refused save changes nothing.
 * Tests that also need the health report or the schedule use a CoreRig in place of the local
 * Models.
 */
#include "TestSupport.h"
#include "engine/Health.h"
#include "model/StationsStore.h"
#include "model/StoreLoader.h"
#include "model/TimetableStore.h"
#include "platform/Database.h"
#include "platform/Gbk.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// The class has no data members: each test builds its own folder and models, so the tests can run
// alone or in any order. The helpers stand outside the private slots because Qt Test would run a
// slot as a test.
class TestStoreLoader : public QObject
{
    Q_OBJECT

    // The models a load fills, over one program folder.
    struct Models
    {
        // Members are initialised in the order they are declared, whatever order is written here.
        // The settings take the folder's path at construction, so the tests write Set.ini before
        // they build a Models.
        explicit Models(const TestFolder& folder) : programFolder(folder.path()), settings(folder.path()) {}
        ProgramFolder programFolder;
        Settings settings;
        Timetable timetable;
        Stations stations;
        Playlist playlist;
        // The loader works on the members above through what it is given here, so it must stay
        // declared after them: it is then built last and destroyed first.
        StoreLoader loader{programFolder, timetable, stations, playlist, settings};
    };
    using Loaded = std::unique_ptr<Models>;
    // The models live on the heap because the loader is tied to its sibling members. Moving a
    // Models by value would leave the loader pointing at the old ones, while moving the unique_ptr
    // leaves their addresses alone.
    Loaded make(const TestFolder& folder) { return std::make_unique<Models>(folder); }
    // Loads `folder` with a Set.ini that holds only `key`=`value`.
    Loaded loadWithSetting(TestFolder& folder, const QString& key, const QByteArray& value)
    {
        // The key is encoded as GBK but the value is appended as raw bytes, so a caller has to
        // pass a value that is already in the file's encoding. The values used in this file are
        // plain ASCII.
        folder.writeIni(gbk::encode(QStringLiteral("[sysini]\r\n") + key + '=') + value + "\r\n");
        Loaded l = make(folder);
        (void)l->loader.load();
        return l;
    }
    // Makes n rows one minute apart from 6:00:00, so rows(3) gives 6:00:00, 6:01:00 and 6:02:00
    // with the actions 铃0, 铃1 and 铃2. QTime wraps at midnight, so from 1080 rows before it on, the
    // next row would start again at 0:00:00 and the times would no longer rise.
    static QList<TimetableRow> rows(int n)
    {
        QList<TimetableRow> list;
        for (int i = 0; i < n; ++i)
            list << TimetableRow{QTime(6, 0).addSecs(i * 60).toString("H:mm:ss"),
                                 QStringLiteral("铃%1").arg(i)};
        return list;
    }
    // Keeps the timetable's own order, so comparing the result with a list checks the order of the
    // rows as well as which rows are there.
    static QStringList actions(const Timetable& timetable)
    {
        QStringList list;
        for (const Timetable::Row& row : timetable.rows())
            list << row.action;
        return list;
    }

private slots:
    void oneRowIsLoadedIntoTheTimetable()
    {
        TestFolder folder;
        folder.writeTimetable(
            {{QStringLiteral("7:30"), QStringLiteral("上课"), QStringLiteral("是否是否是否是")}});
        Loaded l = make(folder);
        (void)l->loader.load();
        const Models& s = *l;
        QCOMPARE(s.timetable.size(), 1);
        QCOMPARE(s.timetable.at(0).time, QTime(7, 30));
        QCOMPARE(s.timetable.at(0).action, QStringLiteral("上课"));
        // Weekday index 0 is Sunday: the row's columns run Monday .. Sunday.
        const WeekFlags expected{QStringLiteral("是"), QStringLiteral("是"), QStringLiteral("否"),
                                 QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("是"),
                                 QStringLiteral("否")};
        // The written flags 是否是否是否是 start at Monday, so Sunday's 是 moves to the front and gives
        // 是是否是否是否. Without that shift index 1 would hold 否, and this comparison would fail.
        QCOMPARE(s.timetable.at(0).days, expected);
        QVERIFY(s.timetable.at(0).appliesOn(Weekday::Monday) &&
                !s.timetable.at(0).appliesOn(Weekday::Tuesday));
    }

    void rowsAreOrderedByTime()
    {
        TestFolder folder;
        // The rows are written out of order, and with times of different length. Sorted as text,
        // "10:00" would come before "8:00"; the expected order a, b, c therefore needs a
        // comparison by time of day.
        folder.writeTimetable({{QStringLiteral("10:00"), QStringLiteral("c")},
                               {QStringLiteral("8:00"), QStringLiteral("a")},
                               {QStringLiteral("9:00"), QStringLiteral("b")}});
        Loaded l = make(folder);
        (void)l->loader.load();
        QCOMPARE(actions(l->timetable), (QStringList{"a", "b", "c"}));
        QCOMPARE(l->timetable.at(0).time, QTime(8, 0));
    }

    void emptyTablesAreNoFailure()
    {
        TestFolder folder;
        folder.writeIni(gbk::encode(QStringLiteral("[sysini]\r\n标题=实验小学\r\n")));
        Loaded l = make(folder);
        // The playlist and the stations are filled beforehand, so the emptiness checked below
        // shows that a load replaces old entries even when the tables have no rows. With fresh
        // models the test would pass although the load did nothing to them.
        l->playlist.setFiles(QStringList{QStringLiteral("old")});
        l->stations.replace({{QStringLiteral("old"), QStringLiteral("http://old/")}});
        const StoreLoader::Result result = l->loader.load();
        // Both flags are true although no row was found: an empty table counts as read, and the
        // load goes on to the settings, as the title below confirms.
        QVERIFY(result.databaseRead && result.settingsRead);
        QVERIFY(l->timetable.isEmpty());
        QVERIFY(l->stations.isEmpty() && l->playlist.files().isEmpty());
        QCOMPARE(l->settings.title(), QStringLiteral("实验小学"));
    }

    void stationsAndMusicAreLoadedInOrder()
    {
        TestFolder folder;
        folder.writeStations({{QStringLiteral("新闻台"), QStringLiteral("http://a/1")},
                              {QStringLiteral("音乐台"), QStringLiteral("http://a/2")}});
        folder.writeMusic({QStringLiteral("/m/1.mp3"), QStringLiteral("/m/2.mp3")});
        Loaded l = make(folder);
        // The position is set before the load has put any station in the list. It must come
        // through the load unchanged, so filling the stations may not reset it to 0; here 1 is a
        // valid index, as two stations are loaded.
        l->stations.setNext(1);
        (void)l->loader.load();
        QCOMPARE(l->stations.names(), (QStringList{QStringLiteral("新闻台"), QStringLiteral("音乐台")}));
        QCOMPARE(l->stations.at(1).url, QStringLiteral("http://a/2"));
        QCOMPARE(l->playlist.files(), (QStringList{QStringLiteral("/m/1.mp3"), QStringLiteral("/m/2.mp3")}));
        QCOMPARE(l->stations.next(), 1);
    }

    void aSettingsFileWithoutKeysGivesTheDefaults()
    {
        TestFolder folder;
        // The section is there but holds no key, so each value compared below is the one used for
        // an absent key. That differs from a load which does not reach the settings, where other
        // initial values remain.
        folder.writeIni("[sysini]\r\n");
        Loaded l = make(folder);
        (void)l->loader.load();
        const Settings& s = l->settings;
        // The default city is a single space, not an empty string. A load that stops before the
        // settings leaves the city empty instead, so the two cases can be told apart.
        QCOMPARE(s.weatherCity(), QStringLiteral(" "));
        QCOMPARE(s.cityHomophone(), QString());
        QCOMPARE(s.shutdownTime(), QTime(23, 0));
        QVERIFY(!s.shutdownOn());
        QCOMPARE(s.syncTime(), QTime(12, 0));
        QVERIFY(s.syncOn());
        QCOMPARE(s.comPort(), 1);
        QCOMPARE(s.timetableStation(), QStringLiteral("0"));
        QCOMPARE(s.musicSeconds(), 900);
        QCOMPARE(s.title(), QStringLiteral("青澄铃声系统"));
        // An absent key counts as running. The value is an optional because a load that stops
        // earlier leaves it without any value, which is neither running nor stopped.
        QCOMPARE(s.timetableRunning(), std::optional(true));
        QCOMPARE(s.audioDevice(), QStringLiteral("auto"));
        QCOMPARE(s.shutdownCommand(), QStringLiteral("systemctl poweroff"));
        QCOMPARE(s.recordingLimitMb(), 200);
        QCOMPARE(s.webAllow(), QString());
        QCOMPARE(s.webHostNames(), QStringList());
    }

    // A number that is not valid keeps its key's default (logged), and the load goes on.
    void aNumberThatIsNotValidKeepsItsDefault_data()
    {
        // Each row spoils one key and leaves the others out of the file, so the test can compare
        // the same defaults for every row.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addRow("录音上限MB, no number") << QStringLiteral("录音上限MB") << QByteArray("abc");
        QTest::addRow("录音上限MB, zero") << QStringLiteral("录音上限MB") << QByteArray("0");
        // 65535 is the highest port number, so 70000 is a number but not a usable port, and the
        // default has to stand in for it.
        QTest::addRow("网页端口, past 65535") << QStringLiteral("网页端口") << QByteArray("70000");
        QTest::addRow("网页端口, no number") << QStringLiteral("网页端口") << QByteArray("x");
        QTest::addRow("音乐时长, zero") << QStringLiteral("音乐时长") << QByteArray("0");
    }
    void aNumberThatIsNotValidKeepsItsDefault()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        TestFolder folder;
        Loaded l = loadWithSetting(folder, key, value);
        QCOMPARE(l->settings.recordingLimitMb(), 200);
        QCOMPARE(l->settings.webPort(), 19780);
        QCOMPARE(l->settings.musicSeconds(), 900);
        // This value is set only if the load gets as far as the schedule state. Having it here
        // shows that the bad number did not end the load, unlike the bad time in
        // aBadSettingStopsTheLoadThere.
        QCOMPARE(l->settings.timetableRunning(), std::optional(true));
    }

    void theWebConsolesPeersAndNames_data()
    {
        QTest::addColumn<QString>("lines"); // of [sysini]
        QTest::addColumn<QString>("allow");
        QTest::addColumn<QStringList>("names");
        QTest::addRow("unset") << QString() << QString() << QStringList();
        // The default is 远程允许's default, not what 远程允许 holds.
        QTest::addRow("远程允许 set, 网页允许 not")
            << QStringLiteral("远程允许=10.0.0.0/8") << QString() << QStringList();
        QTest::addRow("网页允许 of its own")
            << QStringLiteral("远程允许=10.0.0.0/8\r\n网页允许=127.0.0.1/32, 192.168.10.0/24")
            << QStringLiteral("127.0.0.1/32, 192.168.10.0/24") << QStringList();
        // The blanks around the first name go and its capitals are lowered, while the order in the
        // file is kept. Code that looks a host name up in this list has to compare it in lower
        // case.
        QTest::addRow("names trimmed and in lower case")
            << QStringLiteral("网页主机名= Bell.School.LAN ,dalingji") << QString()
            << QStringList{QStringLiteral("bell.school.lan"), QStringLiteral("dalingji")};
        // Splitting ",a, ,A,b," at the commas gives an empty piece, a, a blank, A, b and an empty
        // piece. The empty and blank ones are dropped, A becomes a second a and is dropped too,
        // and a and b are left.
        QTest::addRow("empty names and repeats dropped")
            << QStringLiteral("网页主机名=,a, ,A,b,") << QString()
            << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    }
    void theWebConsolesPeersAndNames()
    {
        QFETCH(QString, lines);
        QFETCH(QString, allow);
        QFETCH(QStringList, names);
        TestFolder folder;
        folder.writeIni(gbk::encode(QStringLiteral("[sysini]\r\n") + lines + QStringLiteral("\r\n")));
        // No loader takes part here: these values can be read from a Settings that was just built
        // over the folder, without a load of the database.
        const Settings settings(folder.path());
        QCOMPARE(settings.webAllow(), allow);
        QCOMPARE(settings.webHostNames(), names);
    }

    // The limits are checked on the rounded number of seconds: 0.4 becomes 0 and falls back to
    // 900, while 59.6 becomes 60 and is kept. A day has 86400 seconds, so 90000 is too long and
    // falls back as well.
    void aMusicLengthThatWouldNeverStopCountsAs900_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("seconds");
        QTest::addRow("0") << QByteArray("0") << 900;
        // The key is present with nothing after the equals sign. This must end the same way as an
        // absent key, and not be read as a length of 0.
        QTest::addRow("empty") << QByteArray("") << 900;
        QTest::addRow("not a number") << QByteArray("abc") << 900;
        QTest::addRow("negative") << QByteArray("-60") << 900;
        QTest::addRow("rounds to 0") << QByteArray("0.4") << 900;
        QTest::addRow("more than a day") << QByteArray("90000") << 900;
        QTest::addRow("a length stays") << QByteArray("60") << 60;
        QTest::addRow("a fraction rounds") << QByteArray("59.6") << 60;
    }
    void aMusicLengthThatWouldNeverStopCountsAs900()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, seconds);
        TestFolder folder;
        const Loaded l = loadWithSetting(folder, QStringLiteral("音乐时长"), value);
        QCOMPARE(l->settings.musicSeconds(), seconds);
    }

    void scheduleState_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("running");
        // The setting is compared as a number, so 1.0 equals 1 although the text differs. It is
        // not a test for "anything but zero" either: 2 stops the schedule just as 0 does.
        QTest::addRow("0 stops") << QByteArray("0") << false;
        QTest::addRow("1.0 counts as 1") << QByteArray("1.0") << true;
        QTest::addRow("2 stops") << QByteArray("2") << false;
    }
    void scheduleState()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, running);
        TestFolder folder;
        const Loaded l = loadWithSetting(folder, QStringLiteral("打铃状态"), value);
        QCOMPARE(l->settings.timetableRunning(), std::optional(running));
    }

    // A row whose time is no time of day (a hand edit, an old tool) costs that row only: NULL and
    // numbers sort before every time, so a load that stopped there would ring nothing. The row is
    // left out and named by its place and value; the good rows ring and the rest of the load goes on.
    void aRowWhoseTimeIsNoTimeIsLeftOutAndNamed_data()
    {
        QTest::addColumn<QVariant>("time");
        QTest::addColumn<int>("number"); // its place in the table as read
        // The time is kept in two forms. The shown form is empty for both NULL and empty text; the
        // stored form writes NULL bare and puts text in quotes, so the two can be told apart, and
        // a number such as 12345 stays without quotes.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        QTest::addRow("NULL") << QVariant() << 1 << QString() << QStringLiteral("NULL");
        QTest::addRow("a number") << QVariant(12345) << 1 << QStringLiteral("12345")
                                  << QStringLiteral("12345");
        QTest::addRow("a fraction of a day")
            << QVariant(0.5) << 1 << QStringLiteral("0.5") << QStringLiteral("0.5");
        // Empty text sorts ahead of the good times, like NULL and the numbers, so the bad row is
        // the first of the three.
        QTest::addRow("empty text") << QVariant(QString("")) << 1 << QString() << QStringLiteral("\"\"");
        // Text that is no time is sorted as text. Here it comes after "08:00:40", so the bad row
        // stands third, behind both good rows; the same holds for the two rows that follow.
        QTest::addRow("text") << QVariant(QStringLiteral("zz:garbage")) << 3 << QStringLiteral("zz:garbage")
                              << QStringLiteral("\"zz:garbage\"");
        QTest::addRow("past the day") << QVariant(QStringLiteral("25:61:00")) << 3
                                      << QStringLiteral("25:61:00") << QStringLiteral("\"25:61:00\"");
        QTest::addRow("Chinese") << QVariant(QStringLiteral("九点")) << 3 << QStringLiteral("九点")
                                 << QStringLiteral("\"九点\"");
    }
    void aRowWhoseTimeIsNoTimeIsLeftOutAndNamed()
    {
        QFETCH(QVariant, time);
        QFETCH(int, number);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        CoreRig rig({QStringLiteral("标题=实验小学"), QStringLiteral("打铃状态=1")});
        rig.folder.writeTimetable({{QStringLiteral("08:00:10"), QStringLiteral("上课")},
                                   {QStringLiteral("08:00:40"), QStringLiteral("下课")}});
        // The raw row goes past the helper for ordinary rows, so its time can be NULL or a number.
        // It is added last, yet its number follows the sorted order of the table and not the order
        // of insertion.
        rig.folder.addRawTimetableRow(time, QStringLiteral("坏行"), QStringLiteral("是否是否是否是"));
        rig.folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        // The expected message has to be registered before the load that logs it. Qt Test fails
        // the test if the message does not arrive, so this line checks the wording, the number and
        // the stored form of the log entry.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("timetable row %1 (铃声 坏行) left out: its 时间 %2 "
                                                       "is no time of day, so it does not ring")
                                            .arg(number)
                                            .arg(stored)));
        const StoreLoader::Result result = rig.loader.load();
        // One unreadable time is no failure of the load: both flags stay true, and the title and
        // the schedule state below come from Set.ini as usual.
        QVERIFY(result.databaseRead && result.settingsRead);
        QCOMPARE(actions(rig.timetable), (QStringList{QStringLiteral("上课"), QStringLiteral("下课")}));
        QCOMPARE(rig.settings.title(), QStringLiteral("实验小学"));
        QCOMPARE(rig.settings.timetableRunning(), std::optional(true));
        QCOMPARE(rig.timetable.unreadRows().size(), 1);
        const Timetable::UnreadRow& unread = rig.timetable.unreadRows().first();
        QCOMPARE(unread.number, number);
        QCOMPARE(unread.time, shown);
        QCOMPARE(unread.storedTime, stored);
        QCOMPARE(unread.action, QStringLiteral("坏行"));
        // The flags of a row left out are turned to the Sunday-first order too, so they are
        // indexed through weekdays::index as for a good row. From 是否是否是否是 Monday gets 是 and
        // Tuesday 否.
        QCOMPARE(unread.days[static_cast<std::size_t>(weekdays::index(Weekday::Monday))],
                 QStringLiteral("是"));
        QCOMPARE(unread.days[static_cast<std::size_t>(weekdays::index(Weekday::Tuesday))],
                 QStringLiteral("否"));

        // Health names the row where it stands, with its value.
        rig.health.check();
        const auto store =
            std::find_if(rig.health.items().cbegin(), rig.health.items().cend(),
                         [](const Health::Item& i) { return i.key == QLatin1String("store"); });
        // The iterator is checked before it is used, since a report without a "store" item would
        // make the reads below go past the end of the list.
        QVERIFY(store != rig.health.items().cend());
        QCOMPARE(store->level, Health::Level::Problem);
        QVERIFY2(store->text.contains(QStringLiteral("第 %1 行（坏行）的时间 %2").arg(number).arg(stored)),
                 qPrintable(store->text));

        // The good rows ring.
        QSignalSpy fired(&rig.schedule, &Schedule::rowFired);
        // The loop goes through each second from 08:00:00 to 08:00:40, both included, because the
        // rows are due at 08:00:10 and 08:00:40. The rig's clock is moved before each call, so the
        // clock and the argument agree; the date stays as the rig set it.
        for (QTime t(8, 0, 0); t <= QTime(8, 0, 40); t = t.addSecs(1)) {
            rig.clock.current = QDateTime(rig.clock.current.date(), t);
            rig.schedule.handleSecond(rig.clock.current);
        }
        QCOMPARE(fired.count(), 2);
        // The signal carries the row's index among the good rows. Even when the bad row stands
        // first in the table the indexes are 0 and 1, so they must not be mixed up with the table
        // places used in the log and the health text.
        QCOMPARE(fired.at(0).at(0).toInt(), 0);
        QCOMPARE(fired.at(1).at(0).toInt(), 1);
    }

    // Several at once: each is named where it stands, and the rows of the table come out in its
    // order for the editors.
    void everyRowLeftOutIsNamedWhereItStands()
    {
        CoreRig rig;
        rig.folder.writeTimetable({{QStringLiteral("08:00:00"), QStringLiteral("上课")},
                                   {QStringLiteral("09:00:00"), QStringLiteral("下课")}});
        // The sorted table is NULL, 12345, empty text, 08:00:00, 09:00:00, zz:garbage. The bad
        // rows therefore hold places 1, 2, 3 and 6, and the good rows 4 and 5.
        rig.folder.addRawTimetableRow(QVariant(), QStringLiteral("甲"));
        rig.folder.addRawTimetableRow(12345, QStringLiteral("乙"));
        rig.folder.addRawTimetableRow(QString(""), QStringLiteral("丙"));
        rig.folder.addRawTimetableRow(QStringLiteral("zz:garbage"), QStringLiteral("丁"));
        (void)rig.loader.load();
        QCOMPARE(actions(rig.timetable), (QStringList{QStringLiteral("上课"), QStringLiteral("下课")}));
        QStringList stored;
        // One callback receives the good rows and the other the rows left out. Both append to the
        // same list, so the comparison below proves that the calls are interleaved in table order
        // and not made as two separate runs.
        rig.timetable.forEachStored(
            [&](const Timetable::Row& row) { stored << row.action; },
            [&](const Timetable::UnreadRow& row) {
                // The action and the stored time go in through one arg() call, which replaces both
                // markers in a single pass. A percent sign inside the action would then not be
                // taken for a marker.
                stored << QStringLiteral("%1 %2 %3").arg(row.number).arg(row.action, row.storedTime);
            });
        QCOMPARE(stored, (QStringList{QStringLiteral("1 甲 NULL"), QStringLiteral("2 乙 12345"),
                                      QStringLiteral("3 丙 \"\""), QStringLiteral("上课"),
                                      QStringLiteral("下课"), QStringLiteral("6 丁 \"zz:garbage\"")}));
        // The check runs after the load, so the items looked up below describe the timetable as it
        // was just filled.
        rig.health.check();
        const auto store =
            std::find_if(rig.health.items().cbegin(), rig.health.items().cend(),
                         [](const Health::Item& i) { return i.key == QLatin1String("store"); });
        QVERIFY(store != rig.health.items().cend());
        for (const QString& named :
             {QStringLiteral("第 1 行（甲）的时间 NULL"), QStringLiteral("第 2 行（乙）的时间 12345"),
              QStringLiteral("第 3 行（丙）的时间 \"\""),
              QStringLiteral("第 6 行（丁）的时间 \"zz:garbage\"")})
            QVERIFY2(store->text.contains(named), qPrintable(store->text));
        // The text opens with the number of rows left out, four here, ahead of the rows it names.
        QVERIFY2(store->text.startsWith(QStringLiteral("4 行")), qPrintable(store->text));

        // Mended in the store, the next load has no row left out, and health is fine again.
        QCOMPARE(TimetableStore::save(rig.programFolder.databaseFile(), {{"8:00:00", "上课", schoolDays()}}),
                 std::nullopt);
        (void)rig.loader.load();
        // The save replaces the whole table with the rows it is given, so the four bad rows are
        // gone along with the old good ones.
        QVERIFY(rig.timetable.unreadRows().isEmpty());
        rig.health.check();
        QCOMPARE(std::find_if(rig.health.items().cbegin(), rig.health.items().cend(),
                              [](const Health::Item& i) { return i.key == QLatin1String("store"); })
                     ->level,
                 Health::Level::Ok);
    }

    // A table of hand-made rows does not flood the log or the health line: the first rows
    // are named, the rest counted.
    void manyRowsLeftOutAreNamedUpToALimitAndCounted()
    {
        CoreRig rig;
        rig.folder.writeTimetable({{QStringLiteral("08:00:00"), QStringLiteral("上课")}});
        // Ten rows more than the log names one by one, so the closing message must count exactly
        // 10 whatever the limit is. The count must also exceed Health::kUnreadRowsNamed, or the
        // checks on the health text further down have no remainder to find.
        const int bad = StoreLoader::kRowsNamedInTheLog + 10;
        for (int i = 0; i < bad; ++i)
            rig.folder.addRawTimetableRow(QVariant(), QStringLiteral("坏%1").arg(i));
        // The bad rows are all NULL and sort before the good one, so they hold the places from 1
        // on. The space after the number in the pattern keeps row 1 from also matching row 10 or
        // 11.
        for (int i = 1; i <= StoreLoader::kRowsNamedInTheLog; ++i)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^timetable row %1 ").arg(i)));
        QTest::ignoreMessage(QtWarningMsg, "timetable: 10 more rows left out whose 时间 is no time of day");
        (void)rig.loader.load();
        QCOMPARE(rig.timetable.size(), 1);
        QCOMPARE(rig.timetable.unreadRows().size(), bad);
        rig.health.check();
        const auto store =
            std::find_if(rig.health.items().cbegin(), rig.health.items().cend(),
                         [](const Health::Item& i) { return i.key == QLatin1String("store"); });
        QVERIFY(store != rig.health.items().cend());
        QVERIFY2(store->text.contains(QStringLiteral("第 %1 行").arg(Health::kUnreadRowsNamed)),
                 qPrintable(store->text));
        // The row just past the limit must be missing from the text. The limit of the health text
        // is a constant of its own, apart from the one for the log, so each can be changed without
        // the other.
        QVERIFY2(!store->text.contains(QStringLiteral("第 %1 行").arg(Health::kUnreadRowsNamed + 1)),
                 qPrintable(store->text));
        // The remainder is counted from all rows left out, less those the health text names
        // itself, and not from the rows the log has skipped.
        QVERIFY2(store->text.contains(QStringLiteral("另有 %1 行").arg(bad - Health::kUnreadRowsNamed)),
                 qPrintable(store->text));
    }

    // A row that cannot be read at all (a column missing) stops the load there.
    void aTableWithoutAWeekdayColumnStopsTheLoad()
    {
        TestFolder folder;
        {
            // The inner block ends the life of this connection before the load opens the same
            // file.
            Connection db;
            db.open(folder.file(QStringLiteral("sys.mdb")));
            db.execute(QStringLiteral("DROP TABLE lin"));
            // The table has Monday's column and none of the other six weekdays. The row's time is
            // good, so what fails is reading the row as such, which is no case for leaving out a
            // single row.
            db.execute(QStringLiteral("CREATE TABLE lin(时间 datetime, 铃声 varchar, 周一 varchar)"));
            db.execute(QStringLiteral("INSERT INTO lin VALUES('08:00:00','上课','是')"));
        }
        folder.writeIni(gbk::encode(QStringLiteral("[sysini]\r\n标题=实验小学\r\n")));
        Loaded l = make(folder);
        const StoreLoader::Result result = l->loader.load();
        // The settings are read after the database, so a failure in the table keeps them from
        // being read too. The title below is the built-in one, although Set.ini holds another.
        QVERIFY(!result.databaseRead && !result.settingsRead);
        QVERIFY(l->timetable.isEmpty());
        QCOMPARE(l->settings.title(), QStringLiteral("青澄铃声系统"));
    }

    void aBadSettingStopsTheLoadThere()
    {
        TestFolder folder;
        folder.writeIni(
            gbk::encode(QStringLiteral("[sysini]\r\n天气预报城市=长沙\r\n关机时间=abc\r\n是否关机=1\r\n")));
        Loaded l = make(folder);
        (void)l->loader.load();
        QCOMPARE(l->settings.weatherCity(), QStringLiteral("长沙"));
        // A time that cannot be read does not fall back to the 23:00 used for an absent key. The
        // value is 00:00, and the switch written as 1 stays off because the load ended before
        // reaching it.
        QCOMPARE(l->settings.shutdownTime(), QTime(0, 0));
        QVERIFY(!l->settings.shutdownOn());
        QVERIFY(!l->settings.timetableRunning().has_value());
    }

    void aMissingDatabaseLeavesTheInitialValues()
    {
        TestFolder folder;
        QVERIFY(QFile::remove(folder.file(QStringLiteral("sys.mdb"))));
        // The title and the schedule state both differ from what an unread Settings holds. Had the
        // file been read, the state would be a set optional holding false and not an empty one.
        folder.writeIni(gbk::encode(QStringLiteral("[sysini]\r\n标题=实验小学\r\n打铃状态=0\r\n")));
        Loaded l = make(folder);
        const StoreLoader::Result result = l->loader.load();
        QVERIFY(!result.databaseRead && !result.settingsRead);
        QVERIFY(l->timetable.isEmpty());
        QCOMPARE(l->settings.title(), QStringLiteral("青澄铃声系统"));
        QVERIFY(!l->settings.timetableRunning().has_value());
        // An absent key would give a single space here. The empty string shows that the load did
        // not reach the settings at all.
        QCOMPARE(l->settings.weatherCity(), QString());
        // The attempt to read must not leave a new file behind, since that would hide that the
        // database is gone.
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("sys.mdb"))));
    }

    // Every source of a timetable (the editor, the web console, a restored backup) saves
    // through TimetableStore::save: a refused row leaves sys.mdb byte for byte as it was.
    void aTimetableRowIsCheckedBeforeItIsSaved_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("refusal"); // empty: saved
        QTest::addRow("a bell") << "8:40" << QStringLiteral("上课") << QString();
        // Dots within a name are allowed. The names refused further down are those that form a
        // path, with slashes or backslashes, or that hold control characters.
        QTest::addRow("a bell with dots in its name") << "8:40" << QStringLiteral("a.b") << QString();
        QTest::addRow("放音乐") << "8:40" << QStringLiteral("放音乐") << QString();
        QTest::addRow("播电台") << "8:40" << QStringLiteral("播电台") << QString();
        QTest::addRow("天气预报") << "8:40" << QStringLiteral("天气预报") << QString();
        // Full-width punctuation and digits, as a Chinese input method may produce, are taken as
        // ordinary ones. The test then expects 8:40 for this row just as for the plain spelling.
        QTest::addRow("a full-width colon") << QStringLiteral("8：40") << QStringLiteral("上课") << QString();
        QTest::addRow("full-width digits")
            << QStringLiteral("８：４０") << QStringLiteral("上课") << QString();
        QTest::addRow("leaves the bell folder")
            << "8:40" << QStringLiteral("../../../../tmp/x/evil") << QStringLiteral("第 2 行的铃声");
        QTest::addRow("an absolute path")
            << "8:40" << QStringLiteral("/tmp/x/evil") << QStringLiteral("第 2 行的铃声");
        QTest::addRow("a Windows path")
            << "8:40" << QStringLiteral("..\\x\\evil") << QStringLiteral("第 2 行的铃声");
        QTest::addRow("a NUL") << "8:40" << QStringLiteral("上课") + QChar(0) + QStringLiteral("x")
                               << QStringLiteral("第 2 行的铃声");
        QTest::addRow("a line break")
            << "8:40" << QStringLiteral("上课\n12:00:00") << QStringLiteral("第 2 行的铃声含有控制字符");
        QTest::addRow("a tab") << "8:40" << QStringLiteral("上\t课")
                               << QStringLiteral("第 2 行的铃声含有控制字符");
        // DEL is character 127, above the printable ASCII range, so a check that looks just at
        // characters below the space would let it through.
        QTest::addRow("DEL") << "8:40" << QStringLiteral("上课\x7f")
                             << QStringLiteral("第 2 行的铃声含有控制字符");
        QTest::addRow("no action") << "8:40" << QString() << QStringLiteral("第 2 行没有选择铃声");
        QTest::addRow("no time") << QStringLiteral("八点四十") << QStringLiteral("上课")
                                 << QStringLiteral("第 2 行的时间");
        QTest::addRow("a time past midnight")
            << "24:40" << QStringLiteral("上课") << QStringLiteral("第 2 行的时间");
    }
    void aTimetableRowIsCheckedBeforeItIsSaved()
    {
        QFETCH(QString, time);
        QFETCH(QString, action);
        QFETCH(QString, refusal);
        TestFolder folder;
        folder.writeTimetable({{QStringLiteral("7:00"), QStringLiteral("起床")}});
        // The bytes are taken after the old timetable is written and before the save, so any write
        // by a refused save would show up in the comparison.
        const QByteArray before = folder.readFile(QStringLiteral("sys.mdb"));
        // The first row is good in every case. A refusal must therefore name row 2, and the good
        // row must not be saved on its own either.
        const QList<EditedRow> rows{{"7:30:00", "预备", schoolDays()}, {time, action, schoolDays()}};
        const ProgramFolder programFolder(folder.path());
        const std::optional<QString> failure = TimetableStore::save(programFolder.databaseFile(), rows);
        Loaded l = make(folder);
        (void)l->loader.load();
        if (!refusal.isEmpty()) {
            QVERIFY(failure.has_value());
            QVERIFY2(failure->startsWith(refusal), qPrintable(*failure));
            QVERIFY2(failure->endsWith(QStringLiteral("未保存任何内容。")), qPrintable(*failure));
            // The save hands back the very text of checkRows, so a caller can run the check ahead
            // of a save and get the same answer.
            QCOMPARE(TimetableStore::checkRows(rows), failure);
            QCOMPARE(folder.readFile(QStringLiteral("sys.mdb")), before);
            QCOMPARE(actions(l->timetable), QStringList{QStringLiteral("起床")});
            return;
        }
        QCOMPARE(failure, std::nullopt);
        // The old row 起床 no longer appears: a save replaces the timetable and does not add to it.
        QCOMPARE(actions(l->timetable), (QStringList{QStringLiteral("预备"), action}));
        QCOMPARE(l->timetable.at(1).time, QTime(8, 40));
    }

    void aBackupHoldsOnlyRowsASaveWouldTake()
    {
        TestFolder folder;
        const QString path = folder.file(QStringLiteral("坏.ls"));
        const QList<EditedRow> rows{{"7:30:00", "../x", schoolDays()}};
        // The backup applies the same row check as a save. It refuses before the file is created,
        // so no partial backup is left on disk; the row is numbered 1 because it is the first
        // given.
        const std::optional<QString> failure = TimetableStore::backup(path, rows, {});
        QVERIFY(failure.has_value());
        QVERIFY2(failure->startsWith(QStringLiteral("第 1 行的铃声")), qPrintable(*failure));
        QVERIFY(!QFile::exists(path));
    }

    void aStationIsCheckedBeforeItIsSaved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("refusal");                       // empty: saved
        const QString file = fixture(QStringLiteral("tone1s.mp3")); // an existing regular file
        QTest::addRow("http") << QStringLiteral("新闻台") << QStringLiteral("http://radio.example/live")
                              << QString();
        QTest::addRow("https with a port and a query")
            << QStringLiteral("音乐台") << QStringLiteral("https://radio.example:8443/a.m3u8?x=1")
            << QString();
        // A station may also be a local file, given as a plain absolute path. The file has to
        // exist and be a regular file, which is why the test takes a fixture and why the folder
        // below is refused.
        QTest::addRow("an existing file") << QStringLiteral("本地") << file << QString();
        QTest::addRow("a file that is not there")
            << QStringLiteral("本地") << QStringLiteral("/srv/no-such-radio.mp3")
            << QStringLiteral("第 2 个电台“本地”的地址");
        QTest::addRow("a folder") << QStringLiteral("本地") << QStringLiteral("/tmp")
                                  << QStringLiteral("第 2 个电台“本地”的地址");
        QTest::addRow("a relative path") << QStringLiteral("本地") << QStringLiteral("radio.mp3")
                                         << QStringLiteral("第 2 个电台“本地”的地址");
        QTest::addRow("an option") << QStringLiteral("x") << QStringLiteral("--script=/tmp/evil.lua")
                                   << QStringLiteral("第 2 个电台“x”的地址");
        QTest::addRow("a line break") << QStringLiteral("x") << QStringLiteral("http://radio.example/\nlive")
                                      << QStringLiteral("第 2 个电台“x”的地址");
        QTest::addRow("an escape") << QStringLiteral("x") << QStringLiteral("http://radio.example/\x1b[2J")
                                   << QStringLiteral("第 2 个电台“x”的地址");
        QTest::addRow("DEL") << QStringLiteral("x") << QStringLiteral("http://radio.example/\x7f")
                             << QStringLiteral("第 2 个电台“x”的地址");
        QTest::addRow("ftp") << QStringLiteral("x") << QStringLiteral("ftp://radio.example/a")
                             << QStringLiteral("第 2 个电台“x”的地址");
        // This names the same existing file that is accepted as a plain path above, so it is the
        // file: form itself that is refused.
        QTest::addRow("file URL") << QStringLiteral("x") << QStringLiteral("file://") + file
                                  << QStringLiteral("第 2 个电台“x”的地址");
        QTest::addRow("javascript") << QStringLiteral("x") << QStringLiteral("javascript:alert(1)")
                                    << QStringLiteral("第 2 个电台“x”的地址");
        // Three slashes in a row leave the host part empty, so the scheme is right but there is
        // nothing to connect to.
        QTest::addRow("no host") << QStringLiteral("x") << QStringLiteral("http:///a")
                                 << QStringLiteral("第 2 个电台“x”的地址");
        QTest::addRow("a name with a line break")
            << QStringLiteral("新闻\n台") << QStringLiteral("http://radio.example/live")
            << QStringLiteral("第 2 个电台的名称含有控制字符");
        QTest::addRow("a name with a tab")
            << QStringLiteral("新闻\t台") << QStringLiteral("http://radio.example/live")
            << QStringLiteral("第 2 个电台的名称含有控制字符");
        // A name made of one blank counts as no name, so the check looks at more than whether the
        // string is empty. The message gives just the place, as there is no name to quote.
        QTest::addRow("no name") << QStringLiteral(" ") << QStringLiteral("http://radio.example/live")
                                 << QStringLiteral("第 2 个电台没有名称");
    }
    void aStationIsCheckedBeforeItIsSaved()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, refusal);
        TestFolder folder;
        folder.writeStations({{QStringLiteral("旧台"), QStringLiteral("http://old.example/")}});
        const QByteArray before = folder.readFile(QStringLiteral("sys.mdb"));
        // As with the timetable rows, a good station comes first, so a refusal has to name the
        // second and must keep the first from being stored.
        const QVector<Stations::Station> stations{
            {QStringLiteral("第一台"), QStringLiteral("https://one.example/")}, {name, url}};
        const std::optional<QString> failure =
            StationsStore::save(ProgramFolder(folder.path()).databaseFile(), stations);
        Loaded l = make(folder);
        (void)l->loader.load();
        if (!refusal.isEmpty()) {
            QVERIFY(failure.has_value());
            QVERIFY2(failure->startsWith(refusal), qPrintable(*failure));
            QVERIFY2(failure->endsWith(QStringLiteral("电台没有改变。")), qPrintable(*failure));
            QCOMPARE(folder.readFile(QStringLiteral("sys.mdb")), before);
            QCOMPARE(l->stations.names(), QStringList{QStringLiteral("旧台")});
            return;
        }
        QCOMPARE(failure, std::nullopt);
        QCOMPARE(l->stations.names(), (QStringList{QStringLiteral("第一台"), name}));
        // The address is read back exactly as entered, with its port and query, so the check does
        // not rewrite what it accepts.
        QCOMPARE(l->stations.at(1).url, url);
    }

    void theLoadNeverWritesAStore()
    {
        TestFolder folder;
        folder.writeTimetable(rows(3));
        folder.writeIni(gbk::encode(QStringLiteral("[sysini]\r\nCOM=2\r\n")));
        const QByteArray db = folder.readFile(QStringLiteral("sys.mdb"));
        const QByteArray ini = folder.readFile(QStringLiteral("Set.ini"));
        Loaded l = make(folder);
        (void)l->loader.load();
        // This shows that the load did read Set.ini, since the default port is 1. Without it the
        // byte comparisons below would also pass for a load that did nothing.
        QCOMPARE(l->settings.comPort(), 2);
        QCOMPARE(folder.readFile(QStringLiteral("sys.mdb")), db);
        QCOMPARE(folder.readFile(QStringLiteral("Set.ini")), ini);
    }
};

// The guiless form starts a QCoreApplication, so the tests need no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStoreLoader)
#include "tst_storeloader.moc"
