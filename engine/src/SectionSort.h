// The order of a page's sections by date: quicksort with Hoare's partition and a fixed choice of pivot (the
// house calls it "the fixed procedure"; it is not stable, and its order of equal dates is the one kept), on
// the workers' threads, with what makes it fast kept from changing its result: an LSD radix sort where no
// two dates are equal, a look at which dates are shared, and a min/max tree of the dates that lets the
// partition's scans jump where the ranges grow too uneven.
#pragma once

#include "SectionRecord.h"
#include "Workers.h"

#include <span>

namespace datesort {

// Sorts items by their keys' days (the head's below every date, the foot's above every date, as
// TSectionKey gives them) in the order that quicksort with Hoare's partition gives for equal days (it is
// not stable), with an explicit stack of ranges. Where no two dates are equal that order is the dates'
// own, and an LSD radix sort of the days gives it in a few passes, on the workers' threads.
void SortByDate(std::span<TSectionKey> items, TWorkers& workers);

} // namespace datesort
