#pragma once
// Who is on this machine: the account names of user ids, and the user at the other end of a
// local socket as the kernel vouches for it (SO_PEERCRED), not as the peer says. Any thread.
#include <QString>
#include <optional>
#include <sys/types.h>

namespace localusers {

// The account name of `uid`; its number when it has no name or a name that is not a plain
// account name (letters, digits, '.', '_', '-'), so the result is safe in a message or a
// command line.
QString name(uid_t uid);
// The user of the process at the other end of the local socket `descriptor`; none when the
// kernel does not say.
std::optional<uid_t> peer(qintptr descriptor);

} // namespace localusers
