// The pass's steps in the forms that the tests, the fuzz targets and the bench take them, one at a time: the
// output's ranges as a list, ranges written from a list, the sort on the calling thread alone. The program
// itself makes the ranges as it writes them (OutputRangeSource) and sorts on its workers. Header only, so
// the fuzz targets and the bench need no test library.
#pragma once

#include "PageOutput.h"
#include "SectionRecord.h"
#include "SectionSort.h"
#include "SortPass.h"
#include "Workers.h"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace datesort::test {

// Returns the output's pieces of a sorted page as byte ranges of the page, in order, as OutputRangeSource
// makes them.
inline std::vector<TByteRange> OutputRanges(const TSortedPage& page) {
    const TRangeSource source = OutputRangeSource(page);
    std::vector<TByteRange> ranges;
    for (std::size_t at = 0; at < source.Count;)
        ranges.push_back(source.Next(at, source.Count));
    return ranges;
}

// Returns a source of the ranges of a list, one item each, which must outlive it.
inline TRangeSource RangeSourceOf(std::span<const TByteRange> ranges) {
    return {ranges.size(), [ranges](std::size_t& at, std::size_t) { return ranges[at++]; }};
}

// Writes the ranges of page in order, as WriteRanges writes a range source's.
inline void WriteRanges(std::string_view page, std::span<const TByteRange> ranges, TWorkers& workers,
                        const TPieceWriter& write) {
    datesort::WriteRanges(page, RangeSourceOf(ranges), workers, write);
}

// Sorts items by date as SortByDate does, on the calling thread alone.
inline void SortByDate(std::span<TSectionKey> items) {
    TWorkers none(0);
    datesort::SortByDate(items, none);
}

} // namespace datesort::test
