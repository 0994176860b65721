// The sections of a scanned page: line numbers from the scan's marks, the foot's line searched for on the
// workers' threads, and the records with their stretches of lines and bytes.
#include "PageSections.h"

#include "TextScan.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

namespace datesort {
namespace {

constexpr std::uint64_t none = std::string_view::npos;

// Returns the block of marked lines whose stretch holds the byte at.
const TMarkList& BlockAt(const TPageIndex& index, std::uint64_t at) {
    auto after = std::upper_bound(index.Blocks.begin(), index.Blocks.end(), at,
                                  [](std::uint64_t offset, const TMarkList& block) { return offset < block.Begin(); });
    return *std::prev(after); // the first block starts at 0
}

// Returns the number of the page's line that starts at lineStart, counted from the nearest marked line
// before it, or from its block's first line.
std::uint64_t LineNumberAt(const TPageIndex& index, std::uint64_t lineStart) {
    const TMarkList& marks = BlockAt(index, lineStart);
    const std::size_t at = marks.FirstFrom(lineStart);
    if (at < marks.Size() && marks[at].Start == lineStart)
        return marks[at].Line;
    std::uint64_t line = marks.FirstLine(), from = marks.Begin();
    if (at > 0) {
        const TMarkedLine before = marks[at - 1];
        line = before.Line;
        from = before.Start;
    }
    const char* bytes = index.Bytes.data();
    return line + static_cast<std::uint64_t>(std::count(bytes + from, bytes + lineStart, '\n'));
}

// Returns whether the line that starts at lineStart is a date line.
bool IsDateLine(const TPageIndex& index, std::uint64_t lineStart) {
    const TMarkList& marks = BlockAt(index, lineStart);
    const std::size_t at = marks.FirstFrom(lineStart);
    if (at == marks.Size())
        return false;
    const TMarkedLine mark = marks[at];
    return mark.Start == lineStart && mark.Dated;
}

// Returns where the first line that holds form at a place in [from, to) starts, of the lines other than the
// first and other than date lines, or npos.
std::uint64_t FirstFootLineIn(const TPageIndex& index, std::string_view form, std::uint64_t from, std::uint64_t to) {
    const std::string_view page = index.Bytes;
    static const textscan::TKernel kernel = textscan::BestKernel();
    while (from < to) {
        const std::uint64_t at = textscan::FindForm(page, form, from, to, kernel);
        if (at == none)
            break;
        const std::uint64_t lineStart = page.rfind('\n', at) + 1; // there is one: the first line ends before
        if (!IsDateLine(index, lineStart))
            return lineStart;
        // A date line with the form starts a dated section; the search goes on after it.
        const std::uint64_t lineEnd = page.find('\n', at);
        if (lineEnd == std::string_view::npos)
            break;
        from = lineEnd + 1;
    }
    return std::string_view::npos;
}

// Returns where the first line other than the first and other than a date line that holds form starts,
// of those that start before "before", or npos. The page is searched in parts on the workers' threads.
std::uint64_t FirstFootLine(const TPageIndex& index, std::string_view form, TWorkers& workers, std::uint64_t before) {
    // A line is looked at without its line end and its lone CRs, so a form with a CR or an LF is held by
    // none. A byte 26 is a byte of its line like any other.
    if (form.find_first_of("\r\n") != std::string_view::npos)
        return none;
    // A line with a lone CR is read without it, so the form may stand there only once the CR is gone. The
    // blocks' marks are read on the workers' threads, each block's first such line kept.
    std::vector<std::uint64_t> crFirst(index.Blocks.size(), none);
    workers.Run(index.Blocks.size(), [&](std::size_t b) {
        const TMarkList& marks = index.Blocks[b];
        std::string scratch;
        for (std::size_t k = 0; k < marks.Size(); ++k) {
            const TMarkedLine mark = marks[k];
            if (mark.Start >= before)
                break;
            if (mark.LoneCr && !mark.Dated && mark.Line > 0 &&
                LineText(index.Bytes, mark, scratch).find(form) != std::string_view::npos) {
                crFirst[b] = mark.Start;
                break;
            }
        }
    });
    const auto crFound = std::find_if(crFirst.begin(), crFirst.end(), [](std::uint64_t at) { return at != none; });
    const std::uint64_t found = crFound == crFirst.end() ? none : *crFound;
    const std::uint64_t begin = index.FirstLineEnd;
    const std::uint64_t end = std::min<std::uint64_t>({found, before, index.Bytes.size()});
    if (begin >= end)
        return found;
    const std::size_t parts = std::min<std::uint64_t>(workers.Threads(), (end - begin) / (std::uint64_t{1} << 20) + 1);
    std::vector<std::uint64_t> first(parts, none);
    workers.Run(parts, [&](std::size_t k) {
        const auto [from, to] = StretchOf(end - begin, parts, k);
        first[k] = FirstFootLineIn(index, form, begin + from, begin + to);
    });
    for (std::uint64_t start : first)
        if (start != none)
            return std::min(start, found);
    return found;
}

} // namespace

TSections FindSections(TPageIndex& index, const TStopper& stopper, TWorkers& workers, bool entries) {
    if (index.Lines == 0)
        return {};
    // A later form can only move the foot up: it is looked for above the foot found so far.
    std::uint64_t footStart = std::string_view::npos;
    for (const std::string& form : stopper.Forms())
        footStart = std::min(footStart, FirstFootLine(index, form, workers, footStart));
    const bool hasFoot = footStart != std::string_view::npos;
    const std::uint64_t footLine = hasFoot ? LineNumberAt(index, footStart) : 0;

    const auto firstMarked =
        std::find_if(index.Blocks.begin(), index.Blocks.end(), [](const TMarkList& marks) { return marks.Size() > 0; });
    std::optional<TMarkedLine> first;
    if (firstMarked != index.Blocks.end())
        first = (*firstMarked)[0];
    const bool firstIsDateLine = first && first->Line == 0 && first->Dated;
    const bool head = !firstIsDateLine || first->Split != 0;
    const std::size_t count = index.DateLines + (head ? 1 : 0) + (hasFoot ? 1 : 0);

    // Where the foot goes among the sections in line order: after the date lines above it, which it follows
    // by their cuts' entries.
    std::size_t footPlace = 0, splitsAboveFoot = 0;
    if (hasFoot) {
        for (const TMarkList& marks : index.Blocks) {
            if (marks.Begin() > footStart)
                break;
            if (marks.Size() > 0 && marks[marks.Size() - 1].Start < footStart) {
                footPlace += marks.DateLines();
                splitsAboveFoot += marks.Splits();
                continue;
            }
            for (std::size_t k = 0, end = marks.FirstFrom(footStart); k < end; ++k) {
                const TMarkedLine mark = marks[k];
                footPlace += mark.Dated ? 1 : 0;
                splitsAboveFoot += mark.Split != 0 ? 1 : 0;
            }
        }
    }

    TSections found;
    found.Records = TSectionRecords(index.Bytes.size(), index.Lines + index.Splits, count);
    TSectionRecords& records = found.Records;
    // Made whole but left unset, then filled in place on the threads: each touches the room it fills.
    found.Keys.resize(count);
    records.Begins.Resize(count);
    if (entries)
        records.FirstEntries.Resize(count);
    else
        records.FirstEntries.Release();
    auto set = [&](std::size_t at, std::uint64_t begin, std::uint64_t firstEntry, TSectionKey key) {
        found.Keys[at] = key;
        records.Begins.Set(at, begin);
        if (entries)
            records.FirstEntries.Set(at, firstEntry);
    };
    // The head: the first line, or on a date line cut at its "<P", the part in front of the cut.
    const std::size_t headCount = head ? 1 : 0;
    if (head) {
        found.Head = 0;
        set(0, 0, 0, TSectionKey::Head(0));
    }
    if (hasFoot) {
        footPlace += headCount;
        found.Foot = static_cast<std::int64_t>(footPlace);
        set(footPlace, footStart, footLine + splitsAboveFoot, TSectionKey::Foot(footPlace));
    }
    // Each block's date lines, after those of the blocks before; a line's entry counts the cuts above it.
    std::vector<std::size_t> placeBefore(index.Blocks.size()), splitsBefore(index.Blocks.size());
    for (std::size_t b = 0, place = headCount, cuts = 0; b < index.Blocks.size(); ++b) {
        placeBefore[b] = place;
        splitsBefore[b] = cuts;
        place += index.Blocks[b].DateLines();
        cuts += index.Blocks[b].Splits();
    }
    // Each block's marks are let go of as they are read, so that they and the records are not all held at
    // once.
    workers.Run(index.Blocks.size(), [&](std::size_t b) {
        std::size_t place = placeBefore[b], splits = splitsBefore[b];
        index.Blocks[b].Drain([&](const TMarkedLine& mark) {
            if (!mark.Dated)
                return;
            const std::size_t at = place++ + (hasFoot && footStart < mark.Start ? 1 : 0);
            set(at, mark.Split != 0 ? mark.Split : mark.Start, mark.Line + splits + (mark.Split != 0 ? 1 : 0),
                TSectionKey(at, static_cast<TDateValue>(mark.Date)));
            if (mark.Split != 0)
                ++splits;
        });
    });
    return found;
}

} // namespace datesort
