/*
 * Checks which folder folders::choose picks for the program's stores and when it fills that folder
 * from the starter set, all inside temporary directories. The cases lay out an install folder and
 * a data home, call choose with or without a named folder, then compare the returned path and the
 * files on disk. A named folder is taken as given; with none, a writable install folder that holds
 * sys.mdb is used in place, and otherwise qcring under the data home. The last case checks how the
 * data home itself follows the environment.
 */
#include "app/FolderChoice.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file under `folder` with its content's hash: what a run may not change.
QStringList fingerprint(const QString& folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Directories are listed too. read() cannot open one and gives "<missing>", so they all
        // share one hash, but a folder that appears or vanishes still changes the list.
        lines << path + ' ' + QCryptographicHash::hash(read(path), QCryptographicHash::Sha256).toHex();
    }
    // QDirIterator promises no order, so two listings compare equal only after sorting.
    lines.sort();
    return lines;
}

// An installed package's folder: the executable's neighbours and the starter set.
struct Installed
{
    // Must stay first: members are built in declaration order, and the initialisers of install and
    // dataHome call root.
    QTemporaryDir root;
    QString install = root.filePath(QStringLiteral("opt/qcring"));
    QString dataHome = root.filePath(QStringLiteral("home/.local/share"));
    Installed()
    {
        // The database goes under share/starter, not directly into install, so choose does not see
        // a portable folder here.
        write(install + QStringLiteral("/share/starter/sys.mdb"), "starter database");
        write(install + QStringLiteral("/share/starter/铃声/上课.mp3"), "bell");
        write(install + QStringLiteral("/share/starter/升旗音乐.mp3"), "flag");
        write(install + QStringLiteral("/帮助/index.html"), "manual");
    }
};

} // namespace

class TestFolderChoice : public QObject
{
    Q_OBJECT
private slots:
    void aNamedFolderIsUsedAndFilledOnce()
    {
        Installed i;
        const QString named = i.root.filePath(QStringLiteral("var/lib/qcring"));
        const QStringList before = fingerprint(i.install);
        const folders::Choice c = folders::choose(named, i.install, i.dataHome);
        QCOMPARE(c.path, named);
        QVERIFY(c.error.isEmpty());
        QCOMPARE(read(named + QStringLiteral("/sys.mdb")), QByteArray("starter database"));
        QCOMPARE(read(named + QStringLiteral("/铃声/上课.mp3")), QByteArray("bell"));
        QCOMPARE(read(named + QStringLiteral("/升旗音乐.mp3")), QByteArray("flag"));
        // The starter set has no 录音 folder, so choose has to create it.
        QVERIFY(QFileInfo(named + QStringLiteral("/录音")).isDir());
        QCOMPARE(fingerprint(i.install), before); // nothing under the install folder changed

        // The school's stores are never replaced by the starter set again.
        write(named + QStringLiteral("/sys.mdb"), "the school's timetable");
        // Deleting one bell tells "filled once" from "missing files are put back": after the
        // second call it must still be gone.
        QFile::remove(named + QStringLiteral("/铃声/上课.mp3"));
        QCOMPARE(folders::choose(named, i.install, i.dataHome).path, named);
        QCOMPARE(read(named + QStringLiteral("/sys.mdb")), QByteArray("the school's timetable"));
        QVERIFY(!QFile::exists(named + QStringLiteral("/铃声/上课.mp3")));
    }

    void aPortableFolderStaysWhereItIs()
    {
        QTemporaryDir portable;
        write(portable.filePath(QStringLiteral("sys.mdb")), "copied from a Windows PC");
        QTemporaryDir home;
        const folders::Choice c = folders::choose({}, portable.path(), home.path());
        QCOMPARE(c.path, portable.path());
        QCOMPARE(read(portable.filePath(QStringLiteral("sys.mdb"))), QByteArray("copied from a Windows PC"));
        // The data home must stay untouched; filling it would leave a second set of stores beside
        // the portable one.
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("qcring"))));
    }

    void anInstalledProgramUsesTheUsersDataFolder()
    {
        Installed i; // no sys.mdb beside the executable: not a portable folder
        const QStringList before = fingerprint(i.install);
        const folders::Choice c = folders::choose({}, i.install, i.dataHome);
        QCOMPARE(c.path, i.dataHome + QStringLiteral("/qcring"));
        QCOMPARE(read(c.path + QStringLiteral("/sys.mdb")), QByteArray("starter database"));
        QCOMPARE(fingerprint(i.install), before);
    }

    void aReadOnlyInstallFolderWithStoresIsNotWrittenTo()
    {
        // Root passes permission checks, so the folder below would still be writable and count as
        // portable.
        if (geteuid() == 0)
            QSKIP("root writes to any folder");
        Installed i;
        write(i.install + QStringLiteral("/sys.mdb"), "left by an old install");
        QFile::setPermissions(i.install, QFile::ReadOwner | QFile::ExeOwner);
        const folders::Choice c = folders::choose({}, i.install, i.dataHome);
        // Restored before the comparison, which returns on failure; without write permission the
        // temporary directory could not be removed.
        QFile::setPermissions(i.install, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(c.path, i.dataHome + QStringLiteral("/qcring"));
    }

    void withoutAStarterSetThereIsNoFolder()
    {
        QTemporaryDir empty, home;
        // With no sys.mdb and no share/starter in the folder there is nothing to use or copy, so
        // the path stays empty and the error names the initial database.
        const folders::Choice c = folders::choose({}, empty.path(), home.path());
        QVERIFY(c.path.isEmpty());
        QVERIFY2(c.error.contains(QStringLiteral("初始数据库")), qPrintable(c.error));
    }

    void theDataHomeFollowsXdg()
    {
        qputenv("XDG_DATA_HOME", "/srv/data");
        QCOMPARE(folders::dataHome(), QStringLiteral("/srv/data"));
        // A relative value counts as unset: both give .local/share under the home directory.
        qputenv("XDG_DATA_HOME", "relative/is/ignored");
        QCOMPARE(folders::dataHome(), QDir::homePath() + QStringLiteral("/.local/share"));
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(folders::dataHome(), QDir::homePath() + QStringLiteral("/.local/share"));
    }
};

QTEST_GUILESS_MAIN(TestFolderChoice)
#include "tst_folderchoice.moc"
