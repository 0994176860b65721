// The log of a sorted page: "Converting file NAME", a line for each section in output order with its date's
// key and its stretch of lines, and an empty line; and the words for a page out of order.
#pragma once

#include "SectionRecord.h"
#include "SortPass.h"

#include "datesort/Log.h"

#include <span>
#include <string>
#include <string_view>

namespace datesort {

// Returns the key text of a date: "yyyy/mm/dd" with separator in place of "/".
std::string DateKey(TDateValue date, char separator);

// Returns a date as a date line writes it: "June 13, 2009".
std::string DateName(TDateValue date);

// Returns what stands out of order in a sorted page whose line order breaks at the place given, from bytes,
// its page: "the section of June 13, 2009 at line 120 stands before that of June 1, 2009".
std::string OrderBreakText(const TSortedPage& page, const TOrderBreak& at, std::string_view bytes);

// Hands the log lines of the sections keyed by order (in output order) to log, with their stretches of
// lines from records.
void LogSections(std::string_view inputName, std::span<const TSectionKey> order, const TSectionRecords& records,
                 char separator, const TLogSink& log);

} // namespace datesort
