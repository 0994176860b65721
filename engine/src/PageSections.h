// The sections of a scanned page in line order: the head, one section for each date line, and the foot
// from the first later line that holds the stopper.
#pragma once

#include "PageScan.h"
#include "SectionRecord.h"
#include "Workers.h"

#include "datesort/Stopper.h"

#include <cstdint>
#include <vector>

namespace datesort {

// A page's section records in line order, and which of them are the head and the foot.
struct TSections {
    std::vector<TEntryObj> Records;
    std::int64_t HeadLine = -1; // the head's first entry, or -1 when the page has none
    std::int64_t FootLine = -1; // the foot's first entry, or -1 when the page has none
};

// Returns the section records of a scanned page in line order: the head (unless the first line is an
// uncut date line), every date line's section, and the foot at the first later line other than a date line
// that holds a stopper form. Each record's stretch runs to the next record's.
TSections FindSections(const TPageIndex& index, const TStopper& stopper, TWorkers& workers);

} // namespace datesort
