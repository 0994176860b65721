// The sorting pass: the section records of a scanned page (head, dated sections, foot), their order by
// date by the fixed procedure, and the log of what goes where.
#include "SortPass.h"

#include "Portable.h"
#include "datesort/Errors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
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

// Which dates more than one section has. For many sections of real days, a bit a day for once and one for
// more than once tell at little cost; otherwise the repeated dates are listed.
class TSharedDates {
public:
    explicit TSharedDates(const std::vector<TEntryObj>& items) {
        const bool allDays = std::all_of(items.begin(), items.end(), [](const TEntryObj& item) {
            return item.Date >= FirstDay && item.Date <= LastDay && std::floor(item.Date) == item.Date;
        });
        if (items.size() >= 4096 && allDays) {
            const std::size_t words = static_cast<std::size_t>(LastDay - FirstDay) / 64 + 1;
            std::vector<std::uint64_t> once(words, 0);
            again_.assign(words, 0);
            for (const TEntryObj& item : items) {
                const std::size_t day = DayOf(item.Date);
                const std::uint64_t bit = std::uint64_t{1} << (day % 64);
                again_[day / 64] |= once[day / 64] & bit;
                once[day / 64] |= bit;
            }
        } else {
            std::vector<TDateValue> dates(items.size());
            std::transform(items.begin(), items.end(), dates.begin(), [](const TEntryObj& item) { return item.Date; });
            std::sort(dates.begin(), dates.end());
            for (std::size_t k = 1; k < dates.size(); ++k)
                if (dates[k] == dates[k - 1] && (repeated_.empty() || repeated_.back() != dates[k]))
                    repeated_.push_back(dates[k]);
        }
        for (const TEntryObj& item : items)
            count_ += (*this)(item.Date) ? 1 : 0;
    }

    // Returns whether another section has this date too.
    bool operator()(TDateValue date) const {
        if (!again_.empty()) {
            const std::size_t day = DayOf(date);
            return (again_[day / 64] >> (day % 64)) & 1;
        }
        return std::binary_search(repeated_.begin(), repeated_.end(), date);
    }

    // Returns how many sections share their date with another.
    std::size_t Count() const noexcept { return count_; }

private:
    static constexpr TDateValue FirstDay = -693593, LastDay = 2958465; // 1 January 1 to 31 December 9999
    static std::size_t DayOf(TDateValue date) { return static_cast<std::size_t>(date - FirstDay); }

    std::vector<std::uint64_t> again_;
    std::vector<TDateValue> repeated_;
    std::size_t count_ = 0;
};

// A function object rather than a function, so that the sort's comparisons are inlined.
constexpr auto EarlierDate = [](const TEntryObj& a, const TEntryObj& b) { return a.Date < b.Date; };

// The least and the greatest date of each stretch of a range of records, in a tree, for the procedure's
// scans to jump to where they stop. On a range that its partitions cut unevenly (each takes off a few
// records), scanning costs the square of the range's size; the jumps cost the logarithm of it a swap.
class TDateTree {
public:
    TDateTree(const std::vector<TEntryObj>& items, std::ptrdiff_t l, std::ptrdiff_t r) : first_(l) {
        while (leaves_ < static_cast<std::size_t>(r - l + 1))
            leaves_ *= 2;
        least_.assign(2 * leaves_, std::numeric_limits<TDateValue>::infinity());
        greatest_.assign(2 * leaves_, -std::numeric_limits<TDateValue>::infinity());
        for (std::ptrdiff_t k = l; k <= r; ++k)
            least_[Leaf(k)] = greatest_[Leaf(k)] = items[static_cast<std::size_t>(k)].Date;
        for (std::size_t node = leaves_ - 1; node > 0; --node)
            Update(node);
    }

    void Set(std::ptrdiff_t at, TDateValue date) {
        std::size_t node = Leaf(at);
        least_[node] = greatest_[node] = date;
        for (node /= 2; node > 0; node /= 2)
            Update(node);
    }

    // Returns the first place from at on whose date is not below date (the scan from the left stops there).
    std::ptrdiff_t FirstNotBelow(std::ptrdiff_t at, TDateValue date) const {
        return Find(
            at, [&](std::size_t node) { return greatest_[node] >= date; }, true);
    }
    // Returns the last place up to at whose date is not above date (the scan from the right stops there).
    std::ptrdiff_t LastNotAbove(std::ptrdiff_t at, TDateValue date) const {
        return Find(
            at, [&](std::size_t node) { return least_[node] <= date; }, false);
    }

private:
    std::size_t Leaf(std::ptrdiff_t at) const { return leaves_ + static_cast<std::size_t>(at - first_); }
    void Update(std::size_t node) {
        least_[node] = std::min(least_[2 * node], least_[2 * node + 1]);
        greatest_[node] = std::max(greatest_[2 * node], greatest_[2 * node + 1]);
    }

    // Climbs from the leaf of at until a stretch beyond it (on the side of the scan) holds a match, then
    // goes down to the match nearest to at. The caller knows that there is one in the range.
    template <class TMatches> std::ptrdiff_t Find(std::ptrdiff_t at, TMatches matches, bool rightwards) const {
        std::size_t node = Leaf(at);
        if (!matches(node)) {
            for (;;) {
                const bool fromOtherSide = rightwards ? node % 2 == 0 : node % 2 == 1;
                if (fromOtherSide && matches(rightwards ? node + 1 : node - 1)) {
                    node = rightwards ? node + 1 : node - 1;
                    break;
                }
                node /= 2;
            }
            while (node < leaves_) {
                const std::size_t nearer = rightwards ? 2 * node : 2 * node + 1;
                node = matches(nearer) ? nearer : (rightwards ? nearer + 1 : nearer - 1);
            }
        }
        return first_ + static_cast<std::ptrdiff_t>(node - leaves_);
    }

    std::ptrdiff_t first_;
    std::size_t leaves_ = 1;
    std::vector<TDateValue> least_, greatest_;
};

// Partitions items[l..r] by the fixed procedure's steps and sets the two ranges it leaves: l..j and i..r.
// Given a tree of the range's dates, the scans jump to where they stop, and the tree follows the swaps.
void Partition(std::vector<TEntryObj>& items, std::ptrdiff_t l, std::ptrdiff_t r, std::ptrdiff_t& i, std::ptrdiff_t& j,
               TDateTree* tree = nullptr) {
    i = l;
    j = r;
    std::ptrdiff_t p = (l + r) / 2; // follows the pivot entry when it moves
    do {
        const TDateValue pivot = items[p].Date;
        if (tree != nullptr) {
            i = tree->FirstNotBelow(i, pivot);
            j = tree->LastNotAbove(j, pivot);
        } else {
            while (items[i].Date < pivot)
                ++i;
            while (items[j].Date > pivot)
                --j;
        }
        if (i <= j) {
            std::swap(items[i], items[j]);
            if (tree != nullptr) {
                tree->Set(i, items[i].Date);
                tree->Set(j, items[j].Date);
            }
            if (p == i)
                p = j;
            else if (p == j)
                p = i;
            ++i;
            --j;
        }
    } while (i <= j);
}

// Sorts items[l..r] by the procedure with the scans' stops found in a tree of the dates. Small ranges are
// partitioned by plain scans: the tree is not kept for them, as no later scan looks past a range's ends.
void TreeProcedureSort(std::vector<TEntryObj>& items, std::ptrdiff_t l, std::ptrdiff_t r) {
    constexpr std::ptrdiff_t scanned = 128;
    TDateTree tree(items, l, r);
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> ranges{{l, r}};
    while (!ranges.empty()) {
        auto [from, to] = ranges.back();
        ranges.pop_back();
        std::ptrdiff_t i = 0, j = 0;
        Partition(items, from, to, i, j, to - from < scanned ? nullptr : &tree);
        if (from < j)
            ranges.emplace_back(from, j);
        if (i < to)
            ranges.emplace_back(i, to);
    }
}

// The fixed partition-exchange procedure, step for step, with an explicit stack of ranges. The ranges a
// partition leaves are disjoint, so the order in which they are taken up, and by which thread, does not
// change the result; each thread keeps the smaller range and hands the larger one to the others. With
// shared given, a range that holds at most one section of a shared date is sorted at once: its dates
// alone decide its order then. A range cut unevenly too many times in a row is finished with the tree.
void ProcedureSort(std::vector<TEntryObj>& items, TWorkers& workers, const TSharedDates* shared) {
    struct TRange {
        std::ptrdiff_t L, R;
        unsigned Depth; // partitions that led to it
    };
    // Ranges below this size are finished by the thread that has them.
    constexpr std::ptrdiff_t handedOn = 8192;
    // Even cuts reach a range of one in log2(n) partitions; many more mean uneven ones.
    const unsigned deepest = 2 * static_cast<unsigned>(std::bit_width(items.size())) + 16;
    std::vector<TRange> pending{{0, static_cast<std::ptrdiff_t>(items.size()) - 1, 0}};
    std::mutex mutex;
    std::condition_variable changed;
    unsigned busy = 0;
    // The look stops at the second shared date: from there the procedure decides.
    auto decidedByDates = [&](std::ptrdiff_t l, std::ptrdiff_t r) {
        if (shared == nullptr)
            return false;
        auto isShared = [&](const TEntryObj& item) { return (*shared)(item.Date); };
        const auto end = items.begin() + r + 1;
        const auto first = std::find_if(items.begin() + l, end, isShared);
        return first == end || std::find_if(first + 1, end, isShared) == end;
    };
    workers.Run(items.size() < handedOn ? 1 : workers.Threads(), [&](std::size_t) {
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
                auto [l, r, depth] = mine.back();
                mine.pop_back();
                for (; l < r; ++depth) {
                    if (decidedByDates(l, r)) {
                        std::sort(items.begin() + l, items.begin() + r + 1, EarlierDate);
                        break;
                    }
                    if (depth > deepest) {
                        TreeProcedureSort(items, l, r);
                        break;
                    }
                    std::ptrdiff_t i = 0, j = 0;
                    Partition(items, l, r, i, j);
                    TRange larger{i, r, depth + 1}, smaller{l, j, depth + 1};
                    if (j - l >= r - i)
                        std::swap(larger, smaller);
                    if (larger.L < larger.R) {
                        if (larger.R - larger.L >= handedOn) {
                            {
                                std::lock_guard lock(mutex);
                                pending.push_back(larger);
                            }
                            changed.notify_one();
                        } else {
                            mine.push_back(larger);
                        }
                    }
                    l = smaller.L;
                    r = smaller.R;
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

void SortByDate(std::vector<TEntryObj>& items, TWorkers& workers) {
    if (items.size() < 2)
        return;
    // The records are sorted themselves: the partitions read them in order, where a sort of keys would have
    // to gather the records afterwards, one random read each.
    const TSharedDates shared(items);
    if (shared.Count() == 0)
        // Where no two dates are equal, only the dates decide, and the procedure's result is their one order.
        std::sort(items.begin(), items.end(), EarlierDate);
    else
        // With few shared dates, a range that holds at most one of them is sorted at once; looking costs a
        // pass over each range, worth it only then.
        ProcedureSort(items, workers, shared.Count() * 16 <= items.size() ? &shared : nullptr);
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
