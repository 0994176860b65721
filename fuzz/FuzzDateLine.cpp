// Fuzz target: date-line recognition on the input taken as one line, against a literal model that works on
// a real working text (erasing its front, appending blanks), and against the invariants the sorting pass
// relies on.
#include "FuzzSupport.h"

#include "MonthNames.h"
#include "WorkingText.h"
#include "DateLine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace datesort;
using datesort::fuzz::Require;

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool IsDelimiter(char c) {
    return std::string_view(" ,-.:;<=>?").find(c) != std::string_view::npos;
}

// Takes a word off the front of text, appending a blank first, as the word rule states it; adds the number
// of characters taken off the front to removed.
std::string ModelNextWord(std::string& text, std::size_t& removed) {
    if (text.empty())
        return {};
    text += ' ';
    std::size_t i = 0;
    while (i < text.size() && IsDelimiter(text[i]))
        ++i;
    if (i == text.size()) {
        removed += text.size();
        text.clear();
        return {};
    }
    // The appended blank stops this within the text.
    std::size_t j = i + 1;
    while (j < text.size() && !IsDelimiter(text[j]))
        ++j;
    std::string word = text.substr(i, j - i);
    text.erase(0, j + 1);
    removed += j + 1;
    return word;
}

// Reads a word as a 32-bit whole number; nullopt for a word that reads as 0 because it is no number.
std::optional<std::int64_t> ModelNumber(std::string_view word) {
    while (!word.empty() && word.front() == ' ')
        word.remove_prefix(1);
    bool negative = false;
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    std::string_view digits;
    int base = 10;
    if (!word.empty() && (word.front() == '$' || word.front() == 'X' || word.front() == 'x')) {
        digits = word.substr(1);
        base = 16;
    } else if (word.size() >= 2 && word[0] == '0' && (word[1] == 'X' || word[1] == 'x')) {
        digits = word.substr(2);
        base = 16;
    } else {
        digits = word;
    }
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    std::size_t significant = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        if (significant > 0 || digit != 0)
            ++significant;
        if (significant > (base == 16 ? 8u : 10u))
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    if (base == 16) {
        // Eight hexadecimal digits are a 32-bit two's-complement number.
        auto v = static_cast<std::int64_t>(value >= 0x80000000u ? static_cast<std::int64_t>(value) - 0x100000000
                                                                : static_cast<std::int64_t>(value));
        if (negative)
            v = static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(-v)));
        return v;
    }
    if (negative)
        return value > 2147483648u ? std::nullopt : std::optional<std::int64_t>(-static_cast<std::int64_t>(value));
    return value > 2147483647u ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(value));
}

std::int64_t ModelReadNumber(std::string_view word) {
    return ModelNumber(word).value_or(0);
}

// Days from 1 January of the year 1 to the given date, counting that day as 0.
std::int64_t DaysSinceYearOne(std::int64_t y, int m, int d) {
    static constexpr int Before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const std::int64_t past = y - 1;
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    return past * 365 + past / 4 - past / 100 + past / 400 + Before[m - 1] + (m > 2 && leap ? 1 : 0) + d - 1;
}

bool ModelDateExists(std::int64_t y, int m, int d) {
    static constexpr int Length[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    return y >= 1 && y <= 9999 && d >= 1 && d <= Length[m - 1] + (m == 2 && leap ? 1 : 0);
}

// The date search step by step on a real working text; the position is counted in the whole line.
std::size_t ModelFindDate(std::string_view line, double& date) {
    date = 0;
    std::string text = Upper(line);
    std::size_t removed = 0;
    for (int month = 1; month <= 12; ++month) {
        const std::string_view name = MonthNames[month - 1];
        const std::size_t p = text.find(name);
        if (p == std::string::npos)
            continue;
        const std::size_t position = removed + p + 1;
        const std::size_t cut = std::min(text.size(), p + name.size() + 1);
        text.erase(0, cut);
        removed += cut;
        // Once appended blanks are taken off the front, no name is left to find, so counting them is harmless.
        const std::int64_t day = ModelReadNumber(ModelNextWord(text, removed));
        const std::int64_t year = ModelReadNumber(ModelNextWord(text, removed));
        if (day >= 1 && day <= 31 && year >= 1) {
            if (!ModelDateExists(year, month, static_cast<int>(day)))
                return 0;
            date = static_cast<double>(DaysSinceYearOne(year, month, static_cast<int>(day)) -
                                       DaysSinceYearOne(1899, 12, 30));
            return position;
        }
    }
    return 0;
}

void CheckWords(std::string_view line) {
    const std::string upper = Upper(line);
    TWorkingText text{upper};
    std::string model = upper;
    std::size_t removed = 0;
    for (int round = 0; round < 64; ++round) {
        const std::string_view word = GetNextWord(text);
        const std::string modelWord = ModelNextWord(model, removed);
        Require(word == modelWord, "GetNextWord takes a different word than the word rule");
        Require(test::Shown(text) == model, "GetNextWord leaves a different working text than the word rule");
        Require(ReadWholeNumber(word) == ModelReadNumber(word), "ReadWholeNumber differs from the number rule");
        if (model.empty())
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line = datesort::fuzz::AsBytes(data, size);

    TDateValue date = -1;
    const std::size_t position = FindDate(line, date);
    double modelDate = -1;
    const std::size_t modelPosition = ModelFindDate(line, modelDate);
    Require(position == modelPosition, "FindDate reports a different position than the search steps give");
    Require(date == modelDate, "FindDate reports a different date than the search steps give");

    if (position == 0) {
        Require(date == 0, "a line without a date gives a date other than 0");
    } else {
        Require(position <= line.size(), "the position lies beyond the line");
        int year = 0, month = 0, day = 0;
        DecodeDate(date, year, month, day);
        Require(month >= 1 && month <= 12, "the date decodes to no month");
        const std::string upper = Upper(line);
        Require(std::string_view(upper).substr(position - 1).starts_with(MonthNames[month - 1]),
                "the position does not name the date's month in the upper-cased line");
        TDateValue again = 0;
        Require(TryEncodeDate(year, month, day, again), "the date found does not exist");
        Require(again == date, "the date does not survive DecodeDate and TryEncodeDate");

        std::string_view before, after;
        SplitAtParagraph(line, position, before, after);
        Require(before.data() == line.data() || before.empty(), "before is not the front of the line");
        Require(before.size() + after.size() == line.size(), "before and after do not add up to the line");
        Require(std::string(before) + std::string(after) == line, "before + after is not the line");
        if (!before.empty()) {
            Require(before.size() < position, "the cut lies behind the month name");
            Require(after.starts_with("<P") || after.starts_with("<p"), "a cut line's rest does not start with <P");
        }
    }

    // The words of the line taken one after another, as FindDate takes them.
    CheckWords(line.substr(0, 4096));
    return 0;
}
