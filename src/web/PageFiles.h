#pragma once
// The web console's page: its files, compiled in, with the headers that keep it to itself.
// Any thread.
#include "web/HttpResponse.h"

#include <QString>
#include <optional>

namespace pagefiles {

// The page's file at `path`, or none for another path.
std::optional<HttpResponse> answer(const QString& path);

} // namespace pagefiles
