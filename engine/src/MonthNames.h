// The twelve month names and what is known of them, in one place: the names, the tables the scan's kernels
// (TextScan) and the lookups read, where each month's first name stands in a line (TMonthPlaces), and the
// lookups of a line's names.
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

// The tables made from the names, for the kernels and the lookups.
namespace months {

// Setting bit 5 lowers a letter and turns no other byte into one, so it is an exact case fold for
// comparing with letters.
constexpr unsigned char Fold(unsigned char c) {
    return static_cast<unsigned char>(c | 0x20);
}

// For each byte value and each of a name's first three letters: the months whose name has that letter
// there, in either case (bit m - 1 for month m).
struct TTrigramTable {
    std::uint16_t Months[3][256];
};

constexpr TTrigramTable MakeTrigramTable() {
    TTrigramTable t{};
    for (std::size_t m = 0; m < MonthNames.size(); ++m)
        for (std::size_t k = 0; k < 3; ++k) {
            const auto upper = static_cast<unsigned char>(MonthNames[m][k]);
            t.Months[k][upper] = static_cast<std::uint16_t>(t.Months[k][upper] | (1u << m));
            t.Months[k][Fold(upper)] = static_cast<std::uint16_t>(t.Months[k][Fold(upper)] | (1u << m));
        }
    return t;
}

inline constexpr TTrigramTable Trigrams = MakeTrigramTable();

// Returns whether the three bytes at s are a month name's first three letters (any case).
inline bool TrigramAt(const unsigned char* s) noexcept {
    return (Trigrams.Months[0][s[0]] & Trigrams.Months[1][s[1]] & Trigrams.Months[2][s[2]]) != 0;
}

// Nibble tables for the names mask of the AVX2 kernel and of WebAssembly's. The months are put in eight
// groups by their first letter; for letter k of a name in group g, bit g is set at the entry of the letter's
// low nibble in Low[k] and of its high nibble in High[k]. A place is a candidate when some group has all
// three letters there.
struct TNibbleTables {
    alignas(16) unsigned char Low[3][16];
    alignas(16) unsigned char High[3][16];
};

constexpr TNibbleTables MakeNibbleTables() {
    TNibbleTables t{};
    char firstLetters[8] = {};
    int groups = 0;
    for (std::string_view name : MonthNames) {
        int g = 0;
        while (g < groups && firstLetters[g] != name[0])
            ++g;
        if (g == groups)
            firstLetters[groups++] = name[0];
        for (int k = 0; k < 3; ++k) {
            const unsigned char letter = Fold(static_cast<unsigned char>(name[k]));
            t.Low[k][letter & 15] = static_cast<unsigned char>(t.Low[k][letter & 15] | (1u << g));
            t.High[k][letter >> 4] = static_cast<unsigned char>(t.High[k][letter >> 4] | (1u << g));
        }
    }
    return t;
}

inline constexpr TNibbleTables NibbleTables = MakeNibbleTables();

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

} // namespace datesort
