// "Sort, then write into a string": the bytes the writer makes for a sorted page, for the tests, the fault
// tests and the fuzz targets that compare them (header only, so the fuzz targets need no test library).
#pragma once

#include "PageOutput.h"
#include "SortPass.h"
#include "Workers.h"

#include <span>
#include <string>
#include <string_view>

namespace datesort::test {

// Returns the output of a page sorted from page's bytes, as the program writes it.
inline std::string SortedOutput(const TSortedPage& sorted, std::string_view page, TWorkers& workers) {
    std::string bytes;
    WriteRanges(page, OutputRangeSource(sorted), workers, [&bytes](std::span<const std::string_view> pieces) {
        for (std::string_view piece : pieces)
            bytes += piece;
    });
    return bytes;
}

} // namespace datesort::test
