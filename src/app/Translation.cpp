/*
 * Loads Qt's catalogue from Qt's own translations folder and installs it in the application.
 */
#include "Translation.h"

#include "platform/Log.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace translation {

bool loadQtChinese(QCoreApplication& application)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Owned by the application, since Qt keeps only a pointer to an installed translator and goes
    // on reading texts from it.
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        delete translator;
        qCWarning(lcApp).noquote() << "Qt's Chinese texts not found in" << folder
                                   << "(package qt6-translations-l10n): Qt's dialogs stay English";
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace translation
