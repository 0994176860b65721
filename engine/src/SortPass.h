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

#include <string_view>
#include <vector>

namespace datesort {

// A sorted page: its index, its sections' keys in output order, and their bytes in line order.
struct TSortedPage {
    TPageIndex Index;
    TSectionKeys Order;
    TSectionRecords Records; // without their entries, which only the log reads
};

// Scans and sorts a page's bytes (newest first: the head, the sections in the reverse of their date order,
// the foot) and hands the log lines, with dates keyed by separator, to log; hashContent: the index holds the
// hashes of the bytes as the scan read them (ScanPage). Throws EStringListError for a page without lines
// (nothing logged then).
TSortedPage SortPage(std::string_view bytes, std::string_view inputName, const TStopper& stopper, const TLogSink& log,
                     char separator, bool newestFirst, TWorkers& workers,
                     textscan::TKernel kernel = textscan::BestKernel(), bool hashContent = false);

// Returns the output's pieces of a sorted page's sections as byte ranges of the page, in order; sections
// that follow one another in the page as in the output, the first ending with a line end, are one range.
// The source makes them as they are read, from the page's keys, which must outlive it: a list of them
// would take as much room again as the keys.
TRangeSource OutputRangeSource(const TSortedPage& page);
std::vector<TByteRange> OutputRanges(const TSortedPage& page);

} // namespace datesort
