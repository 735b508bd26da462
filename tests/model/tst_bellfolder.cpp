/*
 * Checks how bell names map to .mp3 files in a folder, and which timetable actions are reported as
 * silent. QTest runs initTestCase first, which fills one folder with empty files whose names
 * differ in suffix case, dots and missing extensions. The later slots only read that folder
 * through m_bells, so a name added there can change what several of them expect.
 */
#include "TestSupport.h"
#include "model/BellFolder.h"
#include "model/Timetable.h"

#include <QFile>
#include <QTest>

class TestBellFolder : public QObject
{
    Q_OBJECT
    TestFolder m_folder;
    QString m_bells;

    void touch(const QString& name) const
    {
        // Opening for writing is enough to create the file; it stays empty, since the lookups go
        // by name and kind and not by content.
        QFile f(m_bells + '/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase()
    {
        m_bells = m_folder.file(QStringLiteral("铃声"));
        for (const char* name : {"上课.mp3", "大写.MP3", "混合.Mp3", "双.mp3", "双.MP3", "a.b.mp3",
                                 "说明.txt", "mp3", "无扩展名", ".mp3"})
            touch(QString::fromUtf8(name));
        // A folder with a bell-like name: listing and lookup must tell files from folders, not
        // just compare suffixes.
        QVERIFY(QDir(m_bells).mkdir(QStringLiteral("目录.mp3")));
    }

    void everyListedNamePlaysItsFile()
    {
        const QStringList names = bells::names(m_bells);
        // 双 appears once although two files carry it, and the bare "mp3" and ".mp3" give no name.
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
        QTest::addRow("exact wins over .MP3") << QStringLiteral("双") << QStringLiteral("双.mp3");
        QTest::addRow("dot in the name") << QStringLiteral("a.b") << QStringLiteral("a.b.mp3");
        // a.b.mp3 must not answer for "a"; without a match the result is the name plus ".mp3".
        QTest::addRow("part of a dotted name") << QStringLiteral("a") << QStringLiteral("a.mp3");
        QTest::addRow("missing") << QStringLiteral("没有") << QStringLiteral("没有.mp3");
        // Only the suffix ignores case: a.b.mp3 exists, yet "A.B" does not find it.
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
        QTest::addRow("a folder named like a bell") << QStringLiteral("目录") << true;
        QTest::addRow("the music list") << QStringLiteral("放音乐") << false;
        QTest::addRow("the radio") << QStringLiteral("播电台") << false;
        QTest::addRow("the forecast") << QStringLiteral("天气预报") << false;
    }
    void aRowWithoutItsBellFileIsSilent()
    {
        QFETCH(QString, action);
        QFETCH(bool, silent);
        const std::optional<QString> why = rowActions::whySilent(action, m_bells);
        QCOMPARE(why.has_value(), silent);
        if (silent)
            QCOMPARE(*why, QStringLiteral("该行不会响：铃声“%1”不存在").arg(action));
    }
};

QTEST_GUILESS_MAIN(TestBellFolder)
#include "tst_bellfolder.moc"
