// Writing a sorted page: its sections' bytes in output order, every line ending in CR LF. Stretches whose
// lines already end so go out straight from the page; the rest is copied with its line ends mended, on the
// workers' threads, and handed to the writer in order.
#pragma once

#include "Workers.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace datesort {

// A stretch of a page's bytes: lines, of which the last may lack its line end.
struct TByteRange {
    std::uint64_t Begin = 0;
    std::uint64_t End = 0;
};

// Takes pieces of the output in order; throws when they cannot be written.
using TPieceWriter = std::function<void(std::span<const std::string_view>)>;

// The ranges to write, made as they are read rather than kept in a list: Count items, of which Next(at,
// end) returns the range that starts at item at, moving at past the items it covers (one or more) but not
// past item end (above at). The items a range covers follow one another in the page after line ends, so
// that ending a range at any item leaves the output as it is. Next is called from several threads at once.
struct TRangeSource {
    std::size_t Count = 0;
    std::function<TByteRange(std::size_t& at, std::size_t end)> Next;
};

// Writes the ranges of page in order, each line followed by CR LF: a line end LF or CR LF becomes CR LF,
// a CR that is no line end stays as it is, and a range whose last line has no line end gets one.
void WriteRanges(std::string_view page, const TRangeSource& ranges, TWorkers& workers, const TPieceWriter& write);

} // namespace datesort
