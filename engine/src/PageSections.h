// The sections of a scanned page in line order: the head, one section for each date line, and the foot
// from the first later line that holds the stopper.
#pragma once

#include "PageScan.h"
#include "SectionRecord.h"
#include "Workers.h"

#include "datesort/Stopper.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace datesort {

// A page's sections: their records and their keys in line order (key k is the section's whose record is
// k), and which of them are the head and the foot.
struct TSections {
    TSectionRecords Records;
    TSectionKeys Keys;
    std::int64_t Head = -1; // the head's place in line order, or -1 when the page has none
    std::int64_t Foot = -1; // the foot's place in line order, or -1 when the page has none
};

// Returns the sections of a scanned page in line order: the head (unless the first line is an uncut date
// line), every date line's section, and the foot at the first later line other than a date line that holds
// a stopper form. Each section runs to the next one's start. The index's marked lines are used up: their
// memory is freed as the records are made. entries: the records hold each section's first entry too, which
// only the log reads (without it they have none).
TSections FindSections(TPageIndex& index, const TStopper& stopper, TWorkers& workers, bool entries = true);

} // namespace datesort
