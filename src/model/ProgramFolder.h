#pragma once
// The program folder: one school's stores side by side (sys.mdb, Set.ini, records.db, the log
// qcring.log, the bell folder 铃声/, the recording folder 录音/, 作息表备份/, 升旗音乐.mp3, the manual).
// Every path of a store is made here from the folder's path, which has no trailing separator. Any thread.
#include "model/BellFolder.h"

#include <QFileInfo>
#include <QString>

class ProgramFolder
{
public:
    explicit ProgramFolder(QString path = {}) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }
    QString file(const QString& name) const { return m_path + '/' + name; }

    QString databaseFile() const { return file(QStringLiteral("sys.mdb")); }
    // The bell records (RecordStore): a file of their own, so sys.mdb stays what schools copy.
    QString recordsFile() const { return file(QStringLiteral("records.db")); }
    // The emergency broadcast that runs (EmergencyState), kept across a restart.
    QString emergencyFile() const { return file(QStringLiteral("emergency.json")); }
    // The school's emergency sounds (MP3 or WAV), named by their file names.
    QString emergencyFolder() const { return file(QStringLiteral("应急")); }
    QString iniFile() const { return file(QStringLiteral("Set.ini")); }
    // The log (LogFile keeps qcring.log.1 .. beside it).
    QString logFile() const { return file(QStringLiteral("qcring.log")); }
    QString bellFolder() const { return file(QStringLiteral("铃声")); }
    // The file that rings the bell `name` (see bells::fileFor).
    QString bellFile(const QString& name) const { return bells::fileFor(bellFolder(), name); }
    QString recordingFolder() const { return file(QStringLiteral("录音")); }
    // The last uploaded recording, which command 40 plays.
    QString recordingFile() const { return file(QStringLiteral("录音/luying.mp3")); }
    QString flagMusicFile() const { return file(QStringLiteral("升旗音乐.mp3")); }
    // The timetable backups (.ls): the operator's 备份 and the table each save replaced.
    QString timetableBackupFolder() const { return file(QStringLiteral("作息表备份")); }

private:
    QString m_path;
};

// The starter set the program folder is first filled from (sys.mdb, 铃声/, 应急/, 升旗音乐.mp3):
// share/starter/ of a package installed in `installFolder`, out of sight of a teacher looking
// for where bells go; else a portable folder's own.
inline QString starterSetFolder(const QString& installFolder)
{
    const QString installed = installFolder + QStringLiteral("/share/starter");
    return QFileInfo::exists(installed + QStringLiteral("/sys.mdb")) ? installed : installFolder;
}
