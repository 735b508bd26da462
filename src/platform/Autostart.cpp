#include "Autostart.h"

#include "platform/FileReplacement.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    // An entry that already says this is left alone: no write, no wait for the disk.
    QFile existing(entryPath());
    if (existing.open(QIODevice::ReadOnly) && existing.read(entry.size() + 1) == entry)
        return true;
    QDir().mkpath(QFileInfo(entryPath()).absolutePath());
    if (const std::optional<QString> failure = FileReplacement::replace(entryPath(), entry)) {
        qCWarning(lcApp).noquote() << "cannot write the autostart entry" << entryPath() << *failure;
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
