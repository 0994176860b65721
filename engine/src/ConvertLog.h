// The log of a sorted page: "Converting file NAME", a line for each section in output order with its date's
// key and its stretch of lines, and an empty line.
#pragma once

#include "SectionRecord.h"

#include "datesort/Log.h"

#include <span>
#include <string>
#include <string_view>

namespace datesort {

// Returns the key text of a date: "yyyy/mm/dd" with separator in place of "/".
std::string DateKey(TDateValue date, char separator);

// Hands the log lines of the sections keyed by order (in output order) to log, with their stretches of
// lines from records.
void LogSections(std::string_view inputName, std::span<const TSectionKey> order, const TSectionRecords& records,
                 char separator, const TLogSink& log);

} // namespace datesort
