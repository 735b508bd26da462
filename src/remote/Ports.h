#pragma once
// The two TCP ports of the remote protocols, for the server and its clients alike.
#include <QtGlobal>

namespace remote {
constexpr quint16 kControlPort = 19762; // text commands
constexpr quint16 kUploadPort = 19760;  // recordings
} // namespace remote
