// The sections of a scanned page: line numbers from the scan's marks, the foot's line searched for on the
// workers' threads, and the records with their stretches of lines and bytes.
#include "PageSections.h"

#include "Portable.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

namespace datesort {
namespace {

// Returns the line of the page that starts at lineStart: its number, counted from the nearest marked line
// before it.
std::uint64_t LineNumberAt(const TPageIndex& index, std::uint64_t lineStart) {
    auto after = std::upper_bound(index.Marks.begin(), index.Marks.end(), lineStart,
                                  [](std::uint64_t at, const TMarkedLine& mark) { return at < mark.Start; });
    std::uint64_t line = 0, from = 0;
    if (after != index.Marks.begin()) {
        const TMarkedLine& mark = *std::prev(after);
        if (mark.Start == lineStart)
            return mark.Line;
        line = mark.Line;
        from = mark.Start;
    }
    const char* bytes = index.Bytes.data();
    return line + static_cast<std::uint64_t>(std::count(bytes + from, bytes + lineStart, '\n'));
}

// Returns the marked line that starts at lineStart, if any.
const TMarkedLine* MarkAt(const TPageIndex& index, std::uint64_t lineStart) {
    auto at = std::lower_bound(index.Marks.begin(), index.Marks.end(), lineStart,
                               [](const TMarkedLine& mark, std::uint64_t start) { return mark.Start < start; });
    return at != index.Marks.end() && at->Start == lineStart ? &*at : nullptr;
}

// Returns where the first line that holds form at a place in [from, to) starts, of the lines other than the
// first and other than date lines, or npos.
std::uint64_t FirstFootLineIn(const TPageIndex& index, std::string_view form, std::uint64_t from, std::uint64_t to) {
    const std::string_view page = index.Bytes;
    const TPageSearcher<std::string_view::const_iterator> searcher(form.begin(), form.end());
    const auto searchEnd =
        page.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(page.size(), to + form.size() - 1));
    while (from < to) {
        const auto hit = std::search(page.begin() + static_cast<std::ptrdiff_t>(from), searchEnd, searcher);
        if (hit == searchEnd)
            break;
        const auto at = static_cast<std::uint64_t>(hit - page.begin());
        if (at >= to)
            break;
        const std::uint64_t lineStart = page.rfind('\n', at) + 1; // there is one: the first line ends before
        const TMarkedLine* mark = MarkAt(index, lineStart);
        if (mark == nullptr || !mark->Dated)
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
    constexpr std::uint64_t none = std::string_view::npos;
    // A line holds no line end and no byte 26, so a form with one is held by none.
    if (form.find_first_of(std::string_view("\r\n\x1a", 3)) != std::string_view::npos)
        return none;
    std::uint64_t found = none;
    // A line with a lone CR is read without it, so the form may stand there only once the CR is gone.
    std::string scratch;
    for (const TMarkedLine& mark : index.Marks) {
        if (mark.Start >= before)
            break;
        if (mark.LoneCr && !mark.Dated && mark.Line > 0 &&
            LineText(index.Bytes, mark, scratch).find(form) != std::string_view::npos) {
            found = mark.Start;
            break;
        }
    }
    const std::uint64_t begin = index.FirstLineEnd;
    const std::uint64_t end = std::min<std::uint64_t>({found, before, index.Bytes.size()});
    if (begin >= end)
        return found;
    const std::size_t parts = std::min<std::uint64_t>(workers.Threads(), (end - begin) / (std::uint64_t{1} << 20) + 1);
    std::vector<std::uint64_t> first(parts, none);
    workers.Run(parts, [&](std::size_t k) {
        const std::uint64_t from = begin + (end - begin) / parts * k;
        const std::uint64_t to = k + 1 == parts ? end : begin + (end - begin) / parts * (k + 1);
        first[k] = FirstFootLineIn(index, form, from, to);
    });
    for (std::uint64_t start : first)
        if (start != none)
            return std::min(start, found);
    return found;
}

} // namespace

TSections FindSections(const TPageIndex& index, const TStopper& stopper, TWorkers& workers) {
    TSections found;
    std::vector<TEntryObj>& sections = found.Records;
    if (index.Lines == 0)
        return found;
    // A later form can only move the foot up: it is looked for above the foot found so far.
    std::uint64_t footStart = std::string_view::npos;
    for (const std::string& form : stopper.Forms())
        footStart = std::min(footStart, FirstFootLine(index, form, workers, footStart));

    sections.reserve(index.Marks.size() + 2);
    const bool firstIsDateLine = !index.Marks.empty() && index.Marks.front().Line == 0 && index.Marks.front().Dated;
    // The head: the first line, or on a date line cut at its "<P", the part in front of the cut.
    if (!firstIsDateLine || index.Marks.front().Split != 0) {
        sections.emplace_back(0, HeaderDate);
        found.HeadLine = 0;
    }
    std::uint64_t splits = 0; // cuts in front of the line at hand, each an entry more
    bool footDone = footStart == std::string_view::npos;
    auto addFoot = [&] {
        TEntryObj foot(static_cast<std::int64_t>(LineNumberAt(index, footStart) + splits), TrailerDate);
        foot.Begin = footStart;
        found.FootLine = foot.FirstLine;
        sections.push_back(foot);
        footDone = true;
    };
    for (const TMarkedLine& mark : index.Marks) {
        if (!mark.Dated)
            continue;
        if (!footDone && footStart < mark.Start)
            addFoot();
        TEntryObj section(static_cast<std::int64_t>(mark.Line + splits + (mark.Split != 0 ? 1 : 0)), mark.Date);
        section.Begin = mark.Split != 0 ? mark.Split : mark.Start;
        if (mark.Split != 0)
            ++splits;
        sections.push_back(section);
    }
    if (!footDone)
        addFoot();

    const auto entries = static_cast<std::int64_t>(index.Lines + index.Splits);
    for (std::size_t k = 0; k < sections.size(); ++k) {
        const bool last = k + 1 == sections.size();
        sections[k].LineCount = (last ? entries : sections[k + 1].FirstLine) - sections[k].FirstLine;
        sections[k].End = last ? index.Bytes.size() : sections[k + 1].Begin;
    }
    return found;
}

} // namespace datesort
