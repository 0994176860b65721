// The log's lines: a section's date as its key, and what its line says of the stretch it covers.
#include "ConvertLog.h"

#include "Calendar.h"
#include "MonthNames.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <string>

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

    char text_[96]; // the longest line: 38 characters and two numbers of at most 20 digits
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

std::string DateName(TDateValue date) {
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    const std::string_view upper = MonthNames[static_cast<std::size_t>(month - 1)];
    std::string name(upper.substr(0, 1));
    std::transform(upper.begin() + 1, upper.end(), std::back_inserter(name),
                   [](char c) { return static_cast<char>(c - 'A' + 'a'); });
    return name + " " + std::to_string(day) + ", " + std::to_string(year);
}

std::string OrderBreakText(const TSortedPage& page, const TOrderBreak& at, std::string_view bytes) {
    const auto endName = [&page](std::uint64_t place) -> std::string_view {
        const auto k = static_cast<std::int64_t>(place);
        return k == page.Head ? "the page head" : k == page.Foot ? "the page foot" : "";
    };
    const auto dateOf = [&page](std::uint64_t place) {
        const auto key =
            std::find_if(page.Order.begin(), page.Order.end(), [place](TSectionKey k) { return k.Index() == place; });
        return DateName(key->Date());
    };
    // Lines count from 1 up to the one the section starts in (a section cut at its "<P" starts inside it).
    const auto begin = static_cast<std::ptrdiff_t>(page.Records.Begin(static_cast<std::size_t>(at.Standing)));
    const auto line = std::count(bytes.begin(), bytes.begin() + begin, '\n') + 1;
    const std::string_view standingEnd = endName(at.Standing), dueEnd = endName(at.Due);
    std::string text = standingEnd.empty() ? "the section of " + dateOf(at.Standing) : std::string(standingEnd);
    text += " at line " + std::to_string(line) + " stands before ";
    if (!dueEnd.empty())
        text += dueEnd;
    else
        text += (standingEnd.empty() ? "that of " : "the section of ") + dateOf(at.Due);
    return text;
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
