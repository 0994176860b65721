// FindDate in two steps, for a caller that already knows where the month names of a line stand (the page
// scan finds them on its way).
#pragma once

#include "datesort/DateLine.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace datesort {

// Does what FindDate does, given first[m - 1]: the position of the first name of month m in line, or npos.
std::size_t FindDateFrom(std::string_view line, const std::array<std::size_t, 12>& first, TDateValue& date);

} // namespace datesort
