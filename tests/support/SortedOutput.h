// "Sort, then write into a string": the bytes the writer makes for a sorted page, or for any ranges, for the
// tests, the fault tests and the fuzz targets that compare them (header only, so the fuzz targets need no
// test library).
#pragma once

#include "PageOutput.h"
#include "SortPass.h"
#include "Workers.h"

#include <span>
#include <string>
#include <string_view>

namespace datesort::test {

// Returns what WriteRanges writes for the ranges of page.
inline std::string WrittenOutput(std::string_view page, const TRangeSource& ranges, TWorkers& workers) {
    std::string bytes;
    WriteRanges(page, ranges, workers, [&bytes](std::span<const std::string_view> pieces) {
        for (std::string_view piece : pieces)
            bytes += piece;
    });
    return bytes;
}

// Returns the output of a page sorted from page's bytes, as the program writes it.
inline std::string SortedOutput(const TSortedPage& sorted, std::string_view page, TWorkers& workers) {
    return WrittenOutput(page, OutputRangeSource(sorted), workers);
}

} // namespace datesort::test
