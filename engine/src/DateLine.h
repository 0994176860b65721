// Date-line recognition: whether a line of a page opens a dated section, which date it carries, and
// where the line is cut so that the section starts at the paragraph mark in front of the date.
// Pure functions on bytes; none keeps state or throws (beyond std::bad_alloc).
#pragma once

#include "Calendar.h"
#include "MonthNames.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace datesort {

// A set of byte values.
class TByteSet {
public:
    // Makes the set of the bytes of members.
    constexpr explicit TByteSet(std::string_view members) {
        for (char c : members)
            bits_[static_cast<unsigned char>(c)] = true;
    }
    // Returns whether c is a member.
    constexpr bool Contains(char c) const { return bits_[static_cast<unsigned char>(c)]; }

private:
    std::array<bool, 256> bits_{};
};

// The bytes that separate words; every other byte (tab, CR, bytes 128-255, ...) belongs to a word.
inline constexpr TByteSet WordDelimiters{" ,-.:;<=>?"};

// A working text of FindDate: a tail of the line (from Front on) followed by Blanks appended blanks that no
// word used up. Removing text from the front is moving Front, so it never copies. The line keeps its letter
// case: month names are compared without it, and the number forms read either case.
struct TWorkingText {
    std::string_view Line; // the whole line
    std::size_t Front = 0; // 0-based index in Line of the working text's first character
    std::size_t Blanks = 0;

    // Returns whether the working text is empty.
    bool Empty() const { return Front >= Line.size() && Blanks == 0; }
};

// Takes one word off the front of a working text: appends one blank (unless the text is empty), skips
// delimiters, and removes the word with the one delimiter that ends it.
std::string_view GetNextWord(TWorkingText& text);

// Reads a word as a 32-bit whole number: decimal (leading zeros allowed) or hexadecimal ("$", "X" or
// "0X" prefix, at most eight significant digits, two's complement), after blanks and one sign.
// Anything else, and a decimal value that does not fit, reads as 0.
std::int32_t ReadWholeNumber(std::string_view word) noexcept;

// Finds the date of a line written as month name, day word and year word. Returns the 1-based position
// of the accepted month name in the line and sets date, or returns 0 and sets date to 0 when the line is
// no date line (no candidate accepted, or the first acceptable candidate is an impossible date).
std::size_t FindDate(std::string_view line, TDateValue& date);

// Cuts a date line in front of the nearest "<P" (either case) that starts at or before position, the
// value FindDate reported. before + after is the line; before is empty when there is no such "<P" or it
// starts the line.
void SplitAtParagraph(std::string_view line, std::size_t position, std::string_view& before,
                      std::string_view& after) noexcept;

// Does what FindDate does, given where the first name of each month stands in line: for the page scan,
// which finds them on its way.
std::size_t FindDateFrom(std::string_view line, const TMonthPlaces& first, TDateValue& date);

} // namespace datesort
