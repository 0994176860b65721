// The date-line reader's own part: FindDate in two steps, for a caller that already knows where the month
// names of a line stand (the page
// scan finds them on its way).
#pragma once

#include "MonthNames.h"

#include "datesort/DateLine.h"

#include <cstddef>
#include <string_view>

namespace datesort {

// Does what FindDate does, given where the first name of each month stands in line.
std::size_t FindDateFrom(std::string_view line, const TMonthPlaces& first, TDateValue& date);

} // namespace datesort
