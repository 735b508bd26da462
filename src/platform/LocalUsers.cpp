/*
 * Asks the account database and the kernel who a user is, turning a uid into printable text and a
 * connected local socket into a uid.
 */
#include "LocalUsers.h"

#include <QRegularExpression>
#include <pwd.h>
#include <sys/socket.h>
#include <vector>

namespace localusers {

QString name(uid_t uid)
{
    // The first character may not be '-' or '.', so a name cannot pass for a command-line option;
    // such accounts show as their number.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}$"));
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        const QString account = QString::fromLocal8Bit(found->pw_name);
        if (plain.match(account).hasMatch())
            return account;
    }
    return QString::number(uid);
}

std::optional<uid_t> peer(qintptr descriptor)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

} // namespace localusers
