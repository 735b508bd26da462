#pragma once
// What the fuzz targets share: a shell that runs nothing and a program folder whose Set.ini
// points the amplifier at a missing device and the weather page at a closed port.
#include "platform/Shell.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class NullShell final : public Shell
{
public:
    bool run(const QString&) override { return true; } // never powers anything off
    bool openDocument(const QString&) override { return true; }
};

// Fills `dir` as a program folder (with `database` as its sys.mdb when given); its path.
inline QString preparedFolder(const QTemporaryDir& dir, const QString& database = {})
{
    QDir(dir.path()).mkdir(QStringLiteral("录音"));
    QDir(dir.path()).mkdir(QStringLiteral("铃声"));
    if (!database.isEmpty())
        QFile::copy(database, dir.filePath(QStringLiteral("sys.mdb")));
    QFile ini(dir.filePath(QStringLiteral("Set.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(QStringLiteral("[sysini]\r\n串口设备=%1\r\n天气网址=http://127.0.0.1:1/\r\n")
                      .arg(dir.filePath(QStringLiteral("no-such-tty")))
                      .toUtf8());
    return dir.path();
}
