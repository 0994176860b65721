// The calendar, in one place: the date type, the proleptic Gregorian calendar's day numbers, and the days as
// the sort and the scan's marks keep them, with the page head's below every date and the foot's above every
// one.
#pragma once

#include <cstdint>

namespace datesort {

// A calendar date as whole days counted from 30 December 1899 (day 0); 13 June 2009 is 39977.
// 0 also stands for "no date".
using TDateValue = double;
// The dates a date line can give: 1 January 1 and 31 December 9999.
inline constexpr TDateValue FirstDateValue = -693593, LastDateValue = 2958465;

// Builds the date value of a Gregorian calendar date; false when the date does not exist
// (year outside 1-9999, month outside 1-12, day outside its month).
bool TryEncodeDate(std::int64_t year, int month, int day, TDateValue& date) noexcept;

// Splits a date value into year, month and day.
void DecodeDate(TDateValue date, int& year, int& month, int& day) noexcept;

// Days as the sort's keys and the scan's marks keep them: a date's counted from the first date (day 1), the
// page head's below every date's and the foot's above every one, so that the head and the foot keep their
// places whatever the dates. Every day fits in DayBits bits.
inline constexpr unsigned DayBits = 22;
inline constexpr std::uint32_t HeadDay = 0;
// Returns the day of a date between FirstDateValue and LastDateValue.
constexpr std::uint32_t DayOf(TDateValue date) noexcept {
    return static_cast<std::uint32_t>(date - FirstDateValue) + 1;
}
// Returns the date of a day between HeadDay and FootDay, not either.
constexpr TDateValue DateOfDay(std::uint32_t day) noexcept {
    return static_cast<TDateValue>(day) - 1 + FirstDateValue;
}
inline constexpr std::uint32_t FootDay = DayOf(LastDateValue) + 1;
static_assert(FootDay < (std::uint32_t{1} << DayBits), "every day, the foot's too, fits in DayBits bits");

} // namespace datesort
