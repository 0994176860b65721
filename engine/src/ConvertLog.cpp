// The log's lines: a section's date as its key, and what its line says of the stretch it covers.
#include "ConvertLog.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>

namespace datesort {
namespace {

// Makes a section's log line in a buffer of its own, reused from line to line: a page may have millions.
class TLogLine {
public:
    // Sets the line of a section (the head, the foot, or a dated one with the date key given) of count
    // entries from first.
    std::string_view Make(TSectionKey section, std::string_view key, std::uint64_t first, std::uint64_t count) {
        // A section of no entries is logged as from its first to the one before.
        const std::int64_t last = static_cast<std::int64_t>(first + count) - 1;
        at_ = text_;
        if (section.IsHead()) {
            Put("   Add Header records ");
        } else if (section.IsFoot()) {
            Put("   Add Trailer records ");
        } else {
            Put("   For date ");
            Put(key);
            Put(", copy recs ");
        }
        at_ = std::to_chars(at_, std::end(text_), first).ptr;
        Put(" to ");
        at_ = std::to_chars(at_, std::end(text_), last).ptr;
        return {text_, static_cast<std::size_t>(at_ - text_)};
    }

private:
    void Put(std::string_view part) { at_ = std::copy(part.begin(), part.end(), at_); }

    char text_[96]; // the longest line: 33 characters and two numbers of at most 20 digits
    char* at_ = text_;
};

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
    TLogLine line;
    // Sections in date order come in runs of one day: its key is made once a run. The head and the foot
    // have none.
    std::string key;
    std::uint32_t keyDay = 0;
    for (const TSectionKey section : order) {
        if (!section.IsHead() && !section.IsFoot() && (key.empty() || section.Day() != keyDay)) {
            key = DateKey(section.Date(), separator);
            keyDay = section.Day();
        }
        const auto k = static_cast<std::size_t>(section.Index());
        log(line.Make(section, key, records.FirstEntry(k), records.EntryCount(k)));
    }
    log("");
}

} // namespace datesort
