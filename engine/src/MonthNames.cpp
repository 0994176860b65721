// The lookups of a line's month names: a window kernel's names mask over the line, confirmed with the tables.
#include "MonthNames.h"

#include "TextScan.h"

namespace datesort {
namespace {

using months::Fold;
using months::TrigramAt;
using months::Trigrams;

constexpr std::size_t npos = std::string_view::npos;

// Calls take(position) for each place from "from" on where a month name may start, in order, while it
// returns true. Returns false when take stopped the walk.
template <class TTake> bool EachCandidate(std::string_view line, std::size_t from, TTake&& take) {
    static const auto names64 = textscan::NamesScanner(textscan::BestKernel());
    std::size_t i = from;
    for (; i + textscan::WindowReach <= line.size(); i += 64)
        for (std::uint64_t names = names64(line.data() + i); names != 0; names &= names - 1)
            if (!take(i + static_cast<std::size_t>(__builtin_ctzll(names))))
                return false;
    // The line's last bytes, too few for a window: most lines are short, and a padded copy for the kernel
    // would cost more than looking at them one by one.
    const auto* s = reinterpret_cast<const unsigned char*>(line.data());
    for (; i + months::PrefixLength <= line.size(); ++i)
        if (TrigramAt(s + i) && !take(i))
            return false;
    return true;
}

} // namespace

int MonthAt(std::string_view text, std::size_t i, unsigned skipped) noexcept {
    if (text.size() < i + months::PrefixLength)
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + i;
    const unsigned months = Trigrams.Months[0][s[0]] & Trigrams.Months[1][s[1]] & Trigrams.Months[2][s[2]] & ~skipped;
    if (months == 0)
        return 0;
    // No two names share their first three letters, so at most one month is left.
    const int month = __builtin_ctz(months) + 1;
    const std::string_view name = MonthNames[month - 1];
    if (text.size() - i < name.size())
        return 0;
    for (std::size_t k = months::PrefixLength; k < name.size(); ++k)
        if (Fold(s[k]) != Fold(static_cast<unsigned char>(name[k])))
            return 0;
    return month;
}

std::size_t NextNameOf(std::string_view line, std::size_t from, int month) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(line.data());
    const std::string_view name = MonthNames[static_cast<std::size_t>(month - 1)];
    const unsigned bit = 1u << (month - 1);
    // Only this month's letters are compared: the tables' bit of the month, then the name's other letters.
    auto isName = [&](std::size_t at) {
        if (line.size() - at < name.size() ||
            (Trigrams.Months[0][s[at]] & Trigrams.Months[1][s[at + 1]] & Trigrams.Months[2][s[at + 2]] & bit) == 0)
            return false;
        for (std::size_t k = months::PrefixLength; k < name.size(); ++k)
            if (Fold(s[at + k]) != Fold(static_cast<unsigned char>(name[k])))
                return false;
        return true;
    };
    std::size_t found = npos;
    EachCandidate(line, from, [&](std::size_t at) {
        if (!isName(at))
            return true;
        found = at;
        return false;
    });
    return found;
}

bool FirstMonthNames(std::string_view line, TMonthPlaces& first) noexcept {
    first.Clear();
    // Walks the names in line order; each month keeps its first, and the walk ends once all twelve have one.
    EachCandidate(line, 0, [&](std::size_t at) {
        first.Take(MonthAt(line, at, first.Taken), at);
        return !first.Full();
    });
    return first.Found > 0;
}

} // namespace datesort
