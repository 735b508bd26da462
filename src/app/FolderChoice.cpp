/*
 * Decides which program folder a run uses and makes it ready. place only applies the order of
 * preference and touches nothing on disk; use creates the folder and fills it from the starter
 * set. choose and chooseForThisRun join the two steps, while placeForThisRun stops after the
 * first. Failure travels in the Choice itself, as an empty path with `error` set.
 */
#include "FolderChoice.h"

#include "model/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace folders {

namespace {

// Copies the starter set's folder `name` (铃声, 应急) into `dir`.
void copyStarterFolder(const QString& installFolder, const QDir& dir, const QString& name)
{
    const QDir starter(starterSetFolder(installFolder) + QLatin1Char('/') + name);
    // QFile::copy does not overwrite, so a file already there is kept. Subfolders are not copied,
    // and a missing starter folder or a failed copy is passed over without an error.
    if (starter.exists() && dir.mkpath(name))
        for (const QString& file : starter.entryList(QDir::Files))
            QFile::copy(starter.filePath(file), dir.filePath(name + QLatin1Char('/') + file));
}

// Fills `folder` from the starter set when it has no sys.mdb yet, and gives a folder without
// emergency sounds (a new one, or one from before they existed) the starter's; false with
// `error` set when it cannot.
bool fill(const QString& folder, const QString& installFolder, QString* error)
{
    QDir dir(folder);
    // mkpath also makes the program folder and its parents, and succeeds when they exist.
    if (!dir.mkpath(QStringLiteral("录音"))) {
        *error = QStringLiteral("无法创建 %1").arg(dir.filePath(QStringLiteral("录音")));
        return false;
    }
    // Placed before the sys.mdb test so that folders already in use get the sounds too. An
    // existing 应急 is left as it is, even when empty.
    if (!dir.exists(QStringLiteral("应急")))
        copyStarterFolder(installFolder, dir, QStringLiteral("应急"));
    // sys.mdb marks a folder as filled: from here on, bells the school deleted are not brought
    // back.
    if (dir.exists(QStringLiteral("sys.mdb")))
        return true;
    const QString starter = starterSetFolder(installFolder) + QStringLiteral("/sys.mdb");
    if (!QFile::copy(starter, dir.filePath(QStringLiteral("sys.mdb")))) {
        *error = QStringLiteral("无法把初始数据库 %1 复制到 %2").arg(starter, folder);
        return false;
    }
    // The copy takes over the starter's permissions, which may be read-only; the owner must be
    // able to write the database.
    QFile::setPermissions(dir.filePath(QStringLiteral("sys.mdb")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    copyStarterFolder(installFolder, dir, QStringLiteral("铃声"));
    QFile::copy(starterSetFolder(installFolder) + QStringLiteral("/升旗音乐.mp3"),
                dir.filePath(QStringLiteral("升旗音乐.mp3")));
    return true;
}

Choice use(const QString& folder, const QString& why, const QString& installFolder)
{
    Choice choice;
    // A relative folder is resolved against the current directory: "data/../ring/" in /srv becomes
    // /srv/ring.
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!fill(path, installFolder, &choice.error))
        return choice;
    choice.path = path;
    choice.why = why;
    return choice;
}

} // namespace

QString dataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset variable reads as empty, which is not absolute, so it falls back like a relative
    // path does.
    if (QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

bool isPortable(const QString& installFolder)
{
    // Writability is judged for the current user, so the same install folder can be portable for
    // one account and not for another.
    return QFileInfo(installFolder).isWritable() &&
           QFileInfo::exists(installFolder + QStringLiteral("/sys.mdb"));
}

Choice place(const QString& requested, const QString& installFolder, const QString& dataHome)
{
    // A named folder wins even when it does not exist yet, and is not tested here.
    if (!requested.isEmpty())
        return {QDir::cleanPath(QDir(requested).absolutePath()),
                QStringLiteral("as named on the command line or in QCRING_FOLDER"),
                {}};
    if (isPortable(installFolder))
        return {QDir::cleanPath(installFolder), QStringLiteral("the executable's own folder (portable)"), {}};
    return {
        QDir::cleanPath(dataHome + QStringLiteral("/qcring")), QStringLiteral("the user's data folder"), {}};
}

Choice choose(const QString& requested, const QString& installFolder, const QString& dataHome)
{
    const Choice placed = place(requested, installFolder, dataHome);
    // `installFolder` serves twice: as a candidate in place, and here as the source of the starter
    // set.
    return use(placed.path, placed.why, installFolder);
}

Choice placeForThisRun(const QString& folderOption)
{
    // --folder beats QCRING_FOLDER; when both are empty, place goes on to its other rules.
    const QString requested = folderOption.isEmpty() ? qEnvironmentVariable("QCRING_FOLDER") : folderOption;
    return place(requested, QCoreApplication::applicationDirPath(), dataHome());
}

Choice chooseForThisRun(const QString& folderOption)
{
    const Choice placed = placeForThisRun(folderOption);
    return use(placed.path, placed.why, QCoreApplication::applicationDirPath());
}

} // namespace folders
