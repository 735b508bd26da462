#pragma once
// What the command-line tools and the bell system share on their command lines.
#include <QCommandLineOption>

namespace commandline {

// Whether `option` ("--list-calendar") is among the arguments, before any parsing (the
// tools run without a display, so this is asked before a QApplication exists).
bool has(int argc, char* argv[], const char* option);

// --folder DIR: the program folder, for the bell system and every tool.
QCommandLineOption folderOption();

} // namespace commandline
