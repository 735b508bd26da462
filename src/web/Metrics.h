#pragma once
// GET /metrics: the bell system's figures in the Prometheus text format for a district's
// monitoring - bells by outcome, their lateness, the amplifier's answers, the clock, the
// audio output, free space, the timetable, the next bell, the last second handled and each
// health item, and the build's version. Read with "Authorization: Bearer <token>", whose
// SHA-256 is 指标令牌, and only by 指标允许 peers (loopback unless Set.ini names more): a
// monitoring server needs neither 远程允许 nor a session. Wrong tokens are locked out and
// logged as wrong passwords are. UI thread.
#include "web/HttpResponse.h"

#include <QByteArray>
#include <optional>

class Operations;
class RefusalLog;
class TokenLockout;
struct WebRequest;

namespace metrics {

// The answer to a GET /metrics `request`: the figures, or the refusal (403 for a peer
// outside 指标允许 or no token set, 401 for a missing or wrong token, counted in `tries` and
// logged in `refusals`, 429 while its address is locked out).
HttpResponse answer(const Operations& operations, const WebRequest& request, TokenLockout& tries,
                    RefusalLog& refusals);
// The refusal of a client locked out for wrong tokens (logged), or none. Any thread.
std::optional<HttpResponse> refuseLockedOut(const WebRequest& request, TokenLockout& tries,
                                            RefusalLog& refusals);

// The figures as text.
QByteArray render(const Operations& operations);

} // namespace metrics
