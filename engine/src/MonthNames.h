// The twelve month names and what is known of them, in one place: the names, the tables the scan's kernels
// (TextScan) and the lookups read, the assumptions those make (asserted, so that names which break a kernel
// fail to compile), where each month's first name stands in a line (TMonthPlaces), the lookups of a line's
// names, and the walk over them in calendar order that FindDate reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace datesort {

// The twelve month names in upper case; entry m - 1 is month m.
inline constexpr std::array<std::string_view, 12> MonthNames{"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                                             "MAY",       "JUNE",     "JULY",     "AUGUST",
                                                             "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};

// The tables made from the names, for the kernels and the lookups, and the checks of their assumptions.
namespace months {

using TNames = std::array<std::string_view, 12>;

// The kernels and the lookups look for a name by its first letters, this many: a window's kernel reads as many
// less one bytes past the window.
inline constexpr std::size_t PrefixLength = 3;

// Returns whether every name is upper-case letters A-Z, PrefixLength of them or more. The case fold below is
// exact for letters alone, and the scan takes a name it finds for a part of one line, which needs a name to
// hold no line end.
constexpr bool AreLongEnoughLetters(const TNames& names) {
    for (std::string_view name : names) {
        if (name.size() < PrefixLength)
            return false;
        for (char c : name)
            if (c < 'A' || c > 'Z')
                return false;
    }
    return true;
}

// Returns whether no two names share their first PrefixLength letters: MonthAt takes the one month whose
// letters stand at a place.
constexpr bool PrefixesDiffer(const TNames& names) {
    for (std::size_t a = 0; a < names.size(); ++a)
        for (std::size_t b = a + 1; b < names.size(); ++b)
            if (names[a].substr(0, PrefixLength) == names[b].substr(0, PrefixLength))
                return false;
    return true;
}

// Returns how many distinct first letters the names have: the nibble tables' entries are bytes, a bit for
// each first letter's group of months, so they take eight at most.
constexpr std::size_t FirstLetterCount(const TNames& names) {
    std::size_t count = 0;
    for (std::size_t m = 0; m < names.size(); ++m) {
        bool seen = false;
        for (std::size_t before = 0; before < m; ++before)
            seen = seen || names[before][0] == names[m][0];
        count += seen ? 0 : 1;
    }
    return count;
}
inline constexpr std::size_t NibbleGroups = 8;

// Setting bit 5 lowers a letter and turns no other byte into one, so it is an exact case fold for
// comparing with letters.
constexpr unsigned char Fold(unsigned char c) {
    return static_cast<unsigned char>(c | 0x20);
}

// For each byte value and each of a name's first three letters: the months whose name has that letter
// there, in either case (bit m - 1 for month m).
struct TTrigramTable {
    std::uint16_t Months[PrefixLength][256];
};

constexpr TTrigramTable MakeTrigramTable() {
    TTrigramTable t{};
    for (std::size_t m = 0; m < MonthNames.size(); ++m)
        for (std::size_t k = 0; k < PrefixLength; ++k) {
            const auto upper = static_cast<unsigned char>(MonthNames[m][k]);
            t.Months[k][upper] = static_cast<std::uint16_t>(t.Months[k][upper] | (1u << m));
            t.Months[k][Fold(upper)] = static_cast<std::uint16_t>(t.Months[k][Fold(upper)] | (1u << m));
        }
    return t;
}

inline constexpr TTrigramTable Trigrams = MakeTrigramTable();

static_assert(PrefixLength == 3, "the lookups read a place's three letters in the trigram table");

// Returns whether the three bytes at s are a month name's first three letters (any case).
inline bool TrigramAt(const unsigned char* s) noexcept {
    return (Trigrams.Months[0][s[0]] & Trigrams.Months[1][s[1]] & Trigrams.Months[2][s[2]]) != 0;
}

// Nibble tables for the names mask of the AVX2 kernel and of WebAssembly's. The months are put in eight
// groups by their first letter; for letter k of a name in group g, bit g is set at the entry of the letter's
// low nibble in Low[k] and of its high nibble in High[k]. A place is a candidate when some group has all
// three letters there.
struct TNibbleTables {
    alignas(16) unsigned char Low[PrefixLength][16];
    alignas(16) unsigned char High[PrefixLength][16];
};

constexpr TNibbleTables MakeNibbleTables() {
    TNibbleTables t{};
    char firstLetters[NibbleGroups] = {};
    std::size_t groups = 0;
    for (std::string_view name : MonthNames) {
        std::size_t g = 0;
        while (g < groups && firstLetters[g] != name[0])
            ++g;
        if (g == groups)
            firstLetters[groups++] = name[0];
        for (std::size_t k = 0; k < PrefixLength; ++k) {
            const unsigned char letter = Fold(static_cast<unsigned char>(name[k]));
            t.Low[k][letter & 15] = static_cast<unsigned char>(t.Low[k][letter & 15] | (1u << g));
            t.High[k][letter >> 4] = static_cast<unsigned char>(t.High[k][letter >> 4] | (1u << g));
        }
    }
    return t;
}

inline constexpr TNibbleTables NibbleTables = MakeNibbleTables();

// What the tables, the kernels and the lookups assume of the names.
static_assert(AreLongEnoughLetters(MonthNames), "a name is upper-case letters A-Z, at least PrefixLength of them");
static_assert(PrefixesDiffer(MonthNames), "MonthAt needs the names' first PrefixLength letters to differ");
static_assert(FirstLetterCount(MonthNames) <= NibbleGroups, "the nibble tables hold eight first letters at most");
static_assert(MonthNames.size() <= 16, "a month is a bit of the trigram table's 16 and of TMonthPlaces::Taken");

} // namespace months

// Where the first name of each month stands in a line, counted from the line's start.
struct TMonthPlaces {
    static constexpr std::uint64_t None = ~std::uint64_t{0};
    std::array<std::uint64_t, 12> First; // First[m - 1] for month m; None where it has no name
    int Found = 0;
    unsigned Taken = 0; // bit m - 1 for each month m that has its name

    TMonthPlaces() { First.fill(None); }
    // Takes a name of month (1-12) at place, unless the month has one already.
    void Take(int month, std::uint64_t place) noexcept {
        if (month != 0 && First[month - 1] == None) {
            First[month - 1] = place;
            ++Found;
            Taken |= 1u << (month - 1);
        }
    }
    // Returns whether every month has its name.
    bool Full() const noexcept { return Found == 12; }
    void Clear() noexcept {
        if (Found > 0)
            First.fill(None);
        Found = 0;
        Taken = 0;
    }
};

// Returns the month (1-12) whose whole name starts at position i of text (letters compared without
// case), else 0. The months whose bits (1 << (month - 1)) are in skipped count as no name: a walk that keeps
// each month's first name has them already, and their letters are not compared.
int MonthAt(std::string_view text, std::size_t i, unsigned skipped = 0) noexcept;

// Returns the position of the first place at or after from where the name of month (1-12) starts; npos
// when there is none.
std::size_t NextNameOf(std::string_view line, std::size_t from, int month) noexcept;

// Sets where the first name of each month stands in line. Returns whether the line holds any month name.
bool FirstMonthNames(std::string_view line, TMonthPlaces& first) noexcept;

// The walk over a line's month names in calendar order, as FindDate reads them: each month that has a name
// in the line, at its first name at or after the place the reader has come to (a name before that is gone
// with the words read, and the month's next name counts).
class TMonthWalk {
public:
    // first: where the first name of each month stands in line.
    TMonthWalk(std::string_view line, const TMonthPlaces& first) noexcept : line_(line), first_(first) {}

    // Moves to the next month, in calendar order, with a name at or after from. Returns false when none is left.
    bool Next(std::size_t from) noexcept {
        while (month_ < static_cast<int>(MonthNames.size())) {
            ++month_;
            const std::uint64_t place = first_.First[month_ - 1];
            if (place == TMonthPlaces::None)
                continue;
            place_ = place >= from ? static_cast<std::size_t>(place) : NextNameOf(line_, from, month_);
            if (place_ != std::string_view::npos)
                return true;
        }
        return false;
    }
    // The month (1-12) and where its name starts and ends in the line.
    int Month() const noexcept { return month_; }
    std::size_t Place() const noexcept { return place_; }
    std::size_t NameEnd() const noexcept { return place_ + MonthNames[month_ - 1].size(); }

private:
    std::string_view line_;
    const TMonthPlaces& first_;
    int month_ = 0;
    std::size_t place_ = 0;
};

} // namespace datesort
