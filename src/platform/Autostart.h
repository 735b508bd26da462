#pragma once
// Automatic start with the desktop session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/qcring.desktop (usually ~/.config/autostart) whose Exec is
// the executable's full path. Failures are silent to the user and logged.
#include <QString>

namespace autostart {
QString entryPath();
bool isEnabled();
bool enable(const QString& executablePath);
bool disable();
} // namespace autostart
