// The order of a page's sections by date: which dates are shared, quicksort's Hoare partitions (the fixed
// procedure) on several threads (their swaps made by blocks), the partition scans over a min/max tree of
// the dates that finish a range cut unevenly too often, an LSD radix sort where no two dates are equal, and
// the procedure's order in closed form where all are one date but perhaps the first and the last.
#include "SectionSort.h"

#include "Memory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

namespace datesort {
namespace {

// A function object rather than a function, so that the sort's comparisons are inlined. Where the days
// differ, the keys' order is theirs.
constexpr auto EarlierKey = [](TSectionKey a, TSectionKey b) { return a.Bits < b.Bits; };

// Returns how many stretches n keys are shared out in, so that each thread's stretch pays for its start.
std::size_t PartsFor(std::size_t n, const TWorkers& workers) {
    return std::clamp<std::size_t>(n >> 16, 1, workers.Threads());
}

// The least and the greatest day of a list of keys; none when First is above Last.
struct TDaySpan {
    std::uint32_t First = std::numeric_limits<std::uint32_t>::max(), Last = 0;

    void Widen(std::uint32_t day) noexcept {
        First = std::min(First, day);
        Last = std::max(Last, day);
    }
};

// Returns the least and the greatest day of items (at least one), each stretch looked at on a thread.
TDaySpan DaysOf(std::span<const TSectionKey> items, TWorkers& workers) {
    const std::size_t n = items.size();
    const std::size_t parts = PartsFor(n, workers);
    std::vector<TDaySpan> spans(parts);
    workers.Run(parts, [&](std::size_t p) {
        const auto [from, to] = StretchOf(n, parts, p);
        const auto [least, greatest] = std::minmax_element(items.begin() + from, items.begin() + to, EarlierKey);
        spans[p] = {least->Day(), greatest->Day()};
    });
    TDaySpan days;
    for (const TDaySpan& span : spans) {
        days.Widen(span.First);
        days.Widen(span.Last);
    }
    return days;
}

// Returns the least and the greatest day of the dated sections among items, none when there are none: the
// head's and the foot's days lie far below and above every date, and are never shared. Each stretch is
// looked at on a thread, without branches.
TDaySpan DatedDaysOf(std::span<const TSectionKey> items, TWorkers& workers) {
    const std::size_t n = items.size();
    const std::size_t parts = PartsFor(n, workers);
    std::vector<TDaySpan> spans(parts);
    workers.Run(parts, [&](std::size_t p) {
        const auto [from, to] = StretchOf(n, parts, p);
        std::uint32_t least = std::numeric_limits<std::uint32_t>::max(), greatest = 0;
        for (std::size_t k = from; k < to; ++k) {
            const std::uint32_t day = items[k].Day();
            const bool dated = day != TSectionKey::HeadDay && day != TSectionKey::FootDay;
            least = std::min(least, dated ? day : std::numeric_limits<std::uint32_t>::max());
            greatest = std::max(greatest, dated ? day : 0);
        }
        spans[p] = {least, greatest};
    });
    TDaySpan days;
    for (const TDaySpan& span : spans)
        if (span.First <= span.Last) {
            days.Widen(span.First);
            days.Widen(span.Last);
        }
    return days;
}

// Which days more than one section has. Where the sections' days lie close enough, a bit a day for once
// and one for more than once tell at little cost, on the workers' threads where the bits are few: each
// marks its own stretch of the sections, and a day is shared where one stretch has it twice or two stretches
// have it. Otherwise the repeated days are listed.
class TSharedDates {
public:
    // days: the span of the dated sections' days; keys outside it (the head, the foot) share no day.
    TSharedDates(std::span<const TSectionKey> items, TDaySpan days, TWorkers& workers)
        : first_(days.First), last_(days.Last) {
        if (first_ > last_)
            return;
        const std::size_t words = (last_ - first_) / 64 + 1;
        const std::size_t n = items.size();
        if (words <= n) {
            // Each stretch's bits take room at most a sixteenth of the keys'.
            const std::size_t parts = std::clamp<std::size_t>(n / (16 * words), 1, workers.Threads());
            std::vector<std::vector<std::uint64_t>> once(parts), again(parts);
            workers.Run(parts, [&](std::size_t p) {
                once[p].assign(words, 0);
                again[p].assign(words, 0);
                const auto [from, to] = StretchOf(n, parts, p);
                for (std::size_t k = from; k < to; ++k) {
                    if (!Spans(items[k].Day()))
                        continue;
                    const std::size_t day = items[k].Day() - first_;
                    const std::uint64_t bit = std::uint64_t{1} << (day % 64);
                    again[p][day / 64] |= once[p][day / 64] & bit;
                    once[p][day / 64] |= bit;
                }
            });
            again_ = std::move(again[0]);
            for (std::size_t p = 1; p < parts; ++p)
                for (std::size_t w = 0; w < words; ++w) {
                    again_[w] |= again[p][w] | (once[0][w] & once[p][w]);
                    once[0][w] |= once[p][w];
                }
        } else {
            std::vector<std::uint32_t> sorted;
            sorted.reserve(n);
            for (const TSectionKey item : items)
                if (Spans(item.Day()))
                    sorted.push_back(item.Day());
            std::sort(sorted.begin(), sorted.end());
            for (std::size_t k = 1; k < sorted.size(); ++k)
                if (sorted[k] == sorted[k - 1] && (repeated_.empty() || repeated_.back() != sorted[k]))
                    repeated_.push_back(sorted[k]);
        }
        const std::size_t parts = PartsFor(n, workers);
        std::vector<std::size_t> counts(parts, 0);
        workers.Run(parts, [&](std::size_t p) {
            const auto [from, to] = StretchOf(n, parts, p);
            for (std::size_t k = from; k < to; ++k)
                counts[p] += (*this)(items[k].Day()) ? 1 : 0;
        });
        for (const std::size_t count : counts)
            count_ += count;
    }

    // Returns whether more than one section has this day.
    bool operator()(std::uint32_t day) const {
        if (!Spans(day))
            return false;
        if (!again_.empty()) {
            const std::size_t at = day - first_;
            return (again_[at / 64] >> (at % 64)) & 1;
        }
        return std::binary_search(repeated_.begin(), repeated_.end(), day);
    }

    // Returns how many sections share their day with another.
    std::size_t Count() const noexcept { return count_; }

private:
    bool Spans(std::uint32_t day) const noexcept { return day >= first_ && day <= last_; }

    std::uint32_t first_ = 0, last_ = 0; // the least and the greatest dated day
    std::vector<std::uint64_t> again_;
    std::vector<std::uint32_t> repeated_;
    std::size_t count_ = 0;
};

// The least and the greatest date of each stretch of a range of records, in a min/max tree, for the Hoare
// partition's scans to jump to where they stop. On a range that its partitions cut unevenly (each takes off a few
// records), scanning costs the square of the range's size; the jumps cost the logarithm of it a swap.
class TDateTree {
public:
    TDateTree(std::span<const TSectionKey> items, std::ptrdiff_t l, std::ptrdiff_t r) : first_(l) {
        while (leaves_ < static_cast<std::size_t>(r - l + 1))
            leaves_ *= 2;
        // Stretches past the range match no scan.
        least_.assign(2 * leaves_, std::numeric_limits<TDay>::max());
        greatest_.assign(2 * leaves_, -1);
        for (std::ptrdiff_t k = l; k <= r; ++k)
            least_[Leaf(k)] = greatest_[Leaf(k)] = static_cast<TDay>(items[static_cast<std::size_t>(k)].Day());
        for (std::size_t node = leaves_ - 1; node > 0; --node)
            Update(node);
    }

    void Set(std::ptrdiff_t at, std::uint32_t day) {
        std::size_t node = Leaf(at);
        least_[node] = greatest_[node] = static_cast<TDay>(day);
        for (node /= 2; node > 0; node /= 2)
            Update(node);
    }

    // Returns the first place from at on whose date is not below date (the scan from the left stops there).
    std::ptrdiff_t FirstNotBelow(std::ptrdiff_t at, std::uint32_t day) const {
        return Find(
            at, [&](std::size_t node) { return greatest_[node] >= static_cast<TDay>(day); }, true);
    }
    // Returns the last place up to at whose date is not above date (the scan from the right stops there).
    std::ptrdiff_t LastNotAbove(std::ptrdiff_t at, std::uint32_t day) const {
        return Find(
            at, [&](std::size_t node) { return least_[node] <= static_cast<TDay>(day); }, false);
    }

private:
    using TDay = std::int32_t;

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
    std::vector<TDay> least_, greatest_;
};

// Swaps the entries of items[l..r] that the fixed procedure's partition about day swaps while the entries
// its two scans stop at lie at least two blocks apart, block by block: a block's stops are listed before
// any is swapped, without a branch on each entry, and the k-th stop from the left is swapped with the k-th
// from the right, as the scans would pair them. Returns where the scans go on after the last such swap (l
// and r when none was made); from there the procedure's own steps give the rest.
std::pair<std::ptrdiff_t, std::ptrdiff_t> SwapByBlocks(std::span<TSectionKey> items, std::ptrdiff_t l, std::ptrdiff_t r,
                                                       std::uint32_t day) {
    constexpr std::ptrdiff_t block = 64;
    // The left scan stops at an entry not below the day, the right one at an entry not above it.
    const std::uint64_t below = TSectionKey::DayStart(day), above = TSectionKey::DayStart(day + 1);
    TSectionKey* const keys = items.data();
    std::array<std::uint8_t, block> leftStops{}, rightStops{};
    std::ptrdiff_t leftCount = 0, leftTaken = 0, rightCount = 0, rightTaken = 0;
    std::ptrdiff_t left = l, right = r; // the first entry of the left block, the last of the right one
    std::ptrdiff_t next = l, last = r;  // where the scans go on
    while (right - left + 1 >= 2 * block) {
        if (leftTaken == leftCount) {
            leftCount = leftTaken = 0;
            for (std::ptrdiff_t k = 0; k < block; ++k) {
                leftStops[leftCount] = static_cast<std::uint8_t>(k);
                leftCount += keys[left + k].Bits >= below ? 1 : 0;
            }
        }
        if (rightTaken == rightCount) {
            rightCount = rightTaken = 0;
            for (std::ptrdiff_t k = 0; k < block; ++k) {
                rightStops[rightCount] = static_cast<std::uint8_t>(k);
                rightCount += keys[right - k].Bits < above ? 1 : 0;
            }
        }
        const std::ptrdiff_t pairs = std::min(leftCount - leftTaken, rightCount - rightTaken);
        for (std::ptrdiff_t k = 0; k < pairs; ++k)
            std::swap(keys[left + leftStops[leftTaken + k]], keys[right - rightStops[rightTaken + k]]);
        if (pairs > 0) {
            next = left + leftStops[leftTaken + pairs - 1] + 1;
            last = right - rightStops[rightTaken + pairs - 1] - 1;
        }
        // Blocks of stops only (a range of one date): the scans stop at every entry there, so they pay
        // no branches to miss, and listing the stops first would only slow them.
        if (pairs == block)
            break;
        leftTaken += pairs;
        rightTaken += pairs;
        if (leftTaken == leftCount)
            left += block;
        if (rightTaken == rightCount)
            right -= block;
    }
    return {next, last};
}

// Partitions items[l..r] by the fixed procedure's steps and sets the two ranges it leaves: l..j and i..r.
// The pivot entry moves with the swaps, but its day, which the scans compare with, stays. Given a tree of
// the range's dates, the scans jump to where they stop, and the tree follows the swaps; without one, the
// swaps of a long range are made by blocks first.
void Partition(std::span<TSectionKey> items, std::ptrdiff_t l, std::ptrdiff_t r, std::ptrdiff_t& i, std::ptrdiff_t& j,
               TDateTree* tree = nullptr) {
    const std::uint32_t pivot = items[(l + r) / 2].Day();
    i = l;
    j = r;
    if (tree == nullptr)
        std::tie(i, j) = SwapByBlocks(items, l, r, pivot);
    // A key's day is below the pivot's exactly when the key is below the day's first key.
    const std::uint64_t below = TSectionKey::DayStart(pivot), above = TSectionKey::DayStart(pivot + 1);
    while (i <= j) {
        if (tree != nullptr) {
            i = tree->FirstNotBelow(i, pivot);
            j = tree->LastNotAbove(j, pivot);
        } else {
            while (items[i].Bits < below)
                ++i;
            while (items[j].Bits >= above)
                --j;
        }
        if (i <= j) {
            std::swap(items[i], items[j]);
            if (tree != nullptr) {
                tree->Set(i, items[i].Day());
                tree->Set(j, items[j].Day());
            }
            ++i;
            --j;
        }
    }
}

// Sorts items[l..r] by the procedure with the scans' stops found in a tree of the dates. Small ranges are
// partitioned by plain scans: the tree is not kept for them, as no later scan looks past a range's ends.
void TreeProcedureSort(std::span<TSectionKey> items, std::ptrdiff_t l, std::ptrdiff_t r) {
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

// Quicksort with Hoare's partition and the fixed pivot (the fixed procedure), step for step, with an
// explicit stack of ranges. The ranges a
// partition leaves are disjoint, so the order in which they are taken up, and by which thread, does not
// change the result; each thread keeps the smaller range and hands the larger one to the others. With
// shared given, a range that holds at most one section of a shared date is sorted at once: its dates
// alone decide its order then. A range cut unevenly too many times in a row is finished with the tree.
void ProcedureSort(std::span<TSectionKey> items, TWorkers& workers, const TSharedDates* shared) {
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
        auto isShared = [&](TSectionKey item) { return (*shared)(item.Day()); };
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
                        std::sort(items.begin() + l, items.begin() + r + 1, EarlierKey);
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

// Sorts items whose days all differ, where any sort gives the one order, by their days: an LSD radix sort,
// a digit of 11 bits at a time from the lowest, each pass keeping the order of equal digits, on the
// workers' threads (each counts and moves its own stretch of the keys, after the stretches before it for
// each digit). Two passes sort any days whatever their order, the organ pipe among them, which costs a
// comparison sort the most; the second list takes memory that the page's marked lines gave back.
void DistinctSort(std::span<TSectionKey> items, TDaySpan days, TWorkers& workers) {
    constexpr unsigned digitBits = 11;
    constexpr std::size_t digits = std::size_t{1} << digitBits;
    static_assert(2 * digitBits >= 22, "two passes sort every day");
    const std::uint32_t first = days.First, span = days.Last - first;
    const std::size_t n = items.size();
    // The second list is left unset until the first pass fills it.
    const std::unique_ptr<TSectionKey[]> other = MakeUninitialised<TSectionKey>(n);
    const std::size_t parts = PartsFor(n, workers);
    std::vector<std::size_t> next(parts * digits); // part p's next place for digit d: next[p * digits + d]
    // Moves the keys of from into to by the digit at shift, keeping the order of equal digits.
    auto pass = [&](unsigned shift, const TSectionKey* from, TSectionKey* to) {
        auto digitOf = [&](TSectionKey key) { return ((key.Day() - first) >> shift) & (digits - 1); };
        workers.Run(parts, [&](std::size_t p) {
            std::size_t* mine = &next[p * digits];
            std::fill(mine, mine + digits, 0);
            const auto [begin, end] = StretchOf(n, parts, p);
            for (std::size_t k = begin; k < end; ++k)
                ++mine[digitOf(from[k])];
        });
        for (std::size_t d = 0, at = 0; d < digits; ++d)
            for (std::size_t p = 0; p < parts; ++p)
                at += std::exchange(next[p * digits + d], at);
        workers.Run(parts, [&](std::size_t p) {
            std::size_t* mine = &next[p * digits];
            const auto [begin, end] = StretchOf(n, parts, p);
            for (std::size_t k = begin; k < end; ++k)
                to[mine[digitOf(from[k])]++] = from[k];
        });
    };
    pass(0, items.data(), other.get());
    if ((span >> digitBits) != 0) {
        pass(digitBits, other.get(), items.data());
    } else {
        workers.Run(parts, [&](std::size_t p) {
            const auto [begin, end] = StretchOf(n, parts, p);
            std::copy(other.get() + begin, other.get() + end, items.begin() + static_cast<std::ptrdiff_t>(begin));
        });
    }
}

// Puts items, all of one day, in the procedure's order. Every scan stops at every entry there, so a
// partition swaps each pair the two scans meet: it reverses the range and leaves its two halves, of n / 2
// each, less the middle entry of an odd range, which stays. So the entry that ends at place p of n came from
// n - 1 - (the place in the half it came from) on the left, and half - 1 - (that place) on the right: a
// table of the places, built from a range of one up through the sizes of the halves, one table of n / 2 read
// for both halves. The map is its own inverse, so each pair is swapped once. Up to 2^32 items.
void OneDayOrder(std::span<TSectionKey> items) {
    const std::size_t n = items.size();
    std::vector<std::size_t> sizes;
    for (std::size_t size = n; size > 1; size /= 2)
        sizes.push_back(size);
    const std::unique_ptr<std::uint32_t[]> from = MakeUninitialised<std::uint32_t>(n);
    from[0] = 0;
    for (auto size = sizes.rbegin(); size != sizes.rend(); ++size) {
        // from[0, half) holds the table of half.
        const auto whole = static_cast<std::uint32_t>(*size), half = whole / 2;
        for (std::uint32_t p = 0; p < half; ++p)
            from[whole - half + p] = half - 1 - from[p];
        if (whole % 2 == 1)
            from[half] = half;
        for (std::uint32_t p = 0; p < half; ++p)
            from[p] = whole - 1 - from[p];
    }
    for (std::size_t p = 0; p < n; ++p)
        if (from[p] > p)
            std::swap(items[p], items[from[p]]);
}

// Reverses items, each pair swapped by the thread whose stretch holds the pair's first place.
void Reverse(std::span<TSectionKey> items, TWorkers& workers) {
    const std::size_t n = items.size(), pairs = n / 2, parts = PartsFor(pairs, workers);
    workers.Run(parts, [&](std::size_t part) {
        const auto [from, to] = StretchOf(pairs, parts, part);
        for (std::size_t p = from; p < to; ++p)
            std::swap(items[p], items[n - 1 - p]);
    });
}

// Puts items in the procedure's order where all but perhaps the first and the last are of one day, and
// the first is of an earlier day (first) or of that day, the last of a later day (last) or of that day.
// The procedure's pivot is then of that day in every range that it partitions (a range of the earlier
// entry and one other, whose pivot is the earlier entry, it leaves as it is, as the step below does too).
// A partition reverses the run of the day between the ends, which stay, and leaves a range of the earlier
// entry and half the run, and one of the other half and the later entry: two chains of ranges, each of half
// its forerunner's run, with a range of the day alone beside each link. Those are cut alike, the reversals
// shared out among the threads, until they are short enough for a table each; the ranges are disjoint, so
// all the reversals come first, then the tables, one range to a thread.
void OneDaySort(std::span<TSectionKey> items, bool first, bool last, TWorkers& workers) {
    struct TRange {
        std::size_t From, Size;
        bool First, Last; // it begins with the earlier entry, ends with the later one
    };
    // Ranges of the day alone up to this size take a table (a MiB); longer ones are cut first.
    constexpr std::size_t tabled = std::size_t{1} << 18;
    std::vector<TRange> ranges{{0, items.size(), first, last}}, oneDay;
    while (!ranges.empty()) {
        const TRange r = ranges.back();
        ranges.pop_back();
        if (r.Size <= 1)
            continue;
        if (!r.First && !r.Last && r.Size <= tabled) {
            oneDay.push_back(r);
            continue;
        }
        const std::size_t run = r.Size - r.First - r.Last, half = run / 2;
        Reverse(items.subspan(r.From + r.First, run), workers);
        ranges.push_back({r.From, r.First + half, r.First, false});
        ranges.push_back({r.From + r.Size - half - r.Last, half + r.Last, false, r.Last});
    }
    // The longest first, so that the threads end together.
    std::sort(oneDay.begin(), oneDay.end(), [](const TRange& a, const TRange& b) { return a.Size > b.Size; });
    workers.Run(oneDay.size(), [&](std::size_t k) { OneDayOrder(items.subspan(oneDay[k].From, oneDay[k].Size)); });
}

// Returns whether the days of items strictly fall (rise: up) from each to the next, each stretch looked at
// on a thread, which stops at its first step the other way.
bool Monotone(std::span<const TSectionKey> items, bool up, TWorkers& workers) {
    const std::size_t n = items.size();
    if (n < 2)
        return true;
    const std::size_t parts = PartsFor(n - 1, workers);
    std::vector<char> monotone(parts, 0);
    workers.Run(parts, [&](std::size_t p) {
        // Step k goes from item k to item k + 1.
        const auto [from, to] = StretchOf(n - 1, parts, p);
        std::size_t k = from;
        if (up)
            while (k < to && items[k].Day() < items[k + 1].Day())
                ++k;
        else
            while (k < to && items[k].Day() > items[k + 1].Day())
                ++k;
        monotone[p] = k == to;
    });
    return std::all_of(monotone.begin(), monotone.end(), [](char m) { return m != 0; });
}

} // namespace

void SortByDate(std::span<TSectionKey> items, TWorkers& workers) {
    if (items.size() < 2)
        return;
    // Where no two days are equal the order of the days is the one result; a page already in that order,
    // or in its reverse between the head and the foot, is left as it stands or reversed, with no sort.
    if (Monotone(items, true, workers))
        return;
    const std::size_t head = items.front().IsHead() ? 1 : 0, foot = items.back().IsFoot() ? 1 : 0;
    if (items.size() > head + foot) {
        const std::span<TSectionKey> dated = items.subspan(head, items.size() - head - foot);
        if (Monotone(dated, false, workers))
            return Reverse(dated, workers);
    }
    // The keys are sorted themselves: a word each, the partitions read them in order. Where all but the
    // first and the last are of one day (a page whose sections all have one date, its head and foot apart),
    // the procedure's order has a closed form.
    const std::size_t n = items.size();
    TDaySpan days = n > 2 ? DaysOf(items.subspan(1, n - 2), workers) : TDaySpan{items[0].Day(), items[0].Day()};
    const std::uint32_t firstDay = items.front().Day(), lastDay = items.back().Day();
    if (days.First == days.Last && firstDay <= days.First && lastDay >= days.Last) {
        const bool earlierFirst = firstDay < days.First;
        const bool laterLast = lastDay > days.Last;
        return OneDaySort(items, earlierFirst, laterLast, workers);
    }
    days.Widen(firstDay);
    days.Widen(lastDay);
    // Which dates are shared is looked at over the dated sections' days alone: with the head's and the
    // foot's, the span would be the whole calendar's.
    const TSharedDates shared(items, DatedDaysOf(items, workers), workers);
    if (shared.Count() == 0)
        // Where no two dates are equal, only the dates decide, and the procedure's result is their one order.
        DistinctSort(items, days, workers);
    else
        // With few shared dates, a range that holds at most one of them is sorted at once; looking costs a
        // pass over each range, worth it only then.
        ProcedureSort(items, workers, shared.Count() * 16 <= items.size() ? &shared : nullptr);
}

} // namespace datesort
