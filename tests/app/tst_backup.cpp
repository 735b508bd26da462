// qcring --backup and --restore of the built program: a folder backed up while the real
// bell system runs on it and records its bells, restored onto a fresh install with every
// table, Set.ini and the certificate pair as they were; and archives a restore must refuse,
// each leaving the program folder as it was.
#include "TestSupport.h"
#include "app/BackupArchive.h"
#include "model/CalendarStore.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <archive.h>
#include <archive_entry.h>

namespace {

// Set at compile time. The program that is run and the sys.mdb of the hand-made archives both come
// from here.
const QString kStage = QStringLiteral(QCRING_STAGE_DIR);

struct Run
{
    // Stays -1 when the program did not finish, which matches neither the 0 nor the 1 the tests
    // expect.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built program to its end, blocking the calling thread, and collects its exit code and
// both outputs.
Run qcring(const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited value must not reach the child: the folder it works on is the one given by
    // --folder.
    environment.remove(QStringLiteral("QCRING_FOLDER"));
    // Lets a Qt program start on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(kStage + QStringLiteral("/qcring"), arguments);
    // False also when the program could not be started; the caller then gets exit code -1 and
    // empty texts.
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

Run backUp(const QString& folder, const QString& archive)
{
    return qcring({QStringLiteral("--backup"), archive, QStringLiteral("--folder"), folder});
}

// Source first, destination second, as in backUp, so folder and archive swap places. Both are
// QString, and the compiler does not notice a mix-up.
Run restore(const QString& archive, const QString& folder)
{
    return qcring({QStringLiteral("--restore"), archive, QStringLiteral("--folder"), folder});
}

// The marker text keeps a file that cannot be opened apart from an empty one.
QByteArray bytesOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Every table of a SQLite file, row by row in the order of their values.
QStringList tablesOf(const QString& file)
{
    QStringList dump;
    {
        // The connection and its queries live in an inner block because they must be destroyed
        // before removeDatabase() is called, or Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dump"));
        db.setDatabaseName(file);
        if (!db.open())
            return {QStringLiteral("<cannot open %1>").arg(file)};
        // The fixed order of tables makes the dumps of two files with equal content equal line by
        // line.
        QSqlQuery tables(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
                         db);
        QStringList names;
        while (tables.next())
            names << tables.value(0).toString();
        for (const QString& name : names) {
            QSqlQuery rows(QStringLiteral("SELECT * FROM \"%1\"").arg(name), db);
            QStringList lines;
            while (rows.next()) {
                QStringList values;
                for (int i = 0; i < rows.record().count(); ++i)
                    values << rows.value(i).toString();
                // A row of table t with the values 1 and a becomes "t:1|a"; countRows relies on
                // the table name and colon in front. NULL and empty text look the same here.
                lines << name + QLatin1Char(':') + values.join(QLatin1Char('|'));
            }
            // The SELECT has no ORDER BY, so without the sort two equal tables could differ in the
            // order of their lines.
            lines.sort();
            dump << lines;
        }
        // The result goes last, after the rows, so callers read it with last(); SQLite answers
        // "ok" for an intact file.
        QSqlQuery check(QStringLiteral("PRAGMA integrity_check"), db);
        dump << (check.next() ? check.value(0).toString() : QStringLiteral("<no integrity check>"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dump"));
    return dump;
}

// The colon belongs to the prefix, so a table whose name merely begins with the same letters is
// not counted. A dump of a file that could not be opened counts 0.
int countRows(const QStringList& dump, const QString& table)
{
    return int(std::count_if(dump.begin(), dump.end(),
                             [&](const QString& line) { return line.startsWith(table + QLatin1Char(':')); }));
}

// Every file under `folder` with its SHA-256, and every folder: what a refused restore must
// leave as it was.
QStringList contentsOf(const QString& folder)
{
    QStringList contents;
    // Hidden entries are included, so a leftover whose name begins with a dot shows up as well.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        // A folder is listed by its name and a slash, so even an empty folder left behind changes
        // the list.
        contents << (it.fileInfo().isDir()
                         ? name + QLatin1Char('/')
                         : name + QLatin1Char(' ') +
                               QCryptographicHash::hash(bytesOf(path), QCryptographicHash::Sha256).toHex());
    }
    // QDirIterator promises no order, and the lists are compared as a whole.
    contents.sort();
    return contents;
}

// A member of a hand-made archive.
struct Member
{
    // Written into the archive as it stands, so it may be absolute or climb out with "..".
    QString path;
    QByteArray bytes;
    mode_t type = AE_IFREG;
    QString linkTarget; // a symbolic link's, or the file a plain member is a hard link to
};

// Writes a gzip-compressed tar through libarchive itself. No path or link is checked on the way,
// which is how the tests get members that a restore has to refuse.
bool writeArchive(const QString& file, const QList<Member>& members)
{
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    // Extended headers are added just where the plain tar header cannot hold an entry, such as for
    // the Chinese file names here.
    archive_write_set_format_pax_restricted(a);
    bool ok = archive_write_open_filename(a, QFile::encodeName(file).constData()) == ARCHIVE_OK;
    for (const Member& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, member.path.toUtf8().constData());
        archive_entry_set_filetype(entry, member.type);
        archive_entry_set_perm(entry, 0644);
        // A hard link has no file type of its own in libarchive: it is a regular entry that
        // carries a link target, hence the second branch.
        if (member.type == AE_IFLNK)
            archive_entry_set_symlink_utf8(entry, member.linkTarget.toUtf8().constData());
        else if (!member.linkTarget.isEmpty())
            archive_entry_set_hardlink_utf8(entry, member.linkTarget.toUtf8().constData());
        // The size must be set before the header is written, because it stands in the header ahead
        // of the data. Folders and symbolic links have no data.
        archive_entry_set_size(entry, member.type == AE_IFREG ? member.bytes.size() : 0);
        // After a failure `ok &&` skips further writing, while the loop goes on to free each entry
        // it creates.
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
        if (member.type == AE_IFREG)
            ok = ok && archive_write_data(a, member.bytes.constData(), size_t(member.bytes.size())) ==
                           member.bytes.size();
        archive_entry_free(entry);
    }
    // Close stands on the left of && so that it runs even after a failure. It writes the end of
    // the archive, and an error there counts too.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// Size and hash are computed from the member's bytes, so an entry is true unless a test alters the
// member or the manifest afterwards.
QJsonObject listed(const Member& member)
{
    return {
        {QStringLiteral("path"), member.path},
        {QStringLiteral("size"), member.bytes.size()},
        {QStringLiteral("sha256"),
         QString::fromLatin1(QCryptographicHash::hash(member.bytes, QCryptographicHash::Sha256).toHex())}};
}

// Folders and symbolic links are left out of the list. A hard link is of the regular type and is
// listed, with the size 0 of its empty bytes. The format is a parameter so that a test can ask for
// one the program does not know.
QByteArray manifestOf(const QList<Member>& members, int format = backup::kFormat)
{
    QJsonArray files;
    for (const Member& member : members)
        if (member.type == AE_IFREG)
            files.append(listed(member));
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), format},
                                     {QStringLiteral("program"), QStringLiteral("qcring")},
                                     {QStringLiteral("version"), QStringLiteral("9.0.0")},
                                     {QStringLiteral("created"), QStringLiteral("2027-01-04T08:00:00+08:00")},
                                     {QStringLiteral("host"), QStringLiteral("qcbox")},
                                     {QStringLiteral("folder"), QStringLiteral("/var/lib/qcring")},
                                     {QStringLiteral("files"), files}})
        .toJson();
}

Member manifestMember(const QByteArray& json)
{
    return {backup::kManifestName, json};
}

} // namespace

// Qt Test runs the private slots in turn and calls the refusal test once for each row of its _data
// slot. The first test needs a running bell system; the others build their archives by hand and
// only run the program's restore.
class TestBackup : public QObject
{
    Q_OBJECT
private slots:
    // The order of the steps carries the test: files are put in place before the system starts,
    // backups run while it rings, the final one is taken before it stops, and the old folder is
    // then moved away to serve as the reference for the restores.
    void aFolderBackedUpWhileBellsAreRecordedRestoresOntoAFreshInstall()
    {
        InstalledSystem sys(kStage);
        QVERIFY(sys.controller.start());
        const QString folder = sys.folder.path();
        // The school's files: a calendar, a certificate pair named in Set.ini, an emergency
        // sound, a recording and a timetable backup.
        QVERIFY(!CalendarStore::save(sys.folder.file(QStringLiteral("sys.mdb")),
                                     {{QDate(2027, 1, 1), {}, QStringLiteral("元旦")},
                                      {QDate(2027, 1, 9), {Weekday::Friday}, QStringLiteral("调休上班")}}));
        const Run made = qcring({QStringLiteral("--make-certificate"), QStringLiteral("--folder"), folder});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        QDir(folder).mkpath(QStringLiteral("应急"));
        QDir(folder).mkpath(QStringLiteral("作息表备份"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("tone1s.mp3")),
                            sys.folder.file(QStringLiteral("应急/演练.mp3"))));
        // QFile::copy creates no folders. 应急 was made above, while 录音 has to exist in the
        // installed system already.
        QVERIFY(QFile::copy(fixture(QStringLiteral("tone1s.mp3")),
                            sys.folder.file(QStringLiteral("录音/luying.mp3"))));
        QFile timetableBackup(sys.folder.file(QStringLiteral("作息表备份/冬季.ls")));
        QVERIFY(timetableBackup.open(QIODevice::WriteOnly));
        timetableBackup.write("8:00:00 上课\n");
        timetableBackup.close();
        // Bells every 3 s from 15 s on, each one a record while the backups run.
        const QDateTime first = QDateTime::currentDateTime().addSecs(15);
        // Six rows ring at 0, 3, 6, 9, 12 and 15 s after the first, so the last bell is due about
        // 30 s from now. The first 15 s are the time left for writing the timetable and starting.
        QList<TimetableRow> rows;
        constexpr int kRows = 6;
        for (int i = 0; i < kRows; ++i)
            rows << TimetableRow{first.addSecs(3 * i).time().toString(QStringLiteral("H:mm:ss")),
                                 QStringLiteral("上课")};
        sys.folder.writeTimetable(rows);
        QVERIFY(sys.start());

        QTemporaryDir work;
        const QString records = sys.folder.file(QStringLiteral("records.db"));
        // Dumps the whole database on each call, so the count is what another process can read
        // from the file at that moment.
        auto recorded = [&] { return countRows(tablesOf(records), QStringLiteral("records")); };
        // The file's existence is tested first, because opening an absent SQLite file would create
        // it under the bell system's hands.
        QVERIFY(waitFor([&] { return QFileInfo::exists(records) && recorded() >= 1; }, 60000));
        int backups = 0;
        QString duringRinging;
        // Backs up again and again until three bells have their record; the last archive made is
        // kept for the restore elsewhere.
        while (recorded() < 3) {
            const QString archive = work.filePath(QStringLiteral("ringing-%1.tar.gz").arg(++backups));
            const Run run = backUp(folder, archive);
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            duringRinging = archive;
            QTest::qWait(200);
        }
        // Fails if three records were already there at the first look, since no backup would then
        // have run during the ringing.
        QVERIFY(backups >= 1);
        // A restore while the bell system runs is refused and changes nothing.
        const Run refused = restore(duringRinging, folder);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("systemctl stop qcring")), qPrintable(refused.err));
        // Looks beside the folder for names that begin with its own and a dot, the form a
        // set-aside copy has, so the refused restore must not have begun moving anything.
        QVERIFY(QDir(QFileInfo(folder).path())
                    .entryList({QFileInfo(folder).fileName() + QStringLiteral(".*")},
                               QDir::AllEntries | QDir::Hidden)
                    .isEmpty());

        // Once the last bell has its record and the amplifier is off, the final backup; then
        // the box is gone.
        QVERIFY(waitFor([&] { return recorded() >= kRows && sys.controller.received.endsWith('A'); }, 90000));
        // Leaves a second for anything still being written. The databases of this backup are
        // compared with those the stopped system leaves, so a later write would make them differ.
        QTest::qWait(1000);
        const QString archive = work.filePath(QStringLiteral("final.tar.gz"));
        const Run last = backUp(folder, archive);
        QVERIFY2(last.exitCode == 0, qPrintable(last.err));
        sys.stop();

        const QString kept = work.filePath(QStringLiteral("old-box"));
        // Renamed rather than deleted: the path becomes free, as on a new box, and the old content
        // stays for comparison.
        QVERIFY(QDir().rename(folder, kept));
        const Run restored = restore(archive, folder);
        QVERIFY2(restored.exitCode == 0, qPrintable(restored.err));
        // Compared by rows, not bytes, because SQLite files with the same content may be laid out
        // differently.
        for (const QString& database : {QStringLiteral("sys.mdb"), QStringLiteral("records.db")})
            QCOMPARE(tablesOf(QDir(folder).filePath(database)), tablesOf(QDir(kept).filePath(database)));
        QString error;
        QCOMPARE(CalendarStore::read(sys.folder.file(QStringLiteral("sys.mdb")), &error)->size(), 2);
        // Exactly one record for each of the six bells, none lost and none twice.
        QCOMPARE(
            countRows(tablesOf(sys.folder.file(QStringLiteral("records.db"))), QStringLiteral("records")),
            kRows);
        // Set.ini can be compared byte for byte here because the restore goes to the same path as
        // before, so the certificate paths in it stay right.
        for (const QString& file :
             {QStringLiteral("Set.ini"), QStringLiteral("https-cert.pem"), QStringLiteral("https-key.pem"),
              QStringLiteral("应急/演练.mp3"), QStringLiteral("录音/luying.mp3"),
              QStringLiteral("作息表备份/冬季.ls"), QStringLiteral("铃声/上课.mp3")})
            QVERIFY2(bytesOf(QDir(folder).filePath(file)) == bytesOf(QDir(kept).filePath(file)),
                     qPrintable(file));
        // Qt keeps permissions as hex digits, with group in 0x0070 and others in 0x0007. A file of
        // mode 600 gives 0 under this mask, one of mode 644 gives 0x0044.
        QCOMPARE(QFileInfo(sys.folder.file(QStringLiteral("https-key.pem"))).permissions() & 0x0077, 0);
        QCOMPARE(QFileInfo(archive).permissions() & 0x0077, 0); // it holds the key

        // A backup taken while the bells rang is whole too, and restored elsewhere its Set.ini
        // names the certificate pair of the folder it is in now.
        const QString elsewhere = work.filePath(QStringLiteral("elsewhere/qcring"));
        // Not even the parent of this target exists, so the restore has to create the whole path.
        const Run moved = restore(duringRinging, elsewhere);
        QVERIFY2(moved.exitCode == 0, qPrintable(moved.err));
        const QStringList early = tablesOf(QDir(elsewhere).filePath(QStringLiteral("records.db")));
        // The last line of a dump is the integrity result, so this shows that the copy taken
        // between two bells is a sound database.
        QCOMPARE(early.last(), QStringLiteral("ok"));
        QVERIFY(countRows(early, QStringLiteral("records")) >= 1);
        QCOMPARE(tablesOf(QDir(elsewhere).filePath(QStringLiteral("sys.mdb"))).last(), QStringLiteral("ok"));
        const QByteArray ini = bytesOf(QDir(elsewhere).filePath(QStringLiteral("Set.ini")));
        // The prefix up to "https-" covers the certificate and the key in one search.
        QVERIFY(!ini.contains((folder + QStringLiteral("/https-")).toUtf8()));
        QVERIFY(ini.contains((elsewhere + QStringLiteral("/https-cert.pem")).toUtf8()));
        QVERIFY(ini.contains((elsewhere + QStringLiteral("/https-key.pem")).toUtf8()));

        // Restored over an existing folder, the old one stays beside it, dated.
        const Run again = restore(archive, elsewhere);
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        const QStringList beside = QDir(work.filePath(QStringLiteral("elsewhere")))
                                       .entryList({QStringLiteral("qcring.before-restore-*")}, QDir::Dirs);
        // One folder exactly: the first restore to this place found nothing to set aside, the
        // second one did.
        QCOMPARE(beside.size(), 1);
        // `early` was read before the second restore, so the folder set aside must still hold the
        // records of the first.
        QCOMPARE(tablesOf(work.filePath(QStringLiteral("elsewhere/") + beside.first() +
                                        QStringLiteral("/records.db"))),
                 early);
    }

    // Each row pairs the members of an archive with a piece of the message its refusal must
    // contain, so an archive refused for some other reason fails the test.
    void aHostileArchiveIsRefusedAndChangesNothing_data()
    {
        QTest::addColumn<QList<Member>>("members");
        QTest::addColumn<QString>("reason");
        const Member database{QStringLiteral("sys.mdb"), bytesOf(kStage + QStringLiteral("/sys.mdb"))};
        const Member bell{QStringLiteral("铃声/上课.mp3"), QByteArray("ID3 a bell")};
        const QList<Member> plain{database, bell};
        // The manifest is computed before it is appended, so it does not list itself. The list is
        // taken by value and the caller's stays unchanged.
        auto withManifest = [](QList<Member> members) {
            members << manifestMember(manifestOf(members));
            return members;
        };
        // The manifest lists this member with its right size and hash, which leaves the path as
        // the only thing to refuse.
        QTest::addRow("a member above the folder")
            << withManifest({database, {QStringLiteral("../escaped"), QByteArray("x")}})
            << QStringLiteral("程序目录以外");
        // One folder down and two up ends at ../escaped again, though the path begins with an
        // ordinary folder.
        QTest::addRow("a member hidden behind a folder above it")
            << withManifest({database, {QStringLiteral("铃声/../../escaped"), QByteArray("x")}})
            << QStringLiteral("程序目录以外");
        // This path lies outside the test's work folder, so the test looks for the file
        // separately.
        QTest::addRow("an absolute member")
            << withManifest(
                   {database, {QDir::tempPath() + QStringLiteral("/qcring-escaped"), QByteArray("x")}})
            << QStringLiteral("程序目录以外");
        QList<Member> linked = plain;
        linked << Member{QStringLiteral("铃声/下课.mp3"), {}, AE_IFLNK, QStringLiteral("/etc/passwd")};
        QTest::addRow("a symbolic link") << withManifest(linked) << QStringLiteral("链接");
        QList<Member> hardLinked = plain;
        hardLinked << Member{QStringLiteral("铃声/下课.mp3"), {}, AE_IFREG, QStringLiteral("/etc/passwd")};
        QTest::addRow("a hard link") << withManifest(hardLinked) << QStringLiteral("链接");
        QList<Member> wrong = plain;
        QByteArray manifest = manifestOf(plain);
        // Puts 64 letters a in place of the bell's 64 hex digits: the form stays valid, only the
        // value is wrong.
        manifest.replace(QCryptographicHash::hash(bell.bytes, QCryptographicHash::Sha256).toHex(),
                         QByteArray(64, 'a'));
        wrong << manifestMember(manifest);
        QTest::addRow("a wrong sha256") << wrong << QStringLiteral("SHA-256");
        QList<Member> changed = withManifest(plain);
        // Index 1 is the bell. The manifest was made from its old bytes and is left as it was.
        changed[1].bytes = QByteArray("ID3 a bell, changed");
        QTest::addRow("a member changed after the manifest") << changed << QStringLiteral("SHA-256");
        QTest::addRow("no manifest") << plain << QStringLiteral("没有备份清单");
        QList<Member> newer = plain;
        // The 9.0.0 in the expected message is the version that manifestOf writes into the
        // manifest.
        newer << manifestMember(manifestOf(plain, backup::kFormat + 1));
        QTest::addRow("a newer format") << newer << QStringLiteral("请先把青澄铃声系统升级到 9.0.0");
        QList<Member> extra = withManifest(plain);
        // Added after the manifest was made, so the archive holds a file its list does not name.
        extra << Member{QStringLiteral("铃声/放学.mp3"), QByteArray("unlisted")};
        QTest::addRow("a member the manifest does not list") << extra << QStringLiteral("不在备份清单中");
        QList<Member> missing = plain;
        // The reverse case: the manifest names three files and the archive holds two of them.
        missing << manifestMember(
            manifestOf({database, bell, {QStringLiteral("records.db"), QByteArray("r")}}));
        QTest::addRow("a listed member missing") << missing << QStringLiteral("不在备份中");
        // Manifest and members agree here; what is refused is a backup without its main database.
        QTest::addRow("no sys.mdb") << withManifest({bell}) << QStringLiteral("sys.mdb");
    }

    void aHostileArchiveIsRefusedAndChangesNothing()
    {
        QFETCH(QList<Member>, members);
        QFETCH(QString, reason);
        QTemporaryDir work;
        // The folder sits one level down in the work folder, so that a member climbing out of it
        // with ".." still lands where contentsOf looks.
        const QString folder = work.filePath(QStringLiteral("box/qcring"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/铃声")));
        QVERIFY(QFile::copy(kStage + QStringLiteral("/sys.mdb"), folder + QStringLiteral("/sys.mdb")));
        QVERIFY(
            QFile::copy(fixture(QStringLiteral("tone1s.mp3")), folder + QStringLiteral("/铃声/上课.mp3")));
        const QString archive = work.filePath(QStringLiteral("hostile.tar.gz"));
        QVERIFY(writeArchive(archive, members));
        // Taken after the archive is written, so the archive is part of the expected state. It
        // covers the whole work folder, and thus leftovers beside the program folder too.
        const QStringList withArchive = contentsOf(work.path());

        const Run run = restore(archive, folder);
        // An exit code of 1 is a refusal; a run that never finished would show -1.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("没有恢复")), qPrintable(run.err));
        QCOMPARE(contentsOf(work.path()), withArchive);
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/qcring-escaped")));
        // A fresh install is not made by a refused restore either.
        const QString fresh = work.filePath(QStringLiteral("fresh/qcring"));
        QCOMPARE(restore(archive, fresh).exitCode, 1);
        QVERIFY(!QFileInfo::exists(fresh));
    }

    void theArchiveAsMadeByHandIsRestored()
    {
        // The table's archives with nothing hostile in them are taken: what refuses them is
        // what each one changes.
        QTemporaryDir work;
        // The folder has an entry of its own, which manifestOf does not list, so the restore must
        // accept an unlisted folder even though it refuses an unlisted file.
        QList<Member> members{{QStringLiteral("sys.mdb"), bytesOf(kStage + QStringLiteral("/sys.mdb"))},
                              {QStringLiteral("铃声"), {}, AE_IFDIR},
                              {QStringLiteral("铃声/上课.mp3"), QByteArray("ID3 a bell")}};
        members << manifestMember(manifestOf(members));
        const QString archive = work.filePath(QStringLiteral("plain.tar.gz"));
        QVERIFY(writeArchive(archive, members));
        const QString fresh = work.filePath(QStringLiteral("fresh/qcring"));
        const Run run = restore(archive, fresh);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(bytesOf(fresh + QStringLiteral("/铃声/上课.mp3")), QByteArray("ID3 a bell"));
        QCOMPARE(bytesOf(fresh + QStringLiteral("/sys.mdb")), members[0].bytes);
        // Hidden names are included: after a successful restore no working folder may remain
        // beside the new one.
        QCOMPARE(QDir(work.filePath(QStringLiteral("fresh")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("qcring")});
    }
};

// Runs the tests with an event loop, which QTest::qWait needs, but without a display.
QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
