/*
 * The entry file is itself the setting: writing it turns automatic start on, deleting it turns it
 * off, and its existence is the state reported. Nothing is cached, so changes made outside the
 * program are seen at once.
 */
#include "Autostart.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace autostart {

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/qcring.desktop");
}

bool isEnabled()
{
    // Only existence counts: an entry that names an old executable path still reads as enabled.
    return QFile::exists(entryPath());
}

bool enable(const QString& executablePath)
{
    QString quoted = executablePath;
    // The backslash must come first, or those added for the other characters would be doubled: a$b
    // has to become a\$b, not a\\$b.
    quoted.replace('\\', QStringLiteral("\\\\"))
        .replace('"', QStringLiteral("\\\""))
        .replace('`', QStringLiteral("\\`"))
        .replace('$', QStringLiteral("\\$"));
    const QByteArray entry = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=青澄铃声系统\n"
                                            "Exec=\"%1\"\n"
                                            "Terminal=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(quoted)
                                 .toUtf8();
    QDir().mkpath(QFileInfo(entryPath()).absolutePath());
    // QSaveFile replaces the entry only in commit(), so a failed write leaves the previous one
    // intact.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit()) {
        qCWarning(lcApp) << "cannot write the autostart entry" << entryPath() << file.errorString();
        return false;
    }
    return true;
}

bool disable()
{
    // An entry already absent counts as success.
    if (!QFile::exists(entryPath()))
        return true;
    if (!QFile::remove(entryPath())) {
        qCWarning(lcApp) << "cannot remove the autostart entry" << entryPath();
        return false;
    }
    return true;
}

} // namespace autostart
