#pragma once
// Restarting the bell system in place, so that settings read only at start take effect: the
// main window ends the event loop with kExitCode; main() lets everything go (the machine's
// lock, the ports, the players) and then replaces the process with a fresh start of the same
// program with the same arguments. The process keeps its id, so a systemd user unit or a
// terminal that started it keeps following it. The system service has no window, so it is
// never asked to.
#include <functional>
#include <string>
#include <vector>

namespace restart {

// The event loop's exit code that asks for the restart; never a process's exit code.
constexpr int kExitCode = 75;

// The program's arguments as it was started, kept before QApplication takes its own out.
class Request
{
public:
    Request(int argc, char* argv[]);

    // What main() returns after the event loop ended with `exitCode`: the same code, unless
    // it asks for the restart; then the process is replaced (`replace` does not return), or,
    // when that fails, 1 with a message on standard error.
    int finish(int exitCode) const;

    // execv by default; replaceable so tests see the request without a new process.
    std::function<int(const char* path, char* const argv[])> replace;
    // The program to start again: the file this process was started from (resolved at start,
    // so a link does not matter), which after a package upgrade is the new version, as for
    // any other start; this process's own image (/proc/self/exe) when that file is gone.
    std::string program() const;

private:
    std::vector<std::string> m_arguments;
    std::string m_program;
};

} // namespace restart
