// The sorting pass: the section records of a scanned page (head, dated sections, foot), their order by
// date by the fixed procedure, and the log of what goes where.
#include "SortPass.h"

#include "datesort/Errors.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <tuple>
#include <utility>

namespace datesort {
namespace {

// Fixed dates that put the page head before and the page foot after every section dated between them.
constexpr TDateValue HeaderDate = 18264;  // 1 January 1950
constexpr TDateValue TrailerDate = 54789; // 1 January 2050

std::string LogLine(const std::string& key, std::int64_t first, std::int64_t last) {
    const std::string range = std::to_string(first) + " to " + std::to_string(last);
    const std::string_view year = std::string_view(key).substr(0, 4);
    if (year == "1950")
        return "   Add Header records " + range;
    if (year == "2050")
        return "   Add Trailer records " + range;
    return "   For date " + key + ", copy recs " + range;
}

// A section's date and its place in the list, which the sort moves instead of the whole record.
struct TSortKey {
    TDateValue Date;
    std::uint32_t Index;
    bool Shared; // another key has the same date
};

// Partitions keys[l..r] by the fixed procedure's steps and sets the two ranges it leaves: l..j and i..r.
void Partition(std::vector<TSortKey>& keys, std::ptrdiff_t l, std::ptrdiff_t r, std::ptrdiff_t& i, std::ptrdiff_t& j) {
    i = l;
    j = r;
    std::ptrdiff_t p = (l + r) / 2; // follows the pivot entry when it moves
    do {
        while (keys[i].Date < keys[p].Date)
            ++i;
        while (keys[j].Date > keys[p].Date)
            --j;
        if (i <= j) {
            std::swap(keys[i], keys[j]);
            if (p == i)
                p = j;
            else if (p == j)
                p = i;
            ++i;
            --j;
        }
    } while (i <= j);
}

// The fixed partition-exchange procedure, step for step, with an explicit stack of ranges. The ranges a
// partition leaves are disjoint, so the order in which they are taken up, and by which thread, does not
// change the result; each thread keeps the smaller range and hands the larger one to the others.
void ProcedureSort(std::vector<TSortKey>& keys, TWorkers& workers, bool sortRangesWithoutShared) {
    using TRange = std::pair<std::ptrdiff_t, std::ptrdiff_t>;
    // Ranges below this size are finished by the thread that has them.
    constexpr std::ptrdiff_t shared = 8192;
    std::vector<TRange> pending{{0, static_cast<std::ptrdiff_t>(keys.size()) - 1}};
    std::mutex mutex;
    std::condition_variable changed;
    unsigned busy = 0;
    workers.Run(keys.size() < shared ? 1 : workers.Threads(), [&](std::size_t) {
        std::vector<TRange> mine;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !pending.empty() || busy == 0; });
                if (pending.empty())
                    return;
                mine.push_back(pending.back());
                pending.pop_back();
                ++busy;
            }
            while (!mine.empty()) {
                auto [l, r] = mine.back();
                mine.pop_back();
                while (l < r) {
                    if (sortRangesWithoutShared && std::count_if(keys.begin() + l, keys.begin() + r + 1,
                                                                 [](const TSortKey& key) { return key.Shared; }) <= 1) {
                        std::sort(keys.begin() + l, keys.begin() + r + 1,
                                  [](const TSortKey& a, const TSortKey& b) { return a.Date < b.Date; });
                        break;
                    }
                    std::ptrdiff_t i = 0, j = 0;
                    Partition(keys, l, r, i, j);
                    TRange larger{i, r}, smaller{l, j};
                    if (j - l >= r - i)
                        std::swap(larger, smaller);
                    if (larger.first < larger.second) {
                        if (larger.second - larger.first >= shared) {
                            {
                                std::lock_guard lock(mutex);
                                pending.push_back(larger);
                            }
                            changed.notify_one();
                        } else {
                            mine.push_back(larger);
                        }
                    }
                    std::tie(l, r) = smaller;
                }
            }
            {
                std::lock_guard lock(mutex);
                --busy;
            }
            changed.notify_all();
        }
    });
}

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
    const std::boyer_moore_searcher searcher(form.begin(), form.end());
    const auto searchEnd = page.begin() + static_cast<std::ptrdiff_t>(std::min(page.size(), to + form.size() - 1));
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
// or npos. The page is searched in parts on the workers' threads.
std::uint64_t FirstFootLine(const TPageIndex& index, std::string_view form, TWorkers& workers) {
    constexpr std::uint64_t none = std::string_view::npos;
    // A line holds no line end and no byte 26, so a form with one is held by none.
    if (form.find_first_of(std::string_view("\r\n\x1a", 3)) != std::string_view::npos)
        return none;
    std::uint64_t found = none;
    // A line with a lone CR is read without it, so the form may stand there only once the CR is gone.
    std::string scratch;
    for (const TMarkedLine& mark : index.Marks)
        if (mark.LoneCr && !mark.Dated && mark.Line > 0 &&
            LineText(index.Bytes, mark, scratch).find(form) != std::string_view::npos) {
            found = mark.Start;
            break;
        }
    const std::uint64_t begin = index.FirstLineEnd, end = std::min<std::uint64_t>(found, index.Bytes.size());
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

// Marks the keys whose date another key has too, and returns how many they are.
std::size_t MarkSharedDates(std::vector<TSortKey>& keys) {
    std::size_t shared = 0;
    constexpr TDateValue firstDay = -693593, lastDay = 2958465; // 1 January 1 to 31 December 9999
    const bool allDays = std::all_of(keys.begin(), keys.end(), [](const TSortKey& key) {
        return key.Date >= firstDay && key.Date <= lastDay && std::floor(key.Date) == key.Date;
    });
    if (keys.size() < 4096 || !allDays) {
        std::vector<TDateValue> dates(keys.size());
        std::transform(keys.begin(), keys.end(), dates.begin(), [](const TSortKey& key) { return key.Date; });
        std::sort(dates.begin(), dates.end());
        for (TSortKey& key : keys) {
            const auto [from, to] = std::equal_range(dates.begin(), dates.end(), key.Date);
            key.Shared = to - from > 1;
            shared += key.Shared ? 1 : 0;
        }
        return shared;
    }
    // For many keys, one bit a day, for once and for more than once, tells at less cost.
    const std::size_t words = static_cast<std::size_t>(lastDay - firstDay) / 64 + 1;
    std::vector<std::uint64_t> once(words, 0), again(words, 0);
    auto dayOf = [](const TSortKey& key) { return static_cast<std::size_t>(key.Date - firstDay); };
    for (const TSortKey& key : keys) {
        const std::size_t day = dayOf(key);
        const std::uint64_t bit = std::uint64_t{1} << (day % 64);
        again[day / 64] |= once[day / 64] & bit;
        once[day / 64] |= bit;
    }
    for (TSortKey& key : keys) {
        const std::size_t day = dayOf(key);
        key.Shared = (again[day / 64] >> (day % 64)) & 1;
        shared += key.Shared ? 1 : 0;
    }
    return shared;
}

} // namespace

void SortByDate(std::vector<TEntryObj>& items, TWorkers& workers) {
    if (items.size() < 2)
        return;
    std::vector<TSortKey> keys(items.size());
    for (std::size_t k = 0; k < items.size(); ++k)
        keys[k] = {items[k].Date, static_cast<std::uint32_t>(k), false};
    // Where no two dates are equal, only the dates decide, and the procedure's result is their one order.
    const std::size_t shared = MarkSharedDates(keys);
    if (shared == 0)
        std::sort(keys.begin(), keys.end(), [](const TSortKey& a, const TSortKey& b) { return a.Date < b.Date; });
    else
        // With few shared dates, a range that holds at most one of them is sorted at once (its order is its
        // dates' then, too); looking costs a pass over each range, worth it only then.
        ProcedureSort(keys, workers, shared * 16 <= keys.size());
    // The records follow their keys in place, one cycle of the permutation at a time.
    std::vector<bool> placed(items.size(), false);
    for (std::size_t start = 0; start < items.size(); ++start) {
        if (placed[start])
            continue;
        TEntryObj held = items[start];
        std::size_t at = start;
        for (;;) {
            placed[at] = true;
            const std::size_t from = keys[at].Index;
            if (from == start) {
                items[at] = held;
                break;
            }
            items[at] = items[from];
            at = from;
        }
    }
}

void SortByDate(std::vector<TEntryObj>& items) {
    TWorkers none(0);
    SortByDate(items, none);
}

TSections FindSections(const TPageIndex& index, const TStopper& stopper, TWorkers& workers) {
    TSections found;
    std::vector<TEntryObj>& sections = found.Records;
    if (index.Lines == 0)
        return found;
    std::uint64_t footStart = std::string_view::npos;
    for (const std::string& form : stopper.Forms())
        footStart = std::min(footStart, FirstFootLine(index, form, workers));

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

TSortedPage SortPage(std::string_view bytes, std::string_view inputName, const TStopper& stopper, const TLogSink& log,
                     const TConvertOptions& options, TWorkers& workers, textscan::TKernel kernel) {
    TSortedPage page;
    page.Index = ScanPage(bytes, workers, kernel);
    TSections found = FindSections(page.Index, stopper, workers);
    if (found.Records.empty())
        throw EStringListError("List index out of bounds (-1)");
    std::vector<TEntryObj>& sections = page.Sections;
    sections = std::move(found.Records);
    page.Index.Marks = {}; // the records hold all that is needed of them now
    const std::int64_t headLine = found.HeadLine, footLine = found.FootLine;

    SortByDate(sections, workers);
    if (options.NewestFirst) {
        // The head first and the foot last; between them the sections in the reverse of the date order.
        auto isEnd = [&](const TEntryObj& e) { return e.FirstLine == headLine || e.FirstLine == footLine; };
        std::vector<TEntryObj> ordered;
        ordered.reserve(sections.size());
        std::copy_if(sections.begin(), sections.end(), std::back_inserter(ordered),
                     [&](const TEntryObj& e) { return e.FirstLine == headLine; });
        std::copy_if(sections.rbegin(), sections.rend(), std::back_inserter(ordered),
                     [&](const TEntryObj& e) { return !isEnd(e); });
        std::copy_if(sections.begin(), sections.end(), std::back_inserter(ordered),
                     [&](const TEntryObj& e) { return e.FirstLine == footLine; });
        sections = std::move(ordered);
    }

    if (log) {
        log("Converting file " + std::string(inputName));
        for (const TEntryObj& section : sections)
            log(LogLine(DateKey(section.Date, options.DateSeparator), section.FirstLine,
                        section.FirstLine + section.LineCount - 1));
        log("");
    }
    return page;
}

std::vector<TByteRange> OutputRanges(const TSortedPage& page) {
    std::vector<TByteRange> ranges;
    ranges.reserve(page.Sections.size());
    for (const TEntryObj& section : page.Sections)
        ranges.push_back({section.Begin, section.End});
    return ranges;
}

} // namespace datesort
