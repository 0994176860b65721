// The sorting pass over a page's bytes: the scan (PageScan.h), the sections (PageSections.h), their order
// (SectionSort.h) and the log (ConvertLog.h), one after the other. ConvertFile runs it; tests and the fuzz
// targets reach it here.
#pragma once

#include "PageOutput.h"
#include "PageScan.h"
#include "SectionRecord.h"
#include "Workers.h"

#include "datesort/Log.h"
#include "datesort/Stopper.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace datesort {

// A sorted page: its index, its sections' keys in output order, and their bytes in line order.
struct TSortedPage {
    TPageIndex Index;
    TSectionKeys Order;
    TSectionRecords Records; // without their entries, which only the log reads
    std::int64_t Head = -1;  // the head's place in line order, or -1 when the page has none
    std::int64_t Foot = -1;  // the foot's place in line order, or -1 when the page has none
};

// Where a page's line order leaves its sorted order: the first place at which the section that stands there
// is not one the sort puts there (sections of one date may stand in either order), and the one it puts there.
struct TOrderBreak {
    std::uint64_t Standing; // the place in line order of the section out of place (also where it stands)
    std::uint64_t Due;      // the place in line order of the section the sort puts there
};

// The steps of the pass, in the order they run.
enum class TPassStep {
    Scanned,   // ScanPage: the lines and the date lines marked
    Sectioned, // FindSections: the head, the sections and the foot, one key each; the marks freed
    Sorted,    // SortByDate, and the reversal between the head and the foot for newest first
    Logged,    // LogSections: the log's lines handed to the sink
};
// Called on the pass's thread at the end of each step (the phase profile times them). Empty: nothing is called.
using TPassHook = std::function<void(TPassStep)>;

// Scans and sorts a page's bytes (newest first: the head, the sections in the reverse of their date order,
// the foot) and hands the log lines, with dates keyed by separator, to log; hashContent: the index holds the
// hashes of the bytes as the scan read them (ScanPage); afterStep: called at each step's end. Throws
// EStringListError for a page without lines (nothing logged then).
TSortedPage SortPage(std::string_view bytes, std::string_view inputName, const TStopper& stopper, const TLogSink& log,
                     char separator, bool newestFirst, TWorkers& workers,
                     textscan::TKernel kernel = textscan::BestKernel(), bool hashContent = false,
                     const TPassHook& afterStep = {});

// Returns the output's pieces of a sorted page's sections as byte ranges of the page, in order; sections
// that follow one another in the page as in the output, the first ending with a line end, are one range.
// The source makes them as they are read, from the page's keys, which must outlive it: a list of them
// would take as much memory again as the keys.
TRangeSource OutputRangeSource(const TSortedPage& page);

// Returns where a sorted page's line order first leaves its output order; nothing when the output would keep
// every section where it stands.
std::optional<TOrderBreak> FirstOutOfOrder(const TSortedPage& page);

} // namespace datesort
