#pragma once
// Number of running processes whose program file has the base name `name`, compared
// without regard to letter case. Includes the calling process; ended processes that are
// not yet reaped do not count. 0 when /proc is unreadable.
#include <QString>

int countProcessesNamed(const QString& name, const QString& procRoot = QStringLiteral("/proc"));
