#pragma once
// TCP keepalive for accepted connections, with Linux timings: after 60 s of silence the
// kernel probes every 10 s and drops the connection after 6 unanswered probes, so a client
// that vanished without closing (a phone off the Wi-Fi) frees its slot within about two
// minutes. Returns false when the system refuses an option (logged).
class QAbstractSocket;

bool enableKeepAlive(QAbstractSocket& socket);

namespace keepalive {
constexpr int kIdleSeconds = 60;
constexpr int kIntervalSeconds = 10;
constexpr int kProbes = 6;
} // namespace keepalive
