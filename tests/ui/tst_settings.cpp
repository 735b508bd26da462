#include "TestSupport.h"
#include "engine/Engine.h"
#include "platform/Autostart.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/PasswordHash.h"
#include "ui/SettingsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <clocale>
#include <sys/stat.h>

namespace {
// Members are destroyed in reverse order, so the Engine goes before the shell, the clock and the
// folder it was given. Keep app last.
struct Rig
{
    TestFolder folder;
    FakeClock clock;
    RecordingShell shell;
    std::unique_ptr<Engine> app;
    // The default address points at this machine, so a test that does not care about the weather
    // sends no request to an outside service.
    explicit Rig(const QByteArray& ini, const QString& weatherUrl = QStringLiteral("http://127.0.0.1:1/"))
    {
        // The address is appended as a last line, so the ini text passed in must end with a line
        // break and with [sysini] as its last section. Otherwise the key would run into the line
        // before it or land in another section.
        folder.writeIni(ini + gbk::encode(QStringLiteral("天气网址=") + weatherUrl + QStringLiteral("\r\n")));
        app = std::make_unique<Engine>(Engine::Options{folder.path(), QStringLiteral("null"), {}}, clock,
                                       shell);
        app->load();
    }
    // Each call gives a fresh window that the caller owns. The settings stay with the Engine, so a
    // second window shows what the first one saved.
    std::unique_ptr<SettingsWindow> open()
    {
        auto w = std::make_unique<SettingsWindow>(app->operations);
        // save() closes the window when it succeeds. With delete-on-close the window would be
        // destroyed while the unique_ptr still owns it, and the tests read its widgets after the
        // save.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        return w;
    }
};

// Gives the permission bits without the file type, so a regular file's 0100644 comes back as 0644.
// A failed stat gives -1, which equals no real mode and so fails the comparison.
int fileMode(const QByteArray& path)
{
    struct stat st = {};
    return ::stat(path.constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The starting values most tests compare against. The text has a single section and ends with a
// line break, so that a test can append further keys to [sysini] before Rig adds its own.
const QByteArray kIni =
    gbk::encode(QStringLiteral("[sysini]\r\n天气预报城市=长沙\r\n城市同音=\r\n关机时间=7:05\r\n"
                               "是否关机=1\r\n校时时间=12:30\r\n是否校时=0\r\nCOM=3\r\n电台=二台\r\n"
                               "音乐时长=600\r\n标题=实验小学\r\n打铃状态=1\r\n"));
} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        // On Unix, Qt's application object takes the locale from the environment, and it exists by
        // the time this runs. The numeric part is set back here so that C functions use a point as
        // the decimal sign.
        std::setlocale(LC_NUMERIC, "C");
        // Autostart entries belong under this folder by the XDG convention. It must be redirected
        // before the first autostart call, or the tests would touch the entry of the user who runs
        // them; initTestCase() comes before the first init().
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }
    // Runs before every test and every data row. The last test leaves an entry behind, and
    // autostartFollowsTheTickAtOnce() needs to start with none.
    void init() { autostart::disable(); }

    void savingWithoutChangesRewritesTheSameValues()
    {
        Rig rig(kIni);
        auto w = rig.open();
        QCOMPARE(w->shutdownHourEdit->text(), QStringLiteral("7"));
        QCOMPARE(w->shutdownMinuteEdit->text(), QStringLiteral("05"));
        QVERIFY(w->shutdownCheck->isChecked() && !w->syncCheck->isChecked());
        w->save();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 10000); // closed once Set.ini holds the values
        const IniFile ini(rig.app->settings.iniFile());
        auto key = [&](const char* k) {
            return ini.read("sysini", QString::fromUtf8(k), QStringLiteral("<missing>"));
        };
        QCOMPARE(key("关机时间"), QStringLiteral("7:05"));
        QCOMPARE(key("是否关机"), QStringLiteral("1"));
        QCOMPARE(key("校时时间"), QStringLiteral("12:30"));
        QCOMPARE(key("是否校时"), QStringLiteral("0"));
        QCOMPARE(key("COM"), QStringLiteral("3"));
        QCOMPARE(key("电台"), QStringLiteral("二台"));
        QCOMPARE(key("音乐时长"), QStringLiteral("600"));
        QCOMPARE(key("标题"), QStringLiteral("实验小学"));
        QCOMPARE(key("天气预报城市"), QStringLiteral("长沙"));
        QCOMPARE(key("城市同音"), QString());
        QCOMPARE(key("打铃状态"), QStringLiteral("1"));
        QVERIFY(!w->isVisible());
    }

    void savePutsEveryValueInForceAndRefreshesTheWeather()
    {
        // Declared before the Rig so that the server outlives the Engine that sends requests to
        // it.
        LocalHttpServer http;
        Rig rig(kIni, http.url(QStringLiteral("/")));
        auto w = rig.open();
        w->weatherCityEdit->setText(QStringLiteral("北京"));
        w->cityHomophoneCombo->setEditText(QStringLiteral("2"));
        w->comPortCombo->setEditText(QStringLiteral("5"));
        w->titleEdit->setText(QStringLiteral("第一中学"));
        // Steps the hour from 7 to 8 and leaves the minute at 05, hence the 8:05 expected below.
        SettingsWindow::increment(w->shutdownHourEdit, 23);
        w->syncCheck->setChecked(true);
        QSignalSpy fetched(&rig.app->weather, &WeatherReport::fetched);
        w->save();
        // These are the settings of the running Engine, read without another load(), so they show
        // that the save took effect at once.
        const Settings& s = rig.app->settings;
        QCOMPARE(s.comPort(), 5);
        QCOMPARE(s.title(), QStringLiteral("第一中学"));
        QCOMPARE(s.shutdownTime(), QTime(8, 5));
        QVERIFY(s.syncOn());
        QCOMPARE(s.weatherCity(), QStringLiteral("北京"));
        QCOMPARE(s.cityHomophone(), QStringLiteral("2"));
        // The fetch finishes only while the event loop runs, which wait() does for up to ten
        // seconds. The list of requested paths may be empty before that.
        QVERIFY(fetched.wait(10000));
        // The city goes out as its pinyin with the homophone number behind it: 北京 and 2 give
        // beijing2.
        QVERIFY(http.requestedPaths.last().endsWith(QStringLiteral("py=beijing2")));
    }

    void theWebPasswordIsStoredAsAHashOnlyWhenTyped()
    {
        Rig rig(kIni);
        const QByteArray iniPath = QFile::encodeName(rig.app->settings.iniFile());
        // Sets a known mode first, so that neither the umask nor the way the file was created
        // decides the comparisons below.
        QCOMPARE(::chmod(iniPath.constData(), 0644), 0);
        auto w = rig.open();
        w->save(); // left empty: no password
        QVERIFY(rig.app->settings.webPasswordHash().isEmpty());
        QCOMPARE(fileMode(iniPath), 0644); // no secret in it: it keeps its mode

        w = rig.open();
        // The spy has to watch this second window, since the first one is destroyed by the
        // assignment above.
        QSignalSpy stored(w.get(), &SettingsWindow::webPasswordStored);
        w->webPassword->setText(QStringLiteral("新密码 1"));
        w->save();
        // The typed password leaves the box as soon as save() returns, before the hash is reported
        // as stored.
        QVERIFY(w->webPassword->text().isEmpty());
        QVERIFY(stored.wait(20000));
        QCOMPARE(stored.first().first().toBool(), true);
        const QString hash = rig.app->settings.webPasswordHash();
        QVERIFY(hash.startsWith(QStringLiteral("$argon2id$")));
        // An Argon2 hash carries a random salt, so the same password gives a different string each
        // time. Only verify() can compare them.
        QVERIFY(passwords::verify(hash, QStringLiteral("新密码 1").toUtf8()));
        // The file is GBK, so the search must use the GBK bytes; a search for the UTF-8 form would
        // pass even if the password were there.
        QVERIFY(
            !rig.folder.readFile(QStringLiteral("Set.ini")).contains(gbk::encode(QStringLiteral("新密码"))));
        QCOMPARE(fileMode(iniPath), 0600); // the hash is the owner's alone
    }

    void theWebConsolesPeersAndNamesAreSaved()
    {
        Rig rig(kIni + gbk::encode(QStringLiteral("远程允许=10.0.0.0/8\r\n")));
        auto w = rig.open();
        QCOMPARE(w->webAllow->text(), QString()); // 远程允许's default, not its value
        QCOMPARE(w->webHostNames->text(), QString());
        w->webAllow->setText(QStringLiteral(" 127.0.0.1/32, 192.168.10.0/24 "));
        w->webHostNames->setText(QStringLiteral("Bell.School.LAN, dalingji"));
        w->save();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 10000);
        const Settings& s = rig.app->settings;
        QCOMPARE(s.webAllow(), QStringLiteral("127.0.0.1/32, 192.168.10.0/24"));
        QCOMPARE(s.webHostNames(),
                 (QStringList{QStringLiteral("bell.school.lan"), QStringLiteral("dalingji")}));
        const IniFile ini(s.iniFile());
        QCOMPARE(ini.read("sysini", QStringLiteral("网页允许"), {}),
                 QStringLiteral("127.0.0.1/32, 192.168.10.0/24"));
        QCOMPARE(ini.read("sysini", QStringLiteral("网页主机名"), {}),
                 QStringLiteral("Bell.School.LAN, dalingji"));
        QCOMPARE(ini.read("sysini", QStringLiteral("远程允许"), {}), QStringLiteral("10.0.0.0/8"));
        // Shown again as in force.
        w = rig.open();
        QCOMPARE(w->webAllow->text(), QStringLiteral("127.0.0.1/32, 192.168.10.0/24"));
        QCOMPARE(w->webHostNames->text(), QStringLiteral("bell.school.lan, dalingji"));
    }

    void aWebConsoleRangeOrNameThatIsNoneIsRefused_data()
    {
        QTest::addColumn<QString>("allow");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("message");
        // One wrong entry refuses the whole list, valid part included, and the message quotes only
        // the wrong one.
        QTest::addRow("a word") << QStringLiteral("127.0.0.1/32, 教室") << QString()
                                << QStringLiteral("“教室”不是地址范围");
        // An IPv4 prefix has at most 32 bits, so 33 is the first length refused.
        QTest::addRow("a prefix too long")
            << QStringLiteral("10.0.0.0/33") << QString() << QStringLiteral("“10.0.0.0/33”不是地址范围");
        QTest::addRow("a URL as a name") << QString() << QStringLiteral("http://bell.lan/")
                                         << QStringLiteral("主机名“http://bell.lan/”无效");
        // Names are separated by commas, so this is one name with a blank in it, not two names.
        QTest::addRow("a blank inside a name")
            << QString() << QStringLiteral("bell lan") << QStringLiteral("主机名“bell lan”无效");
    }
    void aWebConsoleRangeOrNameThatIsNoneIsRefused()
    {
        QFETCH(QString, allow);
        QFETCH(QString, names);
        QFETCH(QString, message);
        Rig rig(kIni);
        const QByteArray before = rig.folder.readFile(QStringLiteral("Set.ini"));
        auto w = rig.open();
        // A valid change made beside the wrong one: it must not be saved either, because a refusal
        // covers the whole window.
        w->titleEdit->setText(QStringLiteral("第一中学"));
        w->webAllow->setText(allow);
        w->webHostNames->setText(names);
        w->save();
        QVERIFY(w->isVisible());
        QVERIFY(w->problem->isVisibleTo(w.get()));
        QVERIFY2(w->problem->text().contains(message), qPrintable(w->problem->text()));
        QVERIFY(w->problem->text().endsWith(QStringLiteral("设置没有保存。")));
        QCOMPARE(rig.folder.readFile(QStringLiteral("Set.ini")), before);
        QCOMPARE(rig.app->settings.title(), QStringLiteral("实验小学"));
        QCOMPARE(rig.app->settings.webAllow(), QString());
    }

    // A save names exactly the settings it changed that the running system reads only at
    // its start; the rest take effect at once and ask for nothing.
    void aSaveNamesTheSettingsThatWaitForARestart_data()
    {
        QTest::addColumn<QByteArray>("stored");   // Set.ini's start-only keys at the start
        QTest::addColumn<QString>("savedBefore"); // 音频设备 saved earlier in this run ("": none)
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("allow");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QStringList>("named");
        const QString a = QStringLiteral("音频设备");
        const QString w = QStringLiteral("网页控制台允许的地址");
        const QString n = QStringLiteral("网页控制台主机名");
        const QByteArray set = gbk::encode(QStringLiteral(
            "音频设备=alsa/hw:1,0\r\n网页允许=10.0.0.0/8\r\n网页主机名=bell.lan, Ring.LAN\r\n"));
        QTest::addRow("nothing start-only changed")
            << set << QString() << QStringLiteral("alsa/hw:1,0") << QStringLiteral("10.0.0.0/8")
            << QStringLiteral("bell.lan, Ring.LAN") << QStringList{};
        QTest::addRow("only spacing and the case of a name")
            << set << QString() << QStringLiteral(" alsa/hw:1,0 ") << QStringLiteral("10.0.0.0/8 ")
            << QStringLiteral("BELL.lan,ring.lan,") << QStringList{};
        QTest::addRow("the audio device")
            << set << QString() << QStringLiteral("auto") << QStringLiteral("10.0.0.0/8")
            << QStringLiteral("bell.lan, ring.lan") << QStringList{a};
        QTest::addRow("the console's peers and names")
            << set << QString() << QStringLiteral("alsa/hw:1,0") << QString() << QStringLiteral("bell.lan")
            << QStringList{w, n};
        QTest::addRow("all three, from the defaults")
            << QByteArray() << QString() << QStringLiteral("alsa/hw:2,0") << QStringLiteral("192.168.0.0/16")
            << QStringLiteral("bell.lan") << QStringList{a, w, n};
        QTest::addRow("saved before and named then: not again")
            << set << QStringLiteral("pulse") << QStringLiteral("pulse") << QStringLiteral("10.0.0.0/8")
            << QStringLiteral("bell.lan, ring.lan") << QStringList{};
        QTest::addRow("set back to the value in force")
            << set << QStringLiteral("pulse") << QStringLiteral("alsa/hw:1,0") << QStringLiteral("10.0.0.0/8")
            << QStringLiteral("bell.lan, ring.lan") << QStringList{};
    }
    void aSaveNamesTheSettingsThatWaitForARestart()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, savedBefore);
        QFETCH(QString, audio);
        QFETCH(QString, allow);
        QFETCH(QString, names);
        QFETCH(QStringList, named);
        Rig rig(kIni + stored);
        if (!savedBefore.isEmpty()) {
            auto w = rig.open();
            QSignalSpy told(w.get(), &SettingsWindow::restartNeeded);
            w->audioDevice->setText(savedBefore);
            w->save();
            QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
        }
        auto w = rig.open();
        QSignalSpy told(w.get(), &SettingsWindow::restartNeeded);
        w->titleEdit->setText(QStringLiteral("第一中学")); // takes effect at once: never named
        w->audioDevice->setText(audio);
        w->webAllow->setText(allow);
        w->webHostNames->setText(names);
        w->save();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 10000);
        QCOMPARE(rig.app->settings.title(), QStringLiteral("第一中学"));
        QCOMPARE(told.size(), named.isEmpty() ? 0 : 1);
        if (!named.isEmpty())
            QCOMPARE(told.first().first().toStringList(), named);
        // Every field that waits for a restart says so, and no other does.
        QStringList marked;
        for (QLabel* label : w->findChildren<QLabel*>())
            if (label->text().endsWith(QStringLiteral("（重启后生效）")))
                marked << label->text().chopped(QStringLiteral("（重启后生效）").size());
        marked.sort();
        QStringList all{QStringLiteral("音频设备"), QStringLiteral("网页控制台允许的地址"),
                        QStringLiteral("网页控制台主机名")};
        all.sort();
        QCOMPARE(marked, all);
    }

    void aRefusedSaveOffersNoRestart()
    {
        Rig rig(kIni);
        auto w = rig.open();
        QSignalSpy told(w.get(), &SettingsWindow::restartNeeded);
        // This change alone would be named. The wrong address below refuses the whole save, so the
        // signal must stay silent.
        w->audioDevice->setText(QStringLiteral("alsa/hw:3,0"));
        w->webAllow->setText(QStringLiteral("教室"));
        w->save(); // refused: nothing written
        QVERIFY(w->isVisible());
        QCOMPARE(told.size(), 0);
    }

    void aPortTextThatIsNoNumberIsNotTaken()
    {
        Rig rig(kIni);
        auto w = rig.open();
        w->comPortCombo->setEditText(QStringLiteral("COM3"));
        w->save();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 10000);
        QCOMPARE(rig.app->settings.comPort(), 3);
        QCOMPARE(IniFile(rig.app->settings.iniFile()).read("sysini", QStringLiteral("COM"), {}),
                 QStringLiteral("3"));
    }

    void aMusicLengthThatWouldNeverStopIsRefused_data()
    {
        QTest::addColumn<QString>("length");
        QTest::addRow("0") << QStringLiteral("0");
        QTest::addRow("empty") << QString();
        QTest::addRow("over a day") << QStringLiteral("86401");
    }
    void aMusicLengthThatWouldNeverStopIsRefused()
    {
        QFETCH(QString, length);
        Rig rig(kIni);
        const QByteArray before = rig.folder.readFile(QStringLiteral("Set.ini"));
        auto w = rig.open();
        w->titleEdit->setText(QStringLiteral("第一中学"));
        w->musicSecondsEdit->setText(length);
        w->save();
        QVERIFY(w->isVisible());
        QVERIFY(w->problem->isVisibleTo(w.get()));
        QVERIFY2(w->problem->text().contains(QStringLiteral("1 到 86400 秒")),
                 qPrintable(w->problem->text()));
        QCOMPARE(rig.folder.readFile(QStringLiteral("Set.ini")), before);
        QCOMPARE(rig.app->settings.musicSeconds(), 600);
        QCOMPARE(rig.app->settings.title(), QStringLiteral("实验小学"));

        w->musicSecondsEdit->setText(QStringLiteral("86400"));
        w->save();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 10000);
        QCOMPARE(rig.app->settings.musicSeconds(), 86400);
    }

    void aSettingsFileThatCannotBeWrittenIsReportedAndTheWindowStays()
    {
        Rig rig(kIni);
        auto w = rig.open();
        // A folder in Set.ini's place: every write fails, also for root.
        QFile::remove(rig.app->settings.iniFile());
        QVERIFY(QDir().mkdir(rig.app->settings.iniFile()));
        w->save();
        QTRY_VERIFY_WITH_TIMEOUT(w->problem->isVisibleTo(w.get()), 10000);
        QVERIFY(w->isVisible());
        QVERIFY2(w->problem->text().contains(QStringLiteral("无法写入")), qPrintable(w->problem->text()));
    }

    void spinnersWrap_data()
    {
        // The widget is given by name because the rows are built before any window exists. Hours
        // wrap between 23 and 0 without a leading zero, minutes between 59 and 00 with two digits.
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addRow("hour 23 up") << "syncHourEdit" << true << "23"
                                    << "0";
        QTest::addRow("hour 0 down") << "shutdownHourEdit" << false << "0"
                                     << "23";
        QTest::addRow("hour 7 up") << "shutdownHourEdit" << true << "7"
                                   << "8";
        QTest::addRow("minute 59 up") << "syncMinuteEdit" << true << "59"
                                      << "00";
        QTest::addRow("minute 00 down") << "shutdownMinuteEdit" << false << "00"
                                        << "59";
        QTest::addRow("minute 04 up") << "shutdownMinuteEdit" << true << "04"
                                      << "05";
    }
    void spinnersWrap()
    {
        QFETCH(QString, box);
        QFETCH(bool, up);
        QFETCH(QString, from);
        QFETCH(QString, to);
        Rig rig(kIni);
        auto w = rig.open();
        // Any name not listed falls through to syncMinuteEdit, so a new row for another box needs
        // its own case here and, for an hour, in max below.
        QLineEdit* edit = box == "syncHourEdit"         ? w->syncHourEdit
                          : box == "shutdownHourEdit"   ? w->shutdownHourEdit
                          : box == "shutdownMinuteEdit" ? w->shutdownMinuteEdit
                                                        : w->syncMinuteEdit;
        const int max = (box == "syncHourEdit" || box == "shutdownHourEdit") ? 23 : 59;
        edit->setText(from);
        QCOMPARE(edit->text(), from);
        up ? SettingsWindow::increment(edit, max) : SettingsWindow::decrement(edit, max);
        QCOMPARE(edit->text(), to);
        // A read-only box refuses typing but still accepts setText(), so the user can change it
        // only through the steps, which keep it in range.
        QVERIFY(edit->isReadOnly());
    }

    void theDurationBoxTakesDigitsOnly()
    {
        Rig rig(kIni);
        auto w = rig.open();
        QCOMPARE(w->musicSecondsEdit->text(), QStringLiteral("600"));
        w->musicSecondsEdit->setFocus();
        // Puts the cursor at the end without selecting, so that a key taken by the box would add
        // to 600 rather than replace it.
        w->musicSecondsEdit->end(false);
        QTest::keyClicks(w->musicSecondsEdit, "a");
        // If the letter before it was refused, Backspace must have no effect either, since it
        // would leave 60.
        QTest::keyClick(w->musicSecondsEdit, Qt::Key_Backspace);
        QTest::keyClick(w->musicSecondsEdit, Qt::Key_Minus);
        QCOMPARE(w->musicSecondsEdit->text(), QStringLiteral("600"));
        // Shows that key events do reach the box, so the unchanged 600 above is not just keys
        // getting lost.
        QTest::keyClicks(w->musicSecondsEdit, "5");
        QCOMPARE(w->musicSecondsEdit->text(), QStringLiteral("6005"));
    }

    void autostartFollowsTheTickAtOnce()
    {
        Rig rig(kIni);
        auto w = rig.open();
        QVERIFY(!w->autostartCheck->isChecked());
        QVERIFY(!QFile::exists(autostart::entryPath()));
        // click() acts as the user would and also emits clicked(), which setChecked() does not.
        // The entry must exist right after it, with no save().
        w->autostartCheck->click();
        QVERIFY(QFile::exists(autostart::entryPath()));
        QFile entry(autostart::entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // The path is written in quotes so that a blank in it does not split the command.
        QVERIFY(text.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() + '"'));
        w->close(); // closing without saving keeps it
        QVERIFY(QFile::exists(autostart::entryPath()));
        // A new window takes its tick from the entry on disk, as nothing was saved in between.
        auto again = rig.open();
        QVERIFY(again->autostartCheck->isChecked());
        again->autostartCheck->click();
        QVERIFY(!QFile::exists(autostart::entryPath()));
    }

    void openingRewritesAnExistingEntryWithTheCurrentPath()
    {
        // Stands for a program that has been moved since autostart was switched on. Opening the
        // window alone must correct the path, without a click or a save.
        QVERIFY(autostart::enable(QStringLiteral("/old/place/qcring")));
        Rig rig(kIni);
        auto w = rig.open();
        QFile entry(autostart::entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains(QCoreApplication::applicationFilePath().toUtf8()));
    }
};

// The test class is defined in this source file, so the moc output with its meta-object has to be
// included here, after the class.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
