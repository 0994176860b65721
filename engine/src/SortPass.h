// The sorting pass over a scanned page: the section records in line order (the head, the dated sections,
// the foot), their order by date, and the log of what goes where. ConvertFile runs it; tests and the fuzz
// targets reach it here.
#pragma once

#include "PageOutput.h"
#include "PageScan.h"
#include "Workers.h"

#include "datesort/Convert.h"

#include <string_view>
#include <vector>

namespace datesort {

// A page's section records in line order, and which of them are the head and the foot.
struct TSections {
    std::vector<TEntryObj> Records;
    std::int64_t HeadLine = -1; // the head's first entry, or -1 when the page has none
    std::int64_t FootLine = -1; // the foot's first entry, or -1 when the page has none
};

// A page sorted: its index and its sections in output order.
struct TSortedPage {
    TPageIndex Index;
    std::vector<TEntryObj> Sections;
};

// Sorts items by date in the order the fixed partition-exchange procedure gives for equal dates (it is
// not stable), with an explicit stack of ranges. Where no two dates are equal that order is the dates'
// own, and a sort of n log n steps at worst gives it.
void SortByDate(std::vector<TEntryObj>& items, TWorkers& workers);
// Sorts as above on the calling thread alone.
void SortByDate(std::vector<TEntryObj>& items);

// Returns the section records of a scanned page in line order: the head (unless the first line is an
// uncut date line), every date line's section, and the foot at the first later line other than a date line
// that holds a stopper form. Each record's stretch runs to the next record's.
TSections FindSections(const TPageIndex& index, const TStopper& stopper, TWorkers& workers);

// Scans and sorts a page's bytes and hands the log lines to log. Throws EStringListError for a page
// without lines (nothing logged then).
TSortedPage SortPage(std::string_view bytes, std::string_view inputName, const TStopper& stopper, const TLogSink& log,
                     const TConvertOptions& options, TWorkers& workers,
                     textscan::TKernel kernel = textscan::BestKernel());

// Returns the output's pieces of a sorted page's sections as byte ranges of the page, in order.
std::vector<TByteRange> OutputRanges(const TSortedPage& page);

} // namespace datesort
