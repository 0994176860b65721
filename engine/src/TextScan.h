// Fast scans over page text, sixteen or thirty-two bytes at a time where the processor allows: the end of
// a line for the reader, and month names for FindDate (in any letter case, without copying the line).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace datesort::textscan {

// Returns the position of the first place at or after from where a month's name starts (letters a-z
// compared without case), and sets month to its number 1-12; npos when there is none.
std::size_t NextMonthName(std::string_view line, std::size_t from, int& month) noexcept;

// Sets first[m - 1] to the position of the first name of month m in line, or npos where it has none.
// Returns whether the line holds any month name.
bool FirstMonthNames(std::string_view line, std::array<std::size_t, 12>& first) noexcept;

// Appends to starts, in order, every place in [begin, end) where a month name may start: where one does,
// judged on the bytes before end, and where the bytes before end agree with the start of a name but run
// out before its end. Every place in [begin, end) at which a month name starts is among them.
void MonthNameStarts(const char* begin, const char* end, std::vector<const char*>& starts);

// Returns the first LF, CR or byte 26 in [begin, end), or end.
const char* FindLineByte(const char* begin, const char* end) noexcept;

} // namespace datesort::textscan
