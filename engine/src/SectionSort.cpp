// The order of a page's sections by date: which dates are shared, the procedure's partitions on several
// threads, and the tree sort that finishes a range cut unevenly too often.
#include "SectionSort.h"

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

} // namespace datesort
