/*
 * Checks how a bell's name is matched to an MP3 file in a folder, and when a row has to be
 * reported as one that will not ring. One temporary folder is filled before the first test and
 * then only read. The name tests use bells::names and bells::fileFor; the row tests use
 * rowActions, which also looks at the playlist, the stations and the settings. Those three are
 * shared and changed between data rows, so each row test first refills them.
 */
#include "TestSupport.h"
#include "model/BellFolder.h"
#include "model/Playlist.h"
#include "model/Settings.h"
#include "model/Stations.h"
#include "model/Timetable.h"

#include <QFile>
#include <QTest>

// The order of the members matters: m_settings is built from the path of m_folder, and m_sources
// from the playlist, stations and settings declared above it.
class TestBellFolder : public QObject
{
    Q_OBJECT
    TestFolder m_folder;
    // Empty until initTestCase sets it, so nothing may use it earlier.
    QString m_bells;
    // What the action words play from: each has something, unless a test takes it away.
    Playlist m_playlist;
    Stations m_stations;
    Settings m_settings{m_folder.path()};
    // Built once, yet the tests expect it to show every later change to the three objects behind
    // it.
    const rowActions::Sources m_sources{m_playlist, m_stations, m_settings};

    // Qt Test runs all data rows on the same object, so a source emptied by one row stays empty
    // for the next unless it is filled again here.
    void giveEveryActionSomething()
    {
        m_playlist.setFiles({m_bells + QStringLiteral("/上课.mp3")});
        m_stations.replace({{QStringLiteral("一台"), QStringLiteral("http://127.0.0.1:1/a")}});
        m_settings.setWeatherCity(QStringLiteral("重庆"));
    }

    // Creates an empty file, which is enough because names and existence are checked and nothing
    // is played. A failed QVERIFY leaves only this helper, not its caller, but the test still
    // counts as failed.
    void touch(const QString& name) const
    {
        QFile f(m_bells + '/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase()
    {
        m_bells = m_folder.file(QStringLiteral("铃声"));
        // Three spellings of the ending, one name in two spellings, a dot inside a name, and four
        // entries that are no bells: another type, a bare "mp3", no ending at all, and an ending
        // with no name before it. The two 双 files need a file system that tells upper from lower
        // case.
        for (const char* name : {"上课.mp3", "大写.MP3", "混合.Mp3", "双.mp3", "双.MP3", "a.b.mp3",
                                 "说明.txt", "mp3", "无扩展名", ".mp3"})
            touch(QString::fromUtf8(name));
        // A folder whose name looks like a bell file; it must neither be listed nor count as a
        // bell.
        QVERIFY(QDir(m_bells).mkdir(QStringLiteral("目录.mp3")));
    }

    void everyListedNamePlaysItsFile()
    {
        const QStringList names = bells::names(m_bells);
        // Six files qualify but five names come back, since 双.mp3 and 双.MP3 share one. The order
        // is by character code, so the Latin name comes first.
        QCOMPARE(names, (QStringList{"a.b", "上课", "双", "大写", "混合"}));
        for (const QString& name : names)
            QVERIFY2(QFileInfo(bells::fileFor(m_bells, name)).isFile(), qPrintable(name));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::addRow("exact .mp3") << QStringLiteral("上课") << QStringLiteral("上课.mp3");
        QTest::addRow(".MP3 from Windows") << QStringLiteral("大写") << QStringLiteral("大写.MP3");
        QTest::addRow("mixed case") << QStringLiteral("混合") << QStringLiteral("混合.Mp3");
        // Both 双.mp3 and 双.MP3 exist, and the lower-case ending is preferred.
        QTest::addRow("exact wins over .MP3") << QStringLiteral("双") << QStringLiteral("双.mp3");
        QTest::addRow("dot in the name") << QStringLiteral("a.b") << QStringLiteral("a.b.mp3");
        // Only a.b.mp3 exists. Asking for "a" must not match its beginning, so the answer is the
        // plain path a.mp3.
        QTest::addRow("part of a dotted name") << QStringLiteral("a") << QStringLiteral("a.mp3");
        // A name without a file still gives a path, with the ending .mp3, and not an empty string.
        QTest::addRow("missing") << QStringLiteral("没有") << QStringLiteral("没有.mp3");
        // Only the ending may differ in case: A.B does not find a.b.mp3.
        QTest::addRow("name case counts") << QStringLiteral("A.B") << QStringLiteral("A.B.mp3");
        QTest::addRow("a folder is no bell") << QStringLiteral("目录") << QStringLiteral("目录.mp3");
    }
    void lookup()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(bells::fileFor(m_bells, name), m_bells + '/' + file);
    }

    // Every editor warns beside a row that will never ring; an action word needs no file.
    void aRowWithoutItsBellFileIsSilent_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("silent");
        QTest::addRow("a bell") << QStringLiteral("上课") << false;
        QTest::addRow("a bell from Windows") << QStringLiteral("大写") << false;
        QTest::addRow("a typo") << QStringLiteral("上客") << true;
        // fileFor returns a path for this name too, so the check must ask for a regular file and
        // not just for something that exists.
        QTest::addRow("a folder named like a bell") << QStringLiteral("目录") << true;
        QTest::addRow("the music list") << QStringLiteral("放音乐") << false;
        QTest::addRow("the radio") << QStringLiteral("播电台") << false;
        QTest::addRow("the forecast") << QStringLiteral("天气预报") << false;
    }
    void aRowWithoutItsBellFileIsSilent()
    {
        QFETCH(QString, action);
        QFETCH(bool, silent);
        giveEveryActionSomething();
        // An empty optional means that the row rings; otherwise it holds the sentence shown to
        // people.
        const std::optional<QString> why = rowActions::whySilent(action, m_bells, m_sources);
        QCOMPARE(why.has_value(), silent);
        if (silent)
            QCOMPARE(*why, QStringLiteral("该行不会响：铃声“%1”不存在").arg(action));
    }

    // An action whose source is empty cannot act: the editors, health and the row's record
    // say so in their words; once the source has something, the row rings. A city of spaces
    // is no city; an empty list of another action does not count.
    void anActionWithNothingToActOnIsSilent_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("emptied"); // the source taken away
        QTest::addColumn<QString>("text");    // for people; empty: the row rings
        QTest::addColumn<QString>("record");  // as records.db keeps it
        QTest::addRow("music, empty list") << "放音乐"
                                           << "music"
                                           << "音乐列表是空的"
                                           << "music list empty";
        QTest::addRow("radio, no station") << "播电台"
                                           << "stations"
                                           << "没有电台"
                                           << "no station";
        QTest::addRow("weather, no city") << "天气预报"
                                          << "city"
                                          << "没有设置天气预报城市"
                                          << "no weather city";
        QTest::addRow("weather, a city of spaces") << "天气预报"
                                                   << "spaces"
                                                   << "没有设置天气预报城市"
                                                   << "no weather city";
        // Each action depends on its own source only, so losing the stations must not silence the
        // music.
        QTest::addRow("music, no station") << "放音乐"
                                           << "stations"
                                           << ""
                                           << "";
        QTest::addRow("radio, empty list") << "播电台"
                                           << "music"
                                           << ""
                                           << "";
        // 上课 has its file in the folder, and a plain bell uses none of the three sources.
        QTest::addRow("a bell, everything empty") << "上课"
                                                  << "all"
                                                  << ""
                                                  << "";
    }
    void anActionWithNothingToActOnIsSilent()
    {
        QFETCH(QString, action);
        QFETCH(QString, emptied);
        QFETCH(QString, text);
        QFETCH(QString, record);
        giveEveryActionSomething();
        // With all sources filled nothing may be missing, which shows that a complaint further
        // down comes from the source taken away.
        QVERIFY(!rowActions::unmet(action, m_sources));
        if (emptied == "music" || emptied == "all")
            m_playlist.setFiles({});
        if (emptied == "stations" || emptied == "all")
            m_stations.replace({});
        if (emptied == "city" || emptied == "all")
            m_settings.setWeatherCity(QString());
        // Two spaces are not an empty string, so this row passes only if the city is trimmed
        // before it is tested.
        if (emptied == "spaces")
            m_settings.setWeatherCity(QStringLiteral("  "));
        const std::optional<rowActions::Unmet> unmet = rowActions::unmet(action, m_sources);
        const std::optional<QString> why = rowActions::whySilent(action, m_bells, m_sources);
        // unmet and whySilent must agree in these rows: the one bell used here has its file, so a
        // missing source is the only possible reason for silence.
        QCOMPARE(unmet.has_value(), !text.isEmpty());
        QCOMPARE(why.has_value(), !text.isEmpty());
        if (unmet) {
            QCOMPARE(rowActions::text(*unmet), text);
            QCOMPARE(rowActions::recordWord(*unmet), record);
            // The sentence for people is the source's own text behind the same opening words that
            // a missing bell file gets.
            QCOMPARE(*why, QStringLiteral("该行不会响：") + text);
        }
    }
};

QTEST_GUILESS_MAIN(TestBellFolder)
#include "tst_bellfolder.moc"
