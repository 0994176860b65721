// The record of a section of a page, as the sort orders it and the log and the output read it, and the
// dates that put the page head first and its foot last.
#pragma once

#include "DateLine.h"

#include <cstdint>

namespace datesort {

// A section: its date, the stretch of entries of the run's line list that it covers (a line cut at its
// "<P" is two entries), and its bytes in the page.
class TEntryObj {
public:
    TEntryObj(std::int64_t firstLine, TDateValue date) : Date(date), FirstLine(firstLine) {}

    TDateValue Date;
    std::int64_t FirstLine;
    std::int64_t LineCount = 0;
    std::uint64_t Begin = 0; // byte offset of the section's first byte
    std::uint64_t End = 0;   // byte offset just past its last byte
};

// Fixed dates that put the page head before and the page foot after every section dated between them.
inline constexpr TDateValue HeaderDate = 18264;  // 1 January 1950
inline constexpr TDateValue TrailerDate = 54789; // 1 January 2050

} // namespace datesort
