// The conversion written the plain way, line by line, as the oracle the engine's fast pass is checked
// against: the page cut into lines by the reading rules, a date line cut at its "<P" into two entries, the
// head, the dated sections and the foot as records, the records sorted by the fixed procedure in its nested
// form (the head before and the foot after every dated section), and the sorted page and its log built from
// them. It shares only FindDate, SplitAtParagraph and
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

// A line of the reference pass: its bytes as they are written out (without its line end, its lone CRs
// kept) and as its date and the stopper are looked for in it (without its lone CRs).
struct TReferenceLine {
    std::string Bytes;
    std::string Text;
};

// Cuts a whole page into lines: a run of bytes 26 that reaches the end of the page is dropped (a byte 26
// anywhere else is an ordinary byte), a line ends at LF or CR LF, a CR not followed by LF stays in the
// line's bytes but not in its text, and bytes after the last line end make one more line.
inline std::vector<TReferenceLine> ReferenceLines(std::string_view bytes) {
    while (!bytes.empty() && bytes.back() == '\x1a')
        bytes.remove_suffix(1);
    std::vector<TReferenceLine> lines;
    std::size_t i = 0;
    while (i < bytes.size()) {
        TReferenceLine line;
        while (i < bytes.size()) {
            const char c = bytes[i++];
            if (c == '\n')
                break;
            if (c == '\r' && i < bytes.size() && bytes[i] == '\n') {
                ++i;
                break;
            }
            line.Bytes += c;
            if (c != '\r')
                line.Text += c;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Returns where a line's bytes are cut when its text is cut after before bytes: after those and the lone CRs
// that follow them.
inline std::size_t ReferenceCut(const TReferenceLine& line, std::size_t before) {
    std::size_t cut = 0;
    for (std::size_t kept = 0; kept < before; ++cut)
        kept += line.Bytes[cut] != '\r' ? 1 : 0;
    while (cut < line.Bytes.size() && line.Bytes[cut] == '\r')
        ++cut;
    return cut;
}

// A record of the reference pass: date, first entry and how many.
struct TReferenceRecord {
    TDateValue Date;
    std::size_t First;
    std::size_t Count = 0;
    int Kind = 0; // 0 a dated section, 1 the head, 2 the foot
};

// Returns whether record a comes before record b: by place (the head, the dated sections, the foot), then
// by date; and whether it comes after.
inline bool ReferenceLess(const TReferenceRecord& a, const TReferenceRecord& b) {
    auto place = [](const TReferenceRecord& r) { return r.Kind == 1 ? 0 : r.Kind == 0 ? 1 : 2; };
    return place(a) != place(b) ? place(a) < place(b) : a.Date < b.Date;
}

// The sort procedure as it reads, nested calls and all.
inline void ReferenceSort(std::vector<TReferenceRecord>& items, std::ptrdiff_t l, std::ptrdiff_t r) {
    auto at = [&items](std::ptrdiff_t i) -> const TReferenceRecord& { return items[static_cast<std::size_t>(i)]; };
    do {
        std::ptrdiff_t i = l, j = r, p = (l + r) / 2;
        do {
            while (ReferenceLess(at(i), at(p)))
                ++i;
            while (ReferenceLess(at(p), at(j)))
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
    TReferenceResult result;
    const std::vector<TReferenceLine> lines = ReferenceLines(bytes);
    if (lines.empty()) {
        result.NoLines = true;
        return result;
    }
    std::vector<std::string> entries;
    std::vector<TReferenceRecord> records;
    bool footFound = false;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n].Text;
        TDateValue date = 0;
        if (const std::size_t position = FindDate(line, date); position > 0) {
            std::string_view before, after;
            SplitAtParagraph(line, position, before, after);
            if (!before.empty()) {
                const std::string& raw = lines[n].Bytes;
                const std::size_t cut = ReferenceCut(lines[n], before.size());
                if (n == 0)
                    records.push_back({0, entries.size(), 0, 1});
                entries.push_back(raw.substr(0, cut));
                entries.push_back(raw.substr(cut));
            } else {
                entries.push_back(lines[n].Bytes);
            }
            records.push_back({date, entries.size() - 1, 0, 0});
            continue;
        }
        bool holds = false;
        for (const std::string& form : stopperForms)
            holds = holds || (!form.empty() && line.find(form) != std::string::npos);
        if (n == 0)
            records.push_back({0, entries.size(), 0, 1});
        else if (!footFound && holds) {
            footFound = true;
            records.push_back({0, entries.size(), 0, 2});
        }
        entries.push_back(lines[n].Bytes);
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
        if (r.Kind == 1)
            result.Log.push_back("   Add Header records " + range);
        else if (r.Kind == 2)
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
