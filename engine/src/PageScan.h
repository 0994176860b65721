// The one pass over a page's bytes: where its lines end, how many there are, and the few lines that need a
// closer look (date lines, and lines with a CR that is no line end), in blocks across threads.
#pragma once

#include "TextScan.h"
#include "Workers.h"

#include "DateLine.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace datesort {

// A line that needs a closer look.
struct TMarkedLine {
    std::uint64_t Start; // byte offset of the line's first byte in the page
    std::uint64_t Line;  // the line's number in the page, from 0
    std::uint64_t Split; // a date line cut at its "<P": page offset of the "<P"; else 0
    std::int32_t Date;   // the date of a date line, whole days as TDateValue counts them (0 too for none)
    bool Dated;          // the line is a date line
    bool LoneCr;         // the line holds a CR that is no line end (its bytes are read without it)
};

// The marked lines of one stretch of the page, which starts at a line start. They are kept where the scan
// of the stretch put them, in chunks that never move: no copy of them all is ever made.
struct TMarkBlock {
    std::uint64_t Begin = 0;     // byte offset of the stretch's first line
    std::uint64_t FirstLine = 0; // that line's number
    std::deque<TMarkedLine> Marks;
};

// What the pass found.
struct TPageIndex {
    std::string_view Bytes;       // the page up to its end (the first byte 26, or its last byte)
    std::uint64_t Lines = 0;      // its lines
    std::uint64_t Splits = 0;     // date lines cut in two
    std::uint64_t DateLines = 0;  // date lines
    std::uint64_t OutputSize = 0; // bytes of the page written with every line ending in CR LF
    // Date lines and lines with a lone CR, in page order, by stretches of the page that cover it.
    std::vector<TMarkBlock> Blocks;
    std::uint64_t FirstLineEnd = 0; // byte offset where the second line starts (Bytes.size() without one)
};

// Returns a marked line's bytes as the reader cuts them: without its line end, and without a CR that is
// no line end (then copied into scratch). page: the index's Bytes.
std::string_view LineText(std::string_view page, const TMarkedLine& line, std::string& scratch);

// Scans a page with the kernel given, on the workers' threads.
TPageIndex ScanPage(std::string_view page, TWorkers& workers, textscan::TKernel kernel = textscan::BestKernel());

} // namespace datesort
