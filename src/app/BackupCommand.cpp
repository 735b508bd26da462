/*
 * Packs the contents of a program folder into one archive, or puts such an archive back in place
 * of a folder. run reads the options, may turn the caller towards the service's folder, and hands
 * over to backUp or restore. backUp gathers a list of sources, with the databases first as
 * snapshots, and passes it to one backup::write call. restore unpacks into a staging folder beside
 * the target, finishes the files there and swaps the folders by renaming, so a failure before the
 * swap leaves the target as it was. Helpers give back an optional text on failure, which the
 * caller prints through fail to end with 1.
 */
#include "BackupCommand.h"

#include "Version.h"
#include "app/BackupArchive.h"
#include "app/CommandLine.h"
#include "app/FolderChoice.h"
#include "app/SingleInstance.h"
#include "app/Translation.h"
#include "model/ProgramFolder.h"
#include "model/SettingsFile.h"
#include "platform/Database.h"
#include "platform/InstanceLock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backupcommand {

namespace {

// With the dashes, as they stand in argv; the parser options in run take the same names without
// them.
const char* const kBackup = "--backup";
const char* const kRestore = "--restore";
// A snapshot that meets the running system's write lock tries again; each try waits out the
// connection's busy time-out first.
constexpr int kSnapshotAttempts = 6;

// Gives back the exit code, so a caller can print and leave in one return statement.
int fail(const QString& message)
{
    QTextStream(stderr) << message << Qt::endl;
    return 1;
}

// The folders of the school's files, each backed up with everything in it.
QStringList fileFolders(const ProgramFolder& folder)
{
    return {folder.bellFolder(), folder.emergencyFolder(), folder.recordingFolder(),
            folder.timetableBackupFolder()};
}

// The name a file goes by in the archive: /srv/q/Set.ini in the folder /srv/q becomes Set.ini.
QString inside(const ProgramFolder& folder, const QString& file)
{
    return QDir(folder.path()).relativeFilePath(file);
}

// `database` as one moment left it, in `into`.
std::optional<QString> snapshot(const QString& database, const QString& into)
{
    // Holds the error of the latest attempt only, which is the one reported when all six have
    // failed.
    QString failure;
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        try {
            // Declared inside the try block, so the connection is closed before the handler
            // removes the file it was writing.
            Connection connection;
            connection.open(database);
            connection.execute(QStringLiteral("VACUUM INTO ?"), {into});
            return std::nullopt;
        } catch (const DbError& error) {
            // VACUUM INTO refuses a target that already has content, so what a failed attempt left
            // must go before the next one. Every DbError is tried again, not just a lock, so a
            // lasting fault also takes six attempts.
            QFile::remove(into);
            failure = QString::fromStdString(error.what());
        }
    }
    return QStringLiteral("无法读取 %1：%2").arg(database, failure);
}

// The web console's certificate and key when Set.ini names them; those outside the folder
// are said in `notes`, since a restore puts files inside the folder only.
QStringList webFiles(const ProgramFolder& folder, QStringList& notes)
{
    // An empty setting is passed over without a note, a file that is missing or outside the folder
    // gets a note, and only the rest are returned.
    const SettingsFile settings(folder.path());
    QStringList files;
    for (const auto& [key, what] :
         {std::pair{SettingsFile::Key::WebCertificate, QStringLiteral("网页证书")},
          std::pair{SettingsFile::Key::WebPrivateKey, QStringLiteral("网页私钥")}}) {
        const QString named = settings.text(key);
        if (named.isEmpty())
            continue;
        // A relative name counts from the program folder, an absolute one stays as it is. Cleaning
        // resolves ".." before the prefix test below: certs/../../x.pem in /srv/q becomes
        // /srv/x.pem and counts as outside. The slash added to the prefix keeps /srv/q2/x.pem from
        // passing as part of /srv/q.
        const QString file = QDir::cleanPath(QDir(folder.path()).absoluteFilePath(named));
        if (!QFileInfo(file).isFile())
            notes << QStringLiteral("Set.ini 的 %1 %2 不存在，没有备份。").arg(what, named);
        else if (!file.startsWith(folder.path() + QLatin1Char('/')))
            notes << QStringLiteral("Set.ini 的 %1 %2 不在程序目录中，没有备份；请另外保存它。")
                         .arg(what, named);
        else
            files << file;
    }
    return files;
}

// Nothing is written to the archive until the list of sources is complete, so a snapshot that
// fails ends the run before backup::write.
int backUp(const ProgramFolder& folder, const QString& archive)
{
    if (!QFileInfo::exists(folder.databaseFile()))
        return fail(
            QStringLiteral("%1 中没有 sys.mdb，不是青澄铃声系统的程序目录；没有备份。").arg(folder.path()));
    // Made absolute first, because the snapshot folder is placed in the archive's own directory,
    // and a bare file name has none in it.
    const QString archiveFile = QFileInfo(archive).absoluteFilePath();
    // Removed by its destructor on every return. The snapshots exist until then, so the disk that
    // takes the archive needs room for them as well.
    QTemporaryDir snapshots(QFileInfo(archiveFile).path() + QStringLiteral("/.qcring-backup-XXXXXX"));
    if (!snapshots.isValid())
        return fail(QStringLiteral("无法在 %1 中写入：%2")
                        .arg(QFileInfo(archiveFile).path(), snapshots.errorString()));

    QList<backup::Source> sources;
    // The first database is known to exist from the check above; the second may be absent and is
    // then left out.
    for (const QString& database : {folder.databaseFile(), folder.recordsFile()}) {
        if (!QFileInfo::exists(database))
            continue;
        const QString name = QFileInfo(database).fileName();
        if (const std::optional<QString> failed = snapshot(database, snapshots.filePath(name)))
            return fail(*failed + QStringLiteral(" 没有备份。"));
        // The archive name is the database's own, while the bytes come from the snapshot.
        sources << backup::Source{name, snapshots.filePath(name)};
    }
    QStringList notes;
    // These are candidates only: whichever does not exist is dropped in the loop over files below.
    QStringList files{folder.iniFile(), folder.emergencyFile(), folder.flagMusicFile()};
    files << webFiles(folder, notes);
    QStringList folders;
    for (const QString& path : fileFolders(folder)) {
        if (!QFileInfo(path).isDir())
            continue;
        // Recorded apart from the files, so that a folder with no files in it is still named to
        // backup::write.
        folders << inside(folder, path);
        QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    for (const QString& file : files) {
        const QString path = inside(folder, file);
        // A path can turn up twice, for instance a certificate kept in the bell folder, found by
        // webFiles and again by the folder walk; the first entry wins. As the snapshots were
        // listed first, a live database file can't take the place of its snapshot or join it.
        const bool listed = std::any_of(sources.begin(), sources.end(),
                                        [&](const backup::Source& source) { return source.path == path; });
        if (QFileInfo(file).isFile() && !listed)
            sources << backup::Source{path, file};
    }

    // The member list is not filled in here; the file count and size printed below are read from
    // it after backup::write has had the manifest.
    backup::Manifest manifest;
    manifest.version = QString::fromLatin1(kVersion);
    // The same moment with a fixed offset instead of plain local time, so that its ISO text
    // carries the offset: 08:00 at UTC+8 stays 08:00 and gains +08:00.
    manifest.created =
        QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc());
    manifest.host = QSysInfo::machineHostName();
    manifest.folder = folder.path();
    if (const std::optional<QString> failed = backup::write(archiveFile, sources, folders, manifest))
        return fail(*failed + QStringLiteral(" 没有备份。"));
    QTextStream out(stdout);
    for (const QString& note : notes)
        out << note << Qt::endl;
    // The sum of the members' sizes, shown in units of 1024 * 1024 bytes with one decimal: 1572864
    // bytes print as 1.5.
    qint64 bytes = 0;
    for (const backup::Member& member : manifest.members)
        bytes += member.size;
    out << QStringLiteral("已把 %1 备份到 %2（%3 个文件，%4 MB）。请把它复制到这台机器以外的地方保存。")
               .arg(folder.path(), archiveFile)
               .arg(manifest.members.size())
               .arg(double(bytes) / (1024 * 1024), 0, 'f', 1)
        << Qt::endl;
    return 0;
}

// Who the restored files belong to when root restores: the old folder's owner, or the
// service's user for the service's folder made new; none when nothing is to change.
std::optional<std::pair<uid_t, gid_t>> restoredOwner(const QString& target)
{
    // Only root may give files to another user; for anyone else the restored files stay the
    // caller's.
    if (::geteuid() != 0)
        return std::nullopt;
    struct stat status
    {};
    // The existing folder decides, even when it is the service's and belongs to somebody other
    // than the service's user.
    if (::stat(QFile::encodeName(target).constData(), &status) == 0)
        return std::pair{status.st_uid, status.st_gid};
    // A new folder anywhere else has no owner to copy, so it stays with root.
    if (target != commandline::serviceFolder())
        return std::nullopt;
    // The lookup gives null when there is no such user, and then no owner is changed.
    if (const passwd* user = ::getpwnam(commandline::serviceUser().toLocal8Bit().constData()))
        return std::pair{user->pw_uid, user->pw_gid};
    return std::nullopt;
}

// True only when every entry changed hands. lchown acts on a symbolic link itself, so whatever it
// points to keeps its owner.
bool giveTo(const QString& folder, const std::pair<uid_t, gid_t>& owner)
{
    // The iterator below yields what is in the folder but not the folder itself, so that is done
    // here.
    bool all = ::lchown(QFile::encodeName(folder).constData(), owner.first, owner.second) == 0;
    // Hidden brings in dot files and System brings in broken links, which the plain filter would
    // pass over.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The call stands before "&& all", so one failure is remembered but does not stop the
    // remaining entries from being tried.
    while (it.hasNext())
        all = ::lchown(QFile::encodeName(it.next()).constData(), owner.first, owner.second) == 0 && all;
    return all;
}

// A rename changes the parent directory, and syncing that directory puts the change on disk before
// a power cut can lose it. This is best effort: the swap is already done, so a failure is not
// reported.
void flushFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Set.ini names the certificate and key by full path: in a folder restored elsewhere, the
// path of the folder they were backed up from becomes this one's.
std::optional<QString> moveWebFiles(const QString& staging, const QString& from, const QString& to)
{
    // With no recorded folder there is no prefix to replace, and with the same folder the paths
    // already fit.
    if (from.isEmpty() || from == to)
        return std::nullopt;
    // Opened on the staging folder, so the target's own Set.ini is not touched.
    const SettingsFile settings(staging);
    QList<std::pair<SettingsFile::Key, QString>> moved;
    for (const SettingsFile::Key key :
         {SettingsFile::Key::WebCertificate, SettingsFile::Key::WebPrivateKey}) {
        const QString named = settings.text(key);
        // With from /srv/a and to /srv/b, /srv/a/https-cert.pem keeps its tail /https-cert.pem and
        // becomes /srv/b/https-cert.pem. Relative paths and paths elsewhere don't match and stay
        // as they are.
        if (named.startsWith(from + QLatin1Char('/')))
            moved.append({key, to + named.mid(from.size())});
    }
    // With nothing to move the write is skipped and Set.ini stays as unpacked.
    if (moved.isEmpty() || settings.write(moved))
        return std::nullopt;
    return QStringLiteral("无法改写恢复的 Set.ini 中证书的路径。");
}

// The order matters: take the lock, unpack and check, adjust paths, mode and owner, and only then
// rename. Everything that can be refused is settled while the target is still in its place.
int restore(const QString& target, const QString& archive)
{
    // Appended to a failure only where the target is still, or again, what it was.
    const QString refusedNote = QStringLiteral(" 没有恢复，%1 没有改变。").arg(target);
    const QFileInfo old(target);
    if (old.exists() && !old.isDir())
        return fail(QStringLiteral("%1 不是目录。").arg(target) + refusedNote);
    // Held until the restored folder is in place: no bell system starts on half of it.
    const InstanceLock lock(SingleInstance::lockFile());
    if (lock.state() == InstanceLock::State::HeldElsewhere)
        return fail(QStringLiteral(
                        "青澄铃声系统正在本机运行，恢复会替换它正在使用的文件。请先停止它：由系统服务运行时 "
                        "sudo systemctl stop qcring；否则在主窗口退出。恢复后再启动它（sudo systemctl "
                        "start qcring）。") +
                    refusedNote);
    if (!lock.acquired())
        return fail(QStringLiteral("无法确认青澄铃声系统是否在运行（%1 无法打开）。")
                        .arg(SingleInstance::lockFile()) +
                    refusedNote);
    const QString parent = old.absolutePath();
    if (!QDir().mkpath(parent))
        return fail(QStringLiteral("无法建立 %1。").arg(parent) + refusedNote);
    // Beside the target because rename works only within one file system. For /srv/q the name
    // starts with /srv/.q.restoring-, and the folder is removed on each return that comes before
    // the swap.
    QTemporaryDir staging(parent + QStringLiteral("/.") + old.fileName() +
                          QStringLiteral(".restoring-XXXXXX"));
    if (!staging.isValid())
        return fail(QStringLiteral("无法在 %1 中写入：%2").arg(parent, staging.errorString()) + refusedNote);

    const backup::Unpacked unpacked = backup::unpack(archive, staging.path());
    if (!unpacked.manifest)
        return fail(unpacked.refusal + refusedNote);
    if (!QFileInfo::exists(ProgramFolder(staging.path()).databaseFile()))
        return fail(QStringLiteral("备份中没有 sys.mdb。") + refusedNote);
    // Done before the change of owner below, so that a file this step creates is handed over with
    // the rest.
    if (const std::optional<QString> failed = moveWebFiles(staging.path(), unpacked.manifest->folder, target))
        return fail(*failed + refusedNote);
    // QTemporaryDir makes a folder that only its owner can enter. The restored one takes the old
    // folder's permissions, or 0755 when there was none.
    QFile::setPermissions(staging.path(), old.exists()
                                              ? old.permissions()
                                              : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                    QFile::ExeOther);
    if (const std::optional<std::pair<uid_t, gid_t>> owner = restoredOwner(target))
        if (!giveTo(staging.path(), *owner))
            return fail(QStringLiteral("无法把恢复的文件交给程序目录的用户。") + refusedNote);

    // Stays empty when there was no old folder; the rollback and the closing message both go by
    // that.
    QString kept;
    if (old.exists()) {
        const QString dated = target + QStringLiteral(".before-restore-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        kept = dated;
        // A name already taken within the same second gets -2, then -3 and so on, so an earlier
        // kept folder is not hit by the rename.
        for (int n = 2; QFileInfo::exists(kept); ++n)
            kept = dated + QStringLiteral("-%1").arg(n);
        // From here until the next rename succeeds there is no folder at the target path.
        if (::rename(QFile::encodeName(target).constData(), QFile::encodeName(kept).constData()) != 0)
            return fail(QStringLiteral("无法把 %1 改名为 %2：%3")
                            .arg(target, kept, QString::fromLocal8Bit(strerror(errno))) +
                        refusedNote);
    }
    // Afterwards the staging path no longer exists, so the clean-up of QTemporaryDir finds nothing
    // there and the restored files stay.
    if (::rename(QFile::encodeName(staging.path()).constData(), QFile::encodeName(target).constData()) != 0) {
        // Taken at once, since the rename that rolls back may overwrite errno.
        const QString why = QString::fromLocal8Bit(strerror(errno));
        // Tries to put the old folder back. If that fails too, the message says where the old
        // folder is instead of claiming that nothing changed.
        if (!kept.isEmpty() &&
            ::rename(QFile::encodeName(kept).constData(), QFile::encodeName(target).constData()) != 0)
            return fail(
                QStringLiteral("无法把恢复的目录放到 %1：%2；原来的目录在 %3。").arg(target, why, kept));
        return fail(QStringLiteral("无法把恢复的目录放到 %1：%2").arg(target, why) + refusedNote);
    }
    flushFolder(parent);

    const backup::Manifest& manifest = *unpacked.manifest;
    QTextStream out(stdout);
    out << QStringLiteral("已把 %1 恢复到 %2（%3 个文件；备份于 %4，主机 %5，青澄铃声系统 %6）。")
               .arg(QFileInfo(archive).absoluteFilePath(), target)
               .arg(manifest.members.size())
               .arg(manifest.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), manifest.host,
                    manifest.version)
        << Qt::endl;
    if (!kept.isEmpty())
        out << QStringLiteral("原来的目录保存为 %1。").arg(kept) << Qt::endl;
    out << QStringLiteral("请启动青澄铃声系统：由系统服务运行时 sudo systemctl start qcring。") << Qt::endl;
    return 0;
}

// Without --folder or QCRING_FOLDER on a machine with the system service, the command would
// use the caller's own folder, which the service never reads.
std::optional<QString> serviceRefusal(const QString& folderOption, const QString& option, const QString& file)
{
    // A folder that was chosen explicitly is never refused here.
    if (!commandline::usesOwnDataFolder(folderOption))
        return std::nullopt;
    // Either sign, the service's folder or its user, is enough to count as having the service;
    // both must be missing for the command to go on.
    if (!QFileInfo::exists(commandline::serviceFolder()) &&
        !::getpwnam(commandline::serviceUser().toLocal8Bit().constData()))
        return std::nullopt;
    // A ready command to paste. The file is made absolute so that it works from another directory,
    // and quoted so that a space in its path does not split it.
    const QString command = QStringList{QStringLiteral("sudo"),
                                        QStringLiteral("qcring"),
                                        option,
                                        commandline::shellQuoted(QFileInfo(file).absoluteFilePath()),
                                        QStringLiteral("--folder"),
                                        commandline::serviceFolder()}
                                .join(QLatin1Char(' '));
    return QStringLiteral("本机有系统服务（用户 %1，程序目录 %2）。没有 --folder 时，命令会用你自己的目录。"
                          "请对服务的目录运行：\n  %3")
        .arg(commandline::serviceUser(), commandline::serviceFolder(), command);
}

} // namespace

// Looks at the raw arguments, so it can be asked before an application object exists.
bool isRequested(int argc, char* argv[])
{
    return commandline::has(argc, argv, kBackup) || commandline::has(argc, argv, kRestore);
}

int run(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    commandline::quietLog();
    translation::loadQtChinese(application);
    QCommandLineParser options;
    const QCommandLineOption help = commandline::helpOption();
    const QCommandLineOption folderOption = commandline::folderOption();
    const QCommandLineOption backupOption(QStringLiteral("backup"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption restoreOption(QStringLiteral("restore"), QString(), QStringLiteral("FILE"));
    options.addOptions({help, folderOption, backupOption, restoreOption});
    // parse only reports success or failure, where process would print and exit by itself; the
    // outcome goes to problemWith.
    const bool parsed = options.parse(QCoreApplication::arguments());
    if (parsed && options.isSet(help)) {
        QTextStream(stdout) << commandline::helpText();
        return 0;
    }
    if (const std::optional<QString> problem = commandline::problemWith(options, parsed))
        return fail(*problem);
    const bool backingUp = options.isSet(backupOption);
    // Exactly one of the two may be set; with both, true equals true and the run ends here.
    if (backingUp == options.isSet(restoreOption))
        return fail(QStringLiteral("--backup 和 --restore 不能一起使用，请分两次运行。"));
    const QString option = backingUp ? QStringLiteral("--backup") : QStringLiteral("--restore");
    const QString file = options.value(backingUp ? backupOption : restoreOption);
    // Asked before the folder is chosen, so a refused run prints no folder and opens no store.
    if (const std::optional<QString> refusal = serviceRefusal(options.value(folderOption), option, file))
        return fail(*refusal);
    const folders::Choice folder = folders::placeForThisRun(options.value(folderOption));
    QTextStream(stdout) << QStringLiteral("程序目录：%1").arg(folder.path) << Qt::endl;
    return backingUp ? backUp(ProgramFolder(folder.path), file) : restore(folder.path, file);
}

} // namespace backupcommand
