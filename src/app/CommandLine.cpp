#include "CommandLine.h"

#include <cstring>

namespace commandline {

bool has(int argc, char* argv[], const char* option)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return true;
    return false;
}

QCommandLineOption folderOption()
{
    return QCommandLineOption(QStringLiteral("folder"),
                              QStringLiteral("The program folder (default: QCRING_FOLDER, the executable's "
                                             "folder when portable, else $XDG_DATA_HOME/qcring)."),
                              QStringLiteral("DIR"));
}

} // namespace commandline
