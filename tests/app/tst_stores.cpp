// Every store qcring writes, on a full disk: the program folder on a small tmpfs (in this
// test's own mount namespace), filled up. Each write leaves the old file byte for byte, is
// answered as its caller's protocol allows, logged, and raised in health; once space
// returns, the store is written again and the alarm ends. (records.db: tst_records; the web
// console's timetable switch and upload: tst_webapi.) And Set.ini is never flushed to the
// disk on the UI thread: every fsync of this process is counted by the thread it runs on.
#include "SmallFileSystem.h"
#include "TestSupport.h"
#include "model/EmergencyState.h"
#include "model/TimetableStore.h"
#include "remote/RemoteServer.h"
#include "remote/UploadReceiver.h"
#include "ui/SettingsWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QTest>
#include <atomic>
#include <clocale>
#include <dlfcn.h>
#include <functional>
#include <pthread.h>

namespace {

// ---- every flush to the disk, by the thread that asks for it ----
std::atomic<bool> g_counting{false};
std::atomic<int> g_uiThreadFlushes{0};
std::atomic<int> g_otherFlushes{0};
pthread_t g_uiThread;

std::atomic<int> g_markFlushes{0}; // of schedule.mark's replacements (their temporary files)

// Whether `fd` is a file whose name begins "schedule.mark".
bool isScheduleMark(int fd)
{
    char target[4096];
    const ssize_t n =
        readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof target);
    return n > 0 && QFileInfo(QString::fromLocal8Bit(target, n)).fileName().startsWith(u"schedule.mark");
}

int counted(const char* name, int fd)
{
    if (g_counting) {
        ++(pthread_equal(pthread_self(), g_uiThread) ? g_uiThreadFlushes : g_otherFlushes);
        if (isScheduleMark(fd))
            ++g_markFlushes;
    }
    using Flush = int (*)(int);
    static QMutex lock;
    static QHash<QByteArray, Flush> real;
    Flush f = nullptr;
    {
        const QMutexLocker guard(&lock);
        f = real.value(name);
        if (!f) {
            f = reinterpret_cast<Flush>(dlsym(RTLD_NEXT, name));
            real.insert(name, f);
        }
    }
    return f(fd);
}

// ---- the log's warnings ----
QMutex g_logLock;
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

void keepWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg) {
        const QMutexLocker guard(&g_logLock);
        g_warnings << message;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QStringList warnings()
{
    const QMutexLocker guard(&g_logLock);
    return g_warnings;
}

const Health::Item* healthItem(const Health& health, const QString& key)
{
    for (const Health::Item& item : health.items())
        if (item.key == key)
            return &item;
    return nullptr;
}

Health::Level writesLevel(Health& health)
{
    health.check();
    const Health::Item* item = healthItem(health, QStringLiteral("writes"));
    return item ? item->level : Health::Level::Ok;
}

const QDateTime kMorning(QDate(2026, 12, 14), QTime(7, 30));

struct Rig : CoreRig
{
    explicit Rig(const QStringList& iniLines = {}) : CoreRig(iniLines)
    {
        folder.writeTimetable({{QStringLiteral("8:00"), QStringLiteral("上课")}});
        folder.addBell(QStringLiteral("上课"), QStringLiteral("tone1s.mp3"));
        QDir(folder.path()).mkpath(QStringLiteral("应急"));
        QFile::copy(fixture(QStringLiteral("tone1s.mp3")), folder.file(QStringLiteral("应急/防空警报.mp3")));
        (void)loader.load();
        clock.current = kMorning;
        schedule.start(clock.now());
    }
    QList<QByteArray> send(const QByteArray& message)
    {
        QList<QByteArray> replies;
        remote.handleMessage(message, [&replies](const QByteArray& r) {
            replies << r;
            return true;
        });
        return replies;
    }
    // Hands the next second to the schedule, which keeps it in schedule.mark.
    void nextSecond()
    {
        clock.current = clock.current.addSecs(1);
        schedule.handleSecond(clock.current);
    }
    std::optional<QByteArray> stored(const QString& name) const
    {
        QFile file(folder.file(name));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    // The settings window, opened on the settings as loaded.
    SettingsWindow& window()
    {
        if (!m_window) {
            m_window = std::make_unique<SettingsWindow>(operations);
            m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        }
        return *m_window;
    }

    RemoteServer remote{operations};
    UploadReceiver upload{operations};
    QList<QByteArray> uploadAnswers;
    std::function<bool(const QByteArray&)> answer = [this](const QByteArray& a) {
        uploadAnswers << a;
        return true;
    };

private:
    std::unique_ptr<SettingsWindow> m_window;
};

// One store: how the test makes qcring write it, what the writer was answered, and how the
// write is made again once space returns (nothing for the writers that try again by themselves).
struct Store
{
    QString file;                       // in the program folder
    QStringList iniLines;               // Set.ini at the start
    std::function<void(Rig&)> before;   // a first write, on a disk with space
    std::function<QString(Rig&)> write; // on the full disk: what the writer was answered
    std::function<bool(Rig&, const QString&)> answeredAsFailed;
    QString logged; // in the warning that tells of it
    std::function<void(Rig&)> again;
    std::function<bool(Rig&, const std::optional<QByteArray>&)> landed;
};

// A line of the rig's Set.ini, which is UTF-8 (writePlatformIni).
QByteArray iniHas(const QString& line)
{
    return (line + QStringLiteral("\r\n")).toUtf8();
}

QList<EditedRow> longDay()
{
    QList<EditedRow> day;
    for (int i = 0; i < 400; ++i)
        day << EditedRow{QTime(6, 0).addSecs(i * 60).toString(QStringLiteral("H:mm:ss")),
                         QStringLiteral("上课"), schoolDays()};
    return day;
}

const QByteArray kLastRecording = "the last good recording";

QMap<QString, Store> stores()
{
    QMap<QString, Store> all;
    all.insert(QStringLiteral("Set.ini via remote 12"),
               {QStringLiteral("Set.ini"),
                {QStringLiteral("打铃状态=1")},
                {},
                [](Rig& rig) { return QString::fromLatin1(rig.send("12").join('|')); },
                // 12 has no reply: none comes, and the timetable stops all the same.
                [](Rig& rig, const QString& replies) {
                    return replies.isEmpty() && !rig.schedule.isRunning() &&
                           rig.settings.timetableRunning() == std::optional(false);
                },
                QStringLiteral("Set.ini cannot be written"),
                {},
                [](Rig&, const std::optional<QByteArray>& now) {
                    return now && now->contains(iniHas(QStringLiteral("打铃状态=0")));
                }});
    all.insert(QStringLiteral("Set.ini via remote 9"),
               {QStringLiteral("Set.ini"),
                {QStringLiteral("打铃状态=0")},
                {},
                [](Rig& rig) { return QString::fromLatin1(rig.send("9").join('|')); },
                [](Rig& rig, const QString& replies) {
                    return replies.isEmpty() && rig.schedule.isRunning() &&
                           rig.settings.timetableRunning() == std::optional(true);
                },
                QStringLiteral("Set.ini cannot be written"),
                {},
                [](Rig&, const std::optional<QByteArray>& now) {
                    return now && now->contains(iniHas(QStringLiteral("打铃状态=1")));
                }});
    all.insert(QStringLiteral("Set.ini via a settings save"),
               {QStringLiteral("Set.ini"),
                {QStringLiteral("标题=实验小学")},
                {},
                [](Rig& rig) {
                    rig.window().show();
                    rig.window().titleEdit->setText(QStringLiteral("第一中学"));
                    rig.window().save();
                    waitFor([&rig] { return rig.window().problem->isVisibleTo(&rig.window()); });
                    return rig.window().problem->text();
                },
                // The window says so and stays open; the title is in force for this run.
                [](Rig& rig, const QString& said) {
                    return said.contains(QStringLiteral("无法写入")) && rig.window().isVisible() &&
                           rig.settings.title() == QStringLiteral("第一中学");
                },
                QStringLiteral("Set.ini cannot be written"),
                {},
                [](Rig&, const std::optional<QByteArray>& now) {
                    return now && now->contains(iniHas(QStringLiteral("标题=第一中学"))) &&
                           !now->contains(QStringLiteral("实验小学").toUtf8());
                }});
    all.insert(QStringLiteral("schedule.mark"),
               {QStringLiteral("schedule.mark"),
                {},
                [](Rig& rig) {
                    rig.nextSecond();
                    waitFor(
                        [&rig] { return QFile::exists(rig.folder.file(QStringLiteral("schedule.mark"))); });
                },
                // The mark is written when something happens: the row of 8:00 fires.
                [](Rig& rig) {
                    rig.clock.current = QDateTime(kMorning.date(), QTime(8, 0));
                    rig.schedule.handleSecond(rig.clock.current);
                    return QString();
                },
                // Nobody waits for the mark: the schedule goes on.
                [](Rig& rig, const QString&) { return rig.schedule.mark() == rig.clock.current; },
                QStringLiteral("schedule.mark not written"),
                [](Rig& rig) { rig.nextSecond(); },
                [](Rig& rig, const std::optional<QByteArray>& now) {
                    return now && now->startsWith(QByteArray::number(rig.clock.current.toMSecsSinceEpoch()));
                }});
    all.insert(QStringLiteral("emergency.json"),
               {QStringLiteral("emergency.json"),
                {},
                {},
                [](Rig& rig) {
                    const OperationResult result = rig.operations.startEmergency(
                        EmergencyState::Mode::Drill, QStringLiteral("防空警报"), Caller::desktop());
                    return result.isDone() ? QStringLiteral("runs") : result.message();
                },
                // The drill runs: a full disk must not stop it.
                [](Rig& rig, const QString& answer) {
                    return answer == QStringLiteral("runs") && rig.emergency.isRunning();
                },
                QStringLiteral("emergency.json not written"),
                [](Rig& rig) {
                    (void)rig.operations.endEmergency(Caller::desktop());
                    (void)rig.operations.startEmergency(EmergencyState::Mode::Drill,
                                                        QStringLiteral("防空警报"), Caller::desktop());
                },
                [](Rig& rig, const std::optional<QByteArray>&) {
                    const std::optional<EmergencyState> state =
                        emergencyfile::load(rig.folder.file(QStringLiteral("emergency.json")));
                    return state && state->mode == EmergencyState::Mode::Drill;
                }});
    all.insert(
        QStringLiteral("sys.mdb by a timetable save"),
        {QStringLiteral("sys.mdb"),
         {},
         {},
         [](Rig& rig) {
             const OperationResult result = rig.operations.saveTimetable(longDay(), Caller::desktop());
             return result.isDone() ? QString() : result.message();
         },
         [](Rig& rig, const QString& refusal) {
             return refusal.contains(QStringLiteral("保存失败")) && rig.timetable.size() == 1;
         },
         QStringLiteral("desktop asked: timetable saved, 400 rows — failed:"),
         [](Rig& rig) { QVERIFY(rig.operations.saveTimetable(longDay(), Caller::desktop()).isDone()); },
         [](Rig& rig, const std::optional<QByteArray>&) { return rig.timetable.size() == 400; }});
    all.insert(
        QStringLiteral("录音/luying.mp3 by an upload"),
        {QStringLiteral("录音/luying.mp3"),
         {},
         [](Rig& rig) {
             QVERIFY(rig.upload.listen(0));
             for (const QByteArray& chunk : {QByteArray("star"), kLastRecording, QByteArray("end")})
                 rig.upload.handleChunk(chunk, rig.answer);
             QVERIFY(waitFor([&rig] { return rig.uploadAnswers.contains("end"); }));
             rig.uploadAnswers.clear();
         },
         [](Rig& rig) {
             for (const QByteArray& chunk :
                  {QByteArray("star"), QByteArray(256 * 1024, 'x'), QByteArray("end")})
                 rig.upload.handleChunk(chunk, rig.answer);
             QTest::qWait(200); // an "end" would come from the store's own thread
             return QString::fromLatin1(rig.uploadAnswers.join('|'));
         },
         // The start is acknowledged, the chunk that could not be written and the end are not.
         [](Rig&, const QString& answers) { return answers == QStringLiteral("1"); },
         QStringLiteral("asked: recording upload — failed:"),
         [](Rig& rig) {
             rig.uploadAnswers.clear();
             for (const QByteArray& chunk : {QByteArray("star"), QByteArray("fits"), QByteArray("end")})
                 rig.upload.handleChunk(chunk, rig.answer);
         },
         [](Rig&, const std::optional<QByteArray>& now) { return now == QByteArray("fits"); }});
    return all;
}

} // namespace

class TestStores : public QObject
{
    Q_OBJECT
    const bool m_ownMounts;
    QTemporaryDir m_base;
    QTemporaryDir m_config;
    std::unique_ptr<SmallFileSystem> m_disk;

public:
    explicit TestStores(bool ownMounts) : m_ownMounts(ownMounts) {}

private slots:
    void initTestCase()
    {
        std::setlocale(LC_NUMERIC, "C");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8()); // the settings window's autostart
        g_previousHandler = qInstallMessageHandler(keepWarnings);
        if (!m_ownMounts)
            return;
        // Every program folder of this test lives on it (TestFolder's temporary directory).
        m_disk = std::make_unique<SmallFileSystem>(m_base.filePath(QStringLiteral("disk")), 4 * 1024 * 1024);
        QVERIFY2(m_disk->mounted(), qPrintable(m_disk->error()));
        qputenv("TMPDIR", QFile::encodeName(m_disk->path()));
    }
    void cleanupTestCase()
    {
        qunsetenv("TMPDIR");
        m_disk.reset();
    }
    void init()
    {
        if (m_disk)
            m_disk->empty();
    }

    void everyStoreOnAFullDiskKeepsItsOldFileSaysSoAndRecovers_data()
    {
        QTest::addColumn<QString>("store");
        for (const QString& name : stores().keys())
            QTest::addRow("%s", qPrintable(name)) << name;
    }
    void everyStoreOnAFullDiskKeepsItsOldFileSaysSoAndRecovers()
    {
        QFETCH(QString, store);
        if (!m_disk)
            QSKIP("this process could not have mounts of its own (needs root or user namespaces)");
        const Store s = stores().value(store);
        Rig rig(s.iniLines);
        QVERIFY(rig.folder.path().startsWith(m_disk->path()));
        QVERIFY(settingsWritten(rig.settings));
        if (s.before)
            s.before(rig);
        rig.health.start();
        QCOMPARE(writesLevel(rig.health), Health::Level::Ok);
        const std::optional<QByteArray> old = rig.stored(s.file);
        const QFileInfo info(rig.folder.file(s.file));
        auto beside = [&info] { // the file and anything named after it (a temporary file, a journal)
            return QDir(info.absolutePath()).entryList({info.fileName() + QLatin1Char('*')}, QDir::Files);
        };
        const QStringList files = beside();
        const qsizetype warned = warnings().size();

        QVERIFY(m_disk->fill());
        const QString answer = s.write(rig);
        QVERIFY2(s.answeredAsFailed(rig, answer), qPrintable(answer));
        // Raised in health, naming the file; the old file as it was, byte for byte.
        QVERIFY(waitFor([&] { return writesLevel(rig.health) == Health::Level::Problem; }, 20000));
        const QString name = QFileInfo(s.file).fileName();
        QVERIFY2(healthItem(rig.health, QStringLiteral("writes"))->text.contains(name),
                 qPrintable(healthItem(rig.health, QStringLiteral("writes"))->text));
        QCOMPARE(rig.stored(s.file), old);
        QCOMPARE(beside(), files);
        // The stores read again meanwhile (as after an editor's save): what was asked stays in force.
        QVERIFY(rig.loader.load().databaseRead);
        QVERIFY2(s.answeredAsFailed(rig, answer), "after a reload");
        const QStringList told = warnings().mid(warned);
        QVERIFY2(
            std::any_of(told.begin(), told.end(), [&](const QString& w) { return w.contains(s.logged); }),
            qPrintable(told.join('\n')));

        // Space again: the store is written (by itself for those that try again) and the alarm ends.
        m_disk->empty();
        if (s.again)
            s.again(rig);
        QVERIFY2(waitFor([&] { return s.landed(rig, rig.stored(s.file)); }, 3 * IniWriter::kRetryMs),
                 qPrintable(QString::fromUtf8(rig.stored(s.file).value_or("<none>").left(400))));
        QVERIFY(waitFor([&] { return writesLevel(rig.health) == Health::Level::Ok; }, 20000));
        qInfo("%s on a full disk: the old file byte for byte, \"%s\" answered, health raised, written again "
              "after the space came back",
              qPrintable(store), qPrintable(answer.left(80)));
    }

    // A Set.ini edited by hand with a key misspelt and a key given twice: each is one warning
    // in the log (not repeated at the next load) and a note in health naming the key and line.
    void aSetIniThatIsNotReadAsWrittenSaysSo()
    {
        const qsizetype warned = warnings().size();
        CoreRig rig({QStringLiteral("串口设被=/dev/ttyUSB0"), QStringLiteral("打铃状态=1"),
                     QStringLiteral("打铃状态=0")});
        QVERIFY(rig.loader.load().databaseRead);
        QVERIFY(rig.loader.load().databaseRead); // a reload tells nothing new
        QStringList told = warnings().mid(warned);
        told.removeIf([](const QString& w) { return !w.startsWith(QStringLiteral("Set.ini line")); });
        QCOMPARE(told,
                 (QStringList{QStringLiteral("Set.ini line 6: 串口设被 is no key qcring knows; ignored"),
                              QStringLiteral("Set.ini line 8: 打铃状态 repeats line 7; the value of "
                                             "line 7 counts")}));
        QCOMPARE(rig.settings.timetableRunning(), std::optional(true)); // the first counts
        rig.health.check();
        const Health::Item* note = healthItem(rig.health, QStringLiteral("settings"));
        QVERIFY(note);
        QCOMPARE(note->level, Health::Level::Warning);
        QCOMPARE(note->text,
                 QStringLiteral("Set.ini：第 6 行“串口设被”不是本系统的设置，没有使用；第 8 行“打铃状态”与第 "
                                "7 行重复，使用第 7 行的值"));
    }

    // Remote 12 and 9 and a save in 系统设置 write Set.ini, and each flush to the disk it takes
    // runs on the writing thread: the UI thread, which rings the bells, never waits for one.
    void setIniIsNeverFlushedOnTheUiThread()
    {
        Rig rig({QStringLiteral("打铃状态=1")});
        QVERIFY(settingsWritten(rig.settings));
        g_uiThread = pthread_self();
        g_uiThreadFlushes = 0;
        g_otherFlushes = 0;
        g_counting = true;
        QVERIFY(rig.send("12").isEmpty());
        QVERIFY(settingsWritten(rig.settings));
        QVERIFY(
            rig.folder.readFile(QStringLiteral("Set.ini")).contains(iniHas(QStringLiteral("打铃状态=0"))));
        QVERIFY(rig.send("9").isEmpty());
        QVERIFY(settingsWritten(rig.settings));
        QVERIFY(
            rig.folder.readFile(QStringLiteral("Set.ini")).contains(iniHas(QStringLiteral("打铃状态=1"))));
        rig.window().show();
        rig.window().titleEdit->setText(QStringLiteral("第一中学"));
        rig.window().save();
        QVERIFY(waitFor([&] { return !rig.window().isVisible(); }));
        g_counting = false;
        QVERIFY(
            rig.folder.readFile(QStringLiteral("Set.ini")).contains(iniHas(QStringLiteral("标题=第一中学"))));
        // Three writes, each a flush of the file and one of its folder, all on the writer's thread.
        QVERIFY2(g_otherFlushes >= 6, qPrintable(QString::number(g_otherFlushes)));
        QCOMPARE(g_uiThreadFlushes.load(), 0);
        qInfo("remote 12, remote 9 and a settings save: %d flushes to the disk, none on the UI thread",
              g_otherFlushes.load());
    }

    // The schedule mark is written when something happens, not on every second: after the
    // run's first second (where a restart resumes from), an idle half hour flushes no mark to
    // the disk, and the row after it writes the mark once, off the UI thread.
    void anIdleHalfHourWritesNoScheduleMark()
    {
        Rig rig;
        QVERIFY(settingsWritten(rig.settings));
        g_uiThread = pthread_self();
        g_uiThreadFlushes = 0;
        g_markFlushes = 0;
        g_counting = true;
        rig.nextSecond();
        QVERIFY(waitFor([] { return g_markFlushes == 1; }));
        while (rig.clock.current < QDateTime(kMorning.date(), QTime(7, 59, 59)))
            rig.nextSecond();
        const int idleMarks = g_markFlushes - 1;
        rig.nextSecond(); // 8:00: the row fires
        const QByteArray fired = QByteArray::number(rig.clock.current.toMSecsSinceEpoch());
        QVERIFY(waitFor(
            [&] { return rig.stored(QStringLiteral("schedule.mark")).value_or("").startsWith(fired); }));
        g_counting = false;
        QCOMPARE(idleMarks, 0);
        QCOMPARE(g_markFlushes.load(), 2);
        QCOMPARE(g_uiThreadFlushes.load(), 0);
    }
};

extern "C" {
int fsync(int fd)
{
    return counted("fsync", fd);
}
int fdatasync(int fd)
{
    return counted("fdatasync", fd);
}
int syncfs(int fd)
{
    return counted("syncfs", fd);
}
}

int main(int argc, char** argv)
{
    const bool ownMounts = enterOwnMountNamespace();
    QApplication app(argc, argv);
    TestStores test(ownMounts);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_stores.moc"
