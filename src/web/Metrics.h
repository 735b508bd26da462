#pragma once
// GET /metrics: the bell system's figures in the Prometheus text format for a district's
// monitoring - bells by outcome, their lateness, the amplifier's answers, the clock, the
// audio output, free space, the timetable, the next bell, the last second handled and each
// health item, and the build's version. Read with "Authorization: Bearer <token>", whose
// SHA-256 is 指标令牌, and only by 指标允许 peers (loopback unless Set.ini names more): a
// monitoring server needs neither 远程允许 nor a session. UI thread.
#include "web/HttpResponse.h"

#include <QByteArray>

class Operations;
struct WebRequest;

namespace metrics {

// The answer to a GET /metrics `request`: the figures, or the refusal (403 for a peer
// outside 指标允许 or no token set, 401 for a missing or wrong token).
HttpResponse answer(const Operations& operations, const WebRequest& request);

// The figures as text.
QByteArray render(const Operations& operations);

} // namespace metrics
