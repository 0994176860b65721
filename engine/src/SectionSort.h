// The order of a page's sections by date: the fixed partition-exchange procedure, on the workers' threads,
// with what makes it fast kept from changing its result (a plain sort where no two dates are equal, a look
// at which dates are shared, a tree sort where the procedure's ranges grow too uneven).
#pragma once

#include "SectionRecord.h"
#include "Workers.h"

#include <span>

namespace datesort {

// Sorts items by their keys' days (the head's below every date, the foot's above every date, as
// TSectionKey gives them) in the order the fixed partition-exchange procedure gives for equal days (it is
// not stable), with an explicit stack of ranges. Where no two dates are equal that order is the dates'
// own, and a sort by the days' digits gives it in a few passes, on the workers' threads.
void SortByDate(std::span<TSectionKey> items, TWorkers& workers);
// Sorts as above on the calling thread alone.
void SortByDate(std::span<TSectionKey> items);

} // namespace datesort
