// The log of a conversion: which stretch of the page's lines went where, a line at a time.
#pragma once

#include <functional>
#include <string_view>

namespace datesort {

// Receives the log lines of a conversion, one at a time, in order. An empty sink takes no log.
using TLogSink = std::function<void(std::string_view)>;

} // namespace datesort
