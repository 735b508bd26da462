#pragma once
// Which program folder a run uses, and its first filling. In order: the folder named by
// --folder or QCRING_FOLDER; the executable's own folder when it is writable and holds
// sys.mdb (a portable folder, as scripts/run.sh builds it or as copied from a Windows PC);
// else <data home>/qcring ($XDG_DATA_HOME, by default ~/.local/share). A chosen folder without
// sys.mdb is filled from the starter set installed beside the executable (sys.mdb, the sample
// bells, 升旗音乐.mp3) and gets an empty 录音/; nothing under the install folder is written.
#include <QString>

namespace folders {

struct Choice
{
    QString path;  // the program folder, without a trailing separator; empty on failure
    QString why;   // how it was chosen, for the log
    QString error; // why no folder could be used
};

// Whether `installFolder` is a portable program folder: writable and holding sys.mdb.
bool isPortable(const QString& installFolder);

// Which folder the rule below picks, without making or filling it (a command that must see
// the folder as it is: a backup, a restore).
Choice place(const QString& requested, const QString& installFolder, const QString& dataHome);
Choice placeForThisRun(const QString& folderOption);

// `requested`: --folder or QCRING_FOLDER, empty when neither is given. `installFolder`: the
// executable's folder. `dataHome`: $XDG_DATA_HOME, or ~/.local/share when unset.
Choice choose(const QString& requested, const QString& installFolder, const QString& dataHome);

// $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute.
QString dataHome();

// The choice for this process: `folderOption` (--folder) when not empty, else QCRING_FOLDER,
// else the rule above from the executable's folder and the data home.
Choice chooseForThisRun(const QString& folderOption);

} // namespace folders
