/*
 * Switches on TCP keepalive for one socket and replaces the system's timings with the constants of
 * the header, one setsockopt call per option.
 */
#include "TcpKeepAlive.h"

#include "platform/Log.h"

#include <QAbstractSocket>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

bool enableKeepAlive(QAbstractSocket& socket)
{
    const qintptr fd = socket.socketDescriptor();
    const int on = 1;
    // Options and values are matched by index, so both arrays must keep the same order and length.
    const std::pair<int, int> options[] = {{SOL_SOCKET, SO_KEEPALIVE},
                                           {IPPROTO_TCP, TCP_KEEPIDLE},
                                           {IPPROTO_TCP, TCP_KEEPINTVL},
                                           {IPPROTO_TCP, TCP_KEEPCNT}};
    const int values[] = {on, keepalive::kIdleSeconds, keepalive::kIntervalSeconds, keepalive::kProbes};
    for (int i = 0; i < 4; ++i) {
        if (setsockopt(static_cast<int>(fd), options[i].first, options[i].second, &values[i], sizeof(int)) !=
            0) {
            // Options set before the refused one stay in force. A socket without a descriptor
            // passes -1 and ends here too.
            qCWarning(lcNet) << "keepalive not set on a connection:" << std::strerror(errno);
            return false;
        }
    }
    return true;
}
