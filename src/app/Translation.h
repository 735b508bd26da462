#pragma once
// Qt's own texts (standard buttons, file dialogs, command-line parser messages) in
// Chinese, whatever the machine's locale: the bell system speaks Chinese throughout.
#include <QCoreApplication>

namespace translation {

// Installs Qt's Simplified Chinese catalogue (qtbase_zh_CN.qm, from Debian's
// qt6-translations-l10n) into `application`; false, with a warning logged, when it cannot
// be loaded, and Qt's texts stay English.
bool loadQtChinese(QCoreApplication& application);

} // namespace translation
