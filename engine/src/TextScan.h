// Fast scans over page text, sixteen or thirty-two bytes at a time where the processor allows: the end of
// a line for the reader, and month names for FindDate (in any letter case, without copying the line).
#pragma once

#include <cstddef>
#include <string_view>

namespace datesort::textscan {

// Returns the position of the first place at or after from where a month's name starts (letters a-z
// compared without case), and sets month to its number 1-12; npos when there is none.
std::size_t NextMonthName(std::string_view line, std::size_t from, int& month) noexcept;

// Returns the first LF, CR or byte 26 in [begin, end), or end.
const char* FindLineByte(const char* begin, const char* end) noexcept;

} // namespace datesort::textscan
