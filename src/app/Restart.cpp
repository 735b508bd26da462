#include "Restart.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace restart {

namespace {
const char* const kOwnImage = "/proc/self/exe";
}

Request::Request(int argc, char* argv[]) : m_arguments(argv, argv + argc)
{
    char path[4096] = {};
    if (const ssize_t length = ::readlink(kOwnImage, path, sizeof path - 1); length > 0)
        m_program.assign(path, std::size_t(length));
    replace = [](const char* path, char* const arguments[]) {
        // Whatever a library left open is not handed to the new program (a descriptor of
        // the lock file would keep the machine's lock from it).
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        return ::execv(path, arguments);
    };
}

std::string Request::program() const
{
    return !m_program.empty() && ::access(m_program.c_str(), X_OK) == 0 ? m_program : kOwnImage;
}

int Request::finish(int exitCode) const
{
    if (exitCode != kExitCode)
        return exitCode;
    std::vector<char*> arguments;
    for (const std::string& a : m_arguments)
        arguments.push_back(const_cast<char*>(a.c_str()));
    arguments.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    replace(program().c_str(), arguments.data());
    std::fprintf(stderr, "青澄铃声系统没能重新启动（%s），请再次启动它。\n", std::strerror(errno));
    return 1;
}

} // namespace restart
