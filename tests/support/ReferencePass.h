// The conversion written the plain way, line by line, as the oracle the engine's fast pass is checked
// against: the page cut into lines by the reading rules, a date line cut at its "<P" into two entries, the
// head, the dated sections and the foot as records, the records sorted by the fixed procedure in its nested
// form, and the sorted page and its log built from them. It shares only FindDate, SplitAtParagraph and
// DecodeDate with the engine.
#pragma once

#include "datesort/Convert.h"
#include "DateLine.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace datesort::test {

// Cuts a whole page into lines: a line ends at LF or CR LF, a CR not followed by LF is dropped, byte 26
// ends the input, and bytes after the last line end make one more line.
inline std::vector<std::string> ReferenceLines(std::string_view bytes) {
    const std::size_t stop = bytes.find('\x1a');
    if (stop != std::string_view::npos)
        bytes = bytes.substr(0, stop);
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::string line;
        while (i < bytes.size()) {
            const char c = bytes[i++];
            if (c == '\n')
                break;
            if (c == '\r') {
                if (i < bytes.size() && bytes[i] == '\n') {
                    ++i;
                    break;
                }
                continue;
            }
            line += c;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// A record of the reference pass: date, first entry and how many.
struct TReferenceRecord {
    TDateValue Date;
    std::size_t First;
    std::size_t Count = 0;
    int Kind = 0; // 0 a dated section, 1 the head, 2 the foot
};

// The sort procedure as it reads, nested calls and all.
inline void ReferenceSort(std::vector<TReferenceRecord>& items, std::ptrdiff_t l, std::ptrdiff_t r) {
    auto date = [&items](std::ptrdiff_t i) { return items[static_cast<std::size_t>(i)].Date; };
    do {
        std::ptrdiff_t i = l, j = r, p = (l + r) / 2;
        do {
            while (date(i) < date(p))
                ++i;
            while (date(j) > date(p))
                --j;
            if (i <= j) {
                std::swap(items[static_cast<std::size_t>(i)], items[static_cast<std::size_t>(j)]);
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j)
            ReferenceSort(items, l, j);
        l = i;
    } while (l < r);
}

// What the reference pass makes of a page.
struct TReferenceResult {
    bool NoLines = false;         // the page has no line (the conversion fails)
    std::string Output;           // the sorted page's bytes
    std::vector<std::string> Log; // the log lines
};

inline TReferenceResult ReferenceConvert(std::string_view bytes, const std::vector<std::string>& stopperForms,
                                         std::string_view name = "page.html", char separator = '/',
                                         bool newestFirst = false) {
    constexpr TDateValue headDate = 18264, footDate = 54789;
    TReferenceResult result;
    const std::vector<std::string> lines = ReferenceLines(bytes);
    if (lines.empty()) {
        result.NoLines = true;
        return result;
    }
    std::vector<std::string> entries;
    std::vector<TReferenceRecord> records;
    bool footFound = false;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        TDateValue date = 0;
        if (const std::size_t position = FindDate(line, date); position > 0) {
            std::string_view before, after;
            SplitAtParagraph(line, position, before, after);
            if (!before.empty()) {
                if (n == 0)
                    records.push_back({headDate, entries.size(), 0, 1});
                entries.emplace_back(before);
            }
            records.push_back({date, entries.size(), 0, 0});
            entries.emplace_back(after);
            continue;
        }
        bool holds = false;
        for (const std::string& form : stopperForms)
            holds = holds || (!form.empty() && line.find(form) != std::string::npos);
        if (n == 0)
            records.push_back({headDate, entries.size(), 0, 1});
        else if (!footFound && holds) {
            footFound = true;
            records.push_back({footDate, entries.size(), 0, 2});
        }
        entries.push_back(line);
    }
    for (std::size_t k = 0; k < records.size(); ++k)
        records[k].Count = (k + 1 < records.size() ? records[k + 1].First : entries.size()) - records[k].First;
    if (records.size() > 1)
        ReferenceSort(records, 0, static_cast<std::ptrdiff_t>(records.size()) - 1);
    if (newestFirst) {
        std::vector<TReferenceRecord> ordered;
        for (const auto& r : records)
            if (r.Kind == 1)
                ordered.push_back(r);
        for (auto r = records.rbegin(); r != records.rend(); ++r)
            if (r->Kind == 0)
                ordered.push_back(*r);
        for (const auto& r : records)
            if (r.Kind == 2)
                ordered.push_back(r);
        records = std::move(ordered);
    }
    result.Log.push_back("Converting file " + std::string(name));
    for (const TReferenceRecord& r : records) {
        int year = 0, month = 0, day = 0;
        DecodeDate(r.Date, year, month, day);
        char key[16];
        std::snprintf(key, sizeof key, "%04d%c%02d%c%02d", year, separator, month, separator, day);
        const std::string range = std::to_string(r.First) + " to " + std::to_string(r.First + r.Count - 1);
        if (year == 1950)
            result.Log.push_back("   Add Header records " + range);
        else if (year == 2050)
            result.Log.push_back("   Add Trailer records " + range);
        else
            result.Log.push_back("   For date " + std::string(key) + ", copy recs " + range);
        for (std::size_t k = r.First; k < r.First + r.Count; ++k)
            result.Output += entries[k] + "\r\n";
    }
    result.Log.emplace_back();
    return result;
}

} // namespace datesort::test
