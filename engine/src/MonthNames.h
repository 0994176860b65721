// The twelve month names, in one place: the date-line reader compares them, the scan's tables are made from
// them, and the scan hands the reader where each month's first name stands in a line (TMonthPlaces).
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

} // namespace datesort
