// Date-line recognition: the word rules, the number forms, FindDate and SplitAtParagraph.
#include "DateLine.h"

#include <algorithm>

namespace datesort {
namespace {

char UpCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string_view GetNextWord(TWorkingText& text) {
    if (text.Empty())
        return {};
    ++text.Blanks;
    const std::string_view line = text.Line;
    std::size_t i = text.Front;
    while (i < line.size() && WordDelimiters.Contains(line[i]))
        ++i;
    if (i >= line.size()) {
        // Nothing but delimiters: the word is empty and the whole text goes.
        text.Front = line.size();
        text.Blanks = 0;
        return {};
    }
    std::size_t j = i + 1;
    while (j < line.size() && !WordDelimiters.Contains(line[j]))
        ++j;
    // The word ends at a delimiter of the line, or at the first appended blank; either goes with it.
    if (j < line.size()) {
        text.Front = j + 1;
    } else {
        text.Front = line.size();
        --text.Blanks;
    }
    return line.substr(i, j - i);
}

std::int32_t ReadWholeNumber(std::string_view word) noexcept {
    std::size_t i = 0;
    while (i < word.size() && word[i] == ' ')
        ++i;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
        negative = word[i] == '-';
        ++i;
    }
    std::string_view rest = word.substr(i);
    if (rest.empty())
        return 0;

    std::string_view hex;
    if (rest[0] == '$' || rest[0] == 'X' || rest[0] == 'x')
        hex = rest.substr(1);
    else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'X' || rest[1] == 'x'))
        hex = rest.substr(2);
    else {
        std::int64_t value = 0;
        for (char c : rest) {
            if (c < '0' || c > '9')
                return 0;
            value = value * 10 + (c - '0');
            if (value > 2147483648LL)
                return 0;
        }
        if (negative)
            return static_cast<std::int32_t>(-value);
        return value > 2147483647LL ? 0 : static_cast<std::int32_t>(value);
    }

    if (hex.empty())
        return 0;
    std::uint32_t value = 0;
    int significant = 0;
    for (char c : hex) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return 0;
        if (significant > 0 || digit != 0)
            ++significant;
        if (significant > 8)
            return 0;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    if (negative)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::size_t FindDate(std::string_view line, TDateValue& date) {
    date = 0;
    // Each month's first name in the line, found in one pass.
    TMonthPlaces first;
    if (!FirstMonthNames(line, first))
        return 0;
    return FindDateFrom(line, first, date);
}

std::size_t FindDateFrom(std::string_view line, const TMonthPlaces& first, TDateValue& date) {
    date = 0;
    // Words are read from the line itself: case matters only to the month names (compared without it) and
    // to the number forms (read in either case).
    TWorkingText text{line};
    for (TMonthWalk month(line, first); month.Next(text.Front);) {
        // The name and the one character after it leave the working text.
        const std::size_t next = month.NameEnd() + 1;
        if (next <= line.size()) {
            text.Front = next;
        } else {
            text.Front = line.size();
            if (text.Blanks > 0)
                --text.Blanks;
        }
        const std::int32_t day = ReadWholeNumber(GetNextWord(text));
        const std::int32_t year = ReadWholeNumber(GetNextWord(text));
        if (day >= 1 && day <= 31 && year >= 1) {
            TDateValue value = 0;
            if (!TryEncodeDate(year, month.Month(), day, value))
                return 0;
            date = value;
            return month.Place() + 1;
        }
    }
    return 0;
}

void SplitAtParagraph(std::string_view line, std::size_t position, std::string_view& before,
                      std::string_view& after) noexcept {
    before = {};
    after = line;
    for (std::size_t i = std::min(position, line.size()); i >= 1; --i) {
        // Positions i and i + 1, 1-based; at the last position there is only one character.
        if (i < line.size() && line[i - 1] == '<' && UpCase(line[i]) == 'P') {
            if (i > 1) {
                before = line.substr(0, i - 1);
                after = line.substr(i - 1);
            }
            return;
        }
    }
}

} // namespace datesort
