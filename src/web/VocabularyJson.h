#pragma once
// /api/vocabulary: the words the page shows for what the server sends, read once at the
// page's start so that the page and the desktop never disagree (model/Vocabulary.h).
//   {"outcomes": {"rang": "已响", ...}, "amplifierAnswers": {"answered": "已应答", ...},
//    "callers": [{"pattern": "^desktop$", "shown": "本机"}, ...], "reasons": [...],
//    "weekdays": ["日", "一", ...], "arrangements": ["放假", "按周一", ...],
//    "actions": ["放音乐", "播电台", "天气预报"]}
// A phrase's pattern is a regular expression to match the stored text whole; each %N of
// `shown` is the Nth capture, itself put in words by the same list.
#include <QJsonObject>

namespace vocabularyjson {

QJsonObject vocabulary();

} // namespace vocabularyjson
