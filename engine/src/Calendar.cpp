// The calendar's day numbers: H. Hinnant's days_from_civil and civil_from_days, counted from 30 December 1899.
#include "Calendar.h"

namespace datesort {
namespace {

// Days from 1 January 1970 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // January and February count as the last months of the year before, so a leap day falls at the
    // end of the counted year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Days before the month, counted from March: June is month 3, giving (153 * 3 + 2) / 5 = 92 =
    // 31 + 30 + 31.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr std::int64_t DaysFrom1899To1970 = 25569;

bool IsLeapYear(std::int64_t y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

} // namespace

bool TryEncodeDate(std::int64_t year, int month, int day, TDateValue& date) noexcept {
    static constexpr int MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must pass here before it indexes MonthDays; on false, date is left as it was.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const int length = MonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day > length)
        return false;
    date = static_cast<TDateValue>(DaysFromCivil(year, month, day) + DaysFrom1899To1970);
    return true;
}

void DecodeDate(TDateValue date, int& year, int& month, int& day) noexcept {
    // H. Hinnant's civil_from_days.
    const std::int64_t z = static_cast<std::int64_t>(date) - DaysFrom1899To1970 + 719468;
    // Division truncates toward zero, so a negative z is shifted first to round down.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. On an era's last day, 146096, this gives
    // 145999 / 365 = 399; without the last term it would be year 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

} // namespace datesort
