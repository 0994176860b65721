// The log's lines: a section's date as its key, and what its line says of the stretch it covers.
#include "ConvertLog.h"

namespace datesort {
namespace {

std::string LogLine(const std::string& key, std::uint64_t first, std::uint64_t count) {
    // A section of no entries is logged as from its first to the one before.
    const std::int64_t last = static_cast<std::int64_t>(first + count) - 1;
    const std::string range = std::to_string(first) + " to " + std::to_string(last);
    const std::string_view year = std::string_view(key).substr(0, 4);
    if (year == "1950")
        return "   Add Header records " + range;
    if (year == "2050")
        return "   Add Trailer records " + range;
    return "   For date " + key + ", copy recs " + range;
}

} // namespace

std::string DateKey(TDateValue date, char separator) {
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    auto digit = [](int value) { return static_cast<char>('0' + value % 10); };
    return {digit(year / 1000), digit(year / 100), digit(year / 10), digit(year),     separator,
            digit(month / 10),  digit(month),      separator,        digit(day / 10), digit(day)};
}

void LogSections(std::string_view inputName, std::span<const TSectionKey> order, const TSectionRecords& records,
                 char separator, const TLogSink& log) {
    if (!log)
        return;
    log("Converting file " + std::string(inputName));
    for (const TSectionKey key : order) {
        const auto k = static_cast<std::size_t>(key.Index());
        log(LogLine(DateKey(key.Date(), separator), records.FirstEntry(k), records.EntryCount(k)));
    }
    log("");
}

} // namespace datesort
