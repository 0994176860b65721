// How far a conversion has come, as the windows' progress bars and the command line's --progress show it:
// one rule for every front end.
#pragma once

#include "datesort/Convert.h"

namespace datesort {

// Returns how far a conversion has come, in permille: reading and sorting the page take the first part of
// the way, writing it the rest in proportion to the bytes written; 1000 once the output is flushed.
int ProgressPermille(const TConvertProgress& progress) noexcept;

} // namespace datesort
