// Date-line recognition: FindDate, SplitAtParagraph, GetNextWord, ReadWholeNumber and the calendar.
#include "MonthNames.h"
#include "WorkingText.h"
#include "DateLine.h"
#include "TextScan.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace datesort {
namespace {

// Year 0 works as the no-date mark because TryEncodeDate refuses year 0, so no real date can look
// like it. A `{}` in a table of cases therefore means that no date is expected.
struct TYmd {
    int Year = 0; // 0: no date
    int Month = 0;
    int Day = 0;
};

// Returns text escaped (test::Escaped) between brackets, so that blanks at either end show.
std::string Bracketed(std::string_view text) {
    std::string shown = "[";
    shown += test::Escaped(text);
    shown += ']';
    return shown;
}

// Gives 0 for the no-date mark, the value FindDate must leave in its output when it finds nothing.
// 0 is also the day value of 1899-12-30, so the date alone can't tell the two apart; the position
// that FindDate returns does.
TDateValue DateOf(const TYmd& ymd) {
    if (ymd.Year == 0)
        return 0;
    // Starts at -1 so that a failed encoding returns something other than the no-date 0. The check
    // below is an EXPECT because gtest's ASSERT macros return without a value and can't stand in a
    // function that returns one.
    TDateValue date = -1;
    EXPECT_TRUE(TryEncodeDate(ymd.Year, ymd.Month, ymd.Day, date)) << ymd.Year << "-" << ymd.Month << "-" << ymd.Day;
    return date;
}

struct TFindCase {
    std::string Line;
    // Position of the month name counted from 1, with 0 for no date line. In "Notes <p><b>June 13,
    // 2009</b></p>" twelve characters stand before the name, which gives 13.
    std::size_t Result;
    TYmd Date;
};

void ExpectFindDate(const std::vector<TFindCase>& cases) {
    for (const TFindCase& c : cases) {
        SCOPED_TRACE(Bracketed(c.Line));
        // Neither 0 nor a date used in the cases, so the comparison below also shows that FindDate
        // writes its output on a rejected line, where 0 is expected, and doesn't merely leave it
        // as it was.
        TDateValue date = -1;
        const std::size_t result = FindDate(c.Line, date);
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(date, DateOf(c.Date));
        // Only a real date is decoded again. This ties the value to the year, month and day of the
        // table without going through TryEncodeDate, on which DateOf relies.
        if (c.Date.Year != 0) {
            int year = 0, month = 0, day = 0;
            DecodeDate(date, year, month, day);
            EXPECT_EQ(year, c.Date.Year);
            EXPECT_EQ(month, c.Date.Month);
            EXPECT_EQ(day, c.Date.Day);
        }
    }
}

// Positions show which candidate won. The month decides before the place in the line does: in
// "June 13, 2009 and May 1, 2008" May at 19 wins over June at 1. Years are taken as written, so 09
// is year 9, and day and year may be hexadecimal: $7D9 is 7*256 + 13*16 + 9 = 2009.
TEST(FindDate, RecognisesTheDateLinesOfThePage) {
    const TYmd june13{2009, 6, 13};
    ExpectFindDate({
        {"June 13, 2009", 1, june13},
        {"june 13, 2009", 1, june13},
        {"JuNe 13, 2009", 1, june13},
        {"June13, 2009", 1, {2009, 6, 3}}, // the 1 after the name goes with it
        {"June  13, 2009", 1, june13},
        {"June_13, 2009", 1, june13},
        {"June 13,2009", 1, june13},
        {"June 13 2009", 1, june13},
        {"June 13, 2009.", 1, june13},
        {"June 13, 2009 10:30", 1, june13},
        {"June 013, 02009", 1, june13},
        {"June +13, +2009", 1, june13},
        {"Notes <p><b>June 13, 2009</b></p>", 13, june13},
        {"December 25, 2008", 1, {2008, 12, 25}},
        {"January 1, 1", 1, {1, 1, 1}},
        {"December 31, 9999", 1, {9999, 12, 31}},
        {"June $0D, 2009", 1, june13},
        {"June x0d, 2009", 1, june13},
        {"June 0x0D, $7D9", 1, june13},
        {"February 29, 2008", 1, {2008, 2, 29}},
        {"February 29, 2000", 1, {2000, 2, 29}},
        {"June 13, 09", 1, {9, 6, 13}},
        {"June 13-15, 2009", 1, {15, 6, 13}},              // the hyphen ends the day word; 15 is the year word
        {"June 31, 2009 / May 1, 2009", 17, {2009, 5, 1}}, // May is tried before June
        {"June 13, 2009 and May 1, 2008", 19, {2008, 5, 1}},
        {"Updated January 5, 2010 - June 13, 2009", 9, {2010, 1, 5}},
        {"Marching on May 5, 2009", 13, {2009, 5, 5}}, // MARCHING takes NG and ON and is rejected
        {"   June 13, 2009", 4, june13},
        {"<P>June 13, 2009 \xA0text", 4, june13},
        {"June -13, 2009", 1, june13}, // the hyphen is a delimiter, so no sign
    });
}

// A rejected candidate uses up the two words behind it. In "MAYBE June 13, 2009" the name MAY
// takes the B with it, then E and June go as day and year words, so no June is left to find. "The
// May issue. June 13, 2009" loses its June the same way, as the year word after "issue".
TEST(FindDate, RejectsLinesThatAreNoDateLines) {
    // The last line is built with its length, 14, which is thirteen characters and the NUL.
    // Without the length the string would end before the NUL and be an ordinary date line.
    ExpectFindDate({
        {"", 0, {}},
        {"Nothing to see here", 0, {}},
        {"June 13th, 2009", 0, {}}, // 13TH is no number
        {"Jun 13, 2009", 0, {}},
        {"Sept. 13, 2009", 0, {}},
        {"13 June 2009", 0, {}}, // the day word is 2009
        {"June 2009", 0, {}},
        {"June, 2009", 0, {}},
        {"Archive: June", 0, {}},
        {"June 0, 2009", 0, {}},
        {"June 32, 2009", 0, {}},
        {"June 13, 0", 0, {}},
        {"MAYBE June 13, 2009", 0, {}},
        {"The May issue. June 13, 2009", 0, {}},
        {"June&nbsp;13, 2009", 0, {}},
        {"June&#160;13, 2009", 0, {}},
        {"June 13,&nbsp;2009", 0, {}},
        {"June 13, 2009&nbsp;", 0, {}},
        {"(June 13, 2009)", 0, {}},
        {"<b>June</b> 13, 2009", 0, {}},
        {"June 13,\t2009", 0, {}}, // the tab belongs to the year word
        {"June 13, \t2009", 0, {}},
        {"June 13, 2009\r", 0, {}},
        {"June 13, 2009\xA0", 0, {}},
        {std::string("June 13, 2009\0", 14), 0, {}},
    });
}

// Day and year words that read as numbers but form no existing date stop the whole search with 0,
// even when a good date follows. Years such as 65536 or 2147483647 still fit a 32-bit number and
// so belong here, unlike the larger ones in the next test.
TEST(FindDate, EndsTheSearchAtAnImpossibleDate) {
    ExpectFindDate({
        {"June 31, 2009", 0, {}},
        {"June 31, 2009 / July 1, 2009", 0, {}}, // July is never tried
        {"February 29, 2009", 0, {}},
        {"February 29, 1900", 0, {}},
        {"February 30, 2008", 0, {}},
        {"April 31, 2009", 0, {}},
        {"June 13, 20090", 0, {}},
        {"June 13, 10000", 0, {}},
        {"June 13, 65535 / July 1, 2009", 0, {}},
        {"June 13, 65536 / July 1, 2009", 0, {}},
        {"June 13, 2147483647 / July 1, 2009", 0, {}},
    });
}

// ReadWholeNumber gives 0 for 2147483648, one above the 32-bit maximum, and -1 for $FFFFFFFF. A
// year word below 1 rejects only this candidate, so the search goes on and finds July. With
// 2147483647 the same line ends the search instead.
TEST(FindDate, YearWordTooLargeForAWholeNumberOnlyRejectsTheCandidate) {
    ExpectFindDate({
        {"June 13, 2147483648 / July 1, 2009", 23, {2009, 7, 1}},
        {"June 13, 99999999999 / July 1, 2009", 24, {2009, 7, 1}},
        {"June 13, $100000000 / July 1, 2009", 23, {2009, 7, 1}},
        {"June 13, $FFFFFFFF / July 1, 2009", 22, {2009, 7, 1}}, // reads as -1
    });
}

// The words of a rejected candidate leave the working text, so a later name sits nearer to its
// front than to the front of the line. The result must count the removed characters too: in the
// first case 26 characters stand before June, which makes 27.
TEST(FindDate, ReportsThePositionInTheWholeLineAfterARejectedCandidate) {
    ExpectFindDate({
        {"<P>Maybe next time.</P><P>June 13, 2009", 27, {2009, 6, 13}},
        {"march on, april fool. <p>May 5, 2009", 26, {2009, 5, 5}},
        {"Marching on. The May issue. <p>June 13, 2009", 32, {2009, 6, 13}}, // two rejections
        // A month name at the very end of the working text, after a rejection left blanks behind it.
        {"March x y May", 0, {}},
    });
}

// Runs the two functions in the order they depend on: the position from FindDate, counted from 1
// in the whole line, goes unchanged into SplitAtParagraph. A position counted in the shortened
// working text would cut at the wrong mark, or at none.
TEST(FindDate, PositionLetsTheSplitFindTheParagraphMarkInFrontOfTheDate) {
    struct TCase {
        std::string Line;
        std::string Before;
        std::string After;
    };
    const std::vector<TCase> cases = {
        {"<P>Maybe next time.</P><P>June 13, 2009", "<P>Maybe next time.</P>", "<P>June 13, 2009"},
        {"Marching on. The May issue. <p>June 13, 2009", "Marching on. The May issue. ", "<p>June 13, 2009"},
        {"<p>Maybe, a date: June 13, 2009", "", "<p>Maybe, a date: June 13, 2009"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Bracketed(c.Line));
        TDateValue date = 0;
        const std::size_t position = FindDate(c.Line, date);
        // 0 means that no date was found, so there is no position to split at. The ASSERT leaves
        // the test here rather than handing 0 on.
        ASSERT_GT(position, 0u);
        std::string_view before, after;
        SplitAtParagraph(c.Line, position, before, after);
        EXPECT_EQ(before, c.Before);
        EXPECT_EQ(after, c.After);
    }
}

// Month names match without regard to case, but the line itself must keep its lower-case letters.
// The copy has its own characters, so a change made in place would show in the comparison.
TEST(FindDate, LeavesTheLineUnchanged) {
    const std::string line = "notes <p>june 13, 2009 and more";
    const std::string copy = line;
    TDateValue date = 0;
    EXPECT_EQ(FindDate(line, date), 10u);
    EXPECT_EQ(line, copy);
}

// The search runs back from the position to the nearest "<" followed by P in either case. Only
// these two characters count, so <PRE> and <param> cut as well, while "</p>" doesn't because a
// slash follows its "<". Without a mark the whole line goes to After. Before and After together
// always give the line again, with nothing dropped at the cut.
TEST(SplitAtParagraph, CutsInFrontOfTheNearestParagraphMark) {
    struct TCase {
        std::string Line;
        // Counted from 1 as FindDate reports it. It may lie beyond the end of the line, as 99
        // does, and the search then covers the whole line.
        std::size_t Position;
        std::string Before;
        std::string After;
    };
    const std::vector<TCase> cases = {
        {"text</p><p><b>June 13, 2009</b>", 15, "text</p>", "<p><b>June 13, 2009</b>"},
        {"a<P>b<p>June 13, 2009", 9, "a<P>b", "<p>June 13, 2009"},
        {"Week 1 <p>x</p> June 13, 2009 <p>", 17, "Week 1 ", "<p>x</p> June 13, 2009 <p>"},
        {"Notes <PRE>June 13, 2009", 12, "Notes ", "<PRE>June 13, 2009"},
        {"x <param>June 13, 2009", 10, "x ", "<param>June 13, 2009"},
        {"x <P ALIGN=center>June 13, 2009", 19, "x ", "<P ALIGN=center>June 13, 2009"},
        {"<p><b>June 13, 2009</b></p>", 7, "", "<p><b>June 13, 2009</b></p>"},
        {"</p>June 13, 2009", 5, "", "</p>June 13, 2009"},
        {"June 13, 2009", 1, "", "June 13, 2009"},
        // The "<P" right at the reported position counts; one after it is never looked at.
        {"ab<pJune", 3, "ab", "<pJune"},
        {"abJune<p>", 3, "", "abJune<p>"},
        // A lone "<" at the line's last position has no second character.
        {"ab<", 3, "", "ab<"},
        {"ab<", 99, "", "ab<"},
        {"x<p", 99, "x", "<p"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Bracketed(c.Line) + " at " + std::to_string(c.Position));
        // Both outputs start with text that no case expects, so an output left unwritten shows up
        // even where the expected part is empty.
        std::string_view before = "stale", after = "stale";
        SplitAtParagraph(c.Line, c.Position, before, after);
        EXPECT_EQ(before, c.Before);
        EXPECT_EQ(after, c.After);
    }
}

// A call on a non-empty text appends one blank, skips leading delimiters, takes the word and
// removes just one delimiter behind it. "13, 2009" becomes "13, 2009 ", gives 13 and loses the
// comma, which leaves " 2009 ". The second call makes that " 2009  ", gives 2009 and leaves " ".
// The third finds only delimiters, returns an empty word and empties the text.
TEST(GetNextWord, TakesOneWordOffTheFront) {
    struct TCase {
        std::string Text;
        std::vector<std::string> Words; // taken one after the other
        std::string After;              // the working text after the last of them
    };
    const std::vector<TCase> cases = {
        {"", {""}, ""}, // no blank appended
        {", . ;", {""}, ""},
        {"13, 2009", {"13"}, " 2009 "},
        {"2009", {"2009"}, ""},
        {"/B></P>", {"/B"}, "</P> "},
        {"13, 2009", {"13", "2009"}, " "},
        {"13, 2009", {"13", "2009", ""}, ""},
        {"13,,, 2009", {"13"}, ",, 2009 "},
        {"  13", {"13"}, ""},
        {"a\tb c", {"a\tb"}, "c "},
        {"=13?2009>", {"13", "2009"}, "  "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Bracketed(c.Text));
        TWorkingText text{c.Text};
        for (const std::string& word : c.Words)
            EXPECT_EQ(GetNextWord(text), word);
        EXPECT_EQ(test::Shown(text), c.After);
        EXPECT_EQ(text.Empty(), c.After.empty());
    }
}

TEST(GetNextWord, WorksOnATailWithAppendedBlanks) {
    // "XX13, 2009" with its first two characters removed and one blank appended: "13, 2009 ".
    TWorkingText text{"XX13, 2009", 2, 1};
    EXPECT_EQ(test::Shown(text), "13, 2009 ");
    EXPECT_EQ(GetNextWord(text), "13");
    // One of the two blanks at the end came with the constructor, the other from this call. The
    // next call adds a third and removes one as the delimiter behind 2009, so two remain.
    EXPECT_EQ(test::Shown(text), " 2009  ");
    EXPECT_EQ(GetNextWord(text), "2009");
    EXPECT_EQ(test::Shown(text), "  ");
    EXPECT_EQ(GetNextWord(text), "");
    EXPECT_EQ(test::Shown(text), "");

    // The only character of the source is removed, so the text consists of appended blanks alone.
    // It isn't empty yet, and the call must use the blanks up without finding a word.
    TWorkingText blanksOnly{"X", 1, 2};
    EXPECT_EQ(GetNextWord(blanksOnly), "");
    EXPECT_TRUE(blanksOnly.Empty());
}

// The accepted form is leading blanks, at most one sign, an optional $, X or 0X in either case,
// then digits up to the end of the word. Hexadecimal words may fill all 32 bits and are read as a
// signed number, so $80000000 gives INT32_MIN and $FFFFFFFF gives -1, while decimal words must lie
// within the signed range.
TEST(ReadWholeNumber, ReadsDecimalAndHexadecimalWords) {
    struct TCase {
        std::string Word;
        std::int32_t Value;
    };
    const std::vector<TCase> cases = {
        {"13", 13},
        {"0", 0},
        {"013", 13},
        {"09", 9},
        {"00000000000000000000013", 13},
        {"+13", 13},
        {"-13", -13},
        {"  13", 13},
        {"  -7", -7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"$0D", 13},
        {"$0d", 13},
        {"X0D", 13},
        {"x0d", 13},
        {"0X0D", 13},
        {"0x0d", 13},
        {"$7D9", 2009},
        {"$aBcD", 0xABCD},
        {"+$0D", 13},
        {"-$0D", -13},
        {"$FFFFFFFF", -1},
        {"$7FFFFFFF", INT32_MAX},
        {"$80000000", INT32_MIN},
        {"$00000000FF", 255}, // leading zeros are not significant
        {"X12345678", 0x12345678},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Bracketed(c.Word));
        EXPECT_EQ(ReadWholeNumber(c.Word), c.Value);
    }
}

// 0 is the answer for failure as well as for the word "0", so a caller can't tell them apart. For
// a date this does no harm, since neither day 0 nor year 0 exists. Blanks are accepted in front of
// the number but not behind it, and a tab, a carriage return or byte A0 doesn't count as a blank.
TEST(ReadWholeNumber, ReadsWordsOfNoNumberAsZero) {
    // The last word is joined from two pieces because a hexadecimal escape in a literal runs on
    // over every hexadecimal digit that follows, so the digits 13 would become part of the escape.
    const std::vector<std::string> words = {
        "",
        "13TH",
        "2009)",
        "&NBSP",
        "#160",
        "$",
        "0X",
        "X",
        "+",
        "-",
        "++13",
        "+-13",
        "13 ",
        "1 3",
        "1,3",
        "$G",
        "$-1",
        "0XX1",
        "$123456789", // nine significant digits
        "X100000000",
        "2147483648",
        "-2147483649",
        "99999999999999999999",
        "\t13",
        "13\r",
        std::string(1, '\xA0') + "13",
    };
    for (const std::string& word : words) {
        SCOPED_TRACE(Bracketed(word));
        EXPECT_EQ(ReadWholeNumber(word), 0);
    }
}

// Day values count from 1899-12-30 as 0 and are negative before it. 1900-03-01 is 61: January 1 is
// 2, and 31 + 28 days follow, because 1900 is no leap year.
TEST(Calendar, GivesTheDayValuesOfKnownDates) {
    struct TCase {
        TYmd Date;
        TDateValue Value;
    };
    const std::vector<TCase> cases = {
        {{1899, 12, 30}, 0},   {{1899, 12, 31}, 1},       {{1900, 1, 1}, 2},      {{1900, 3, 1}, 61},
        {{1950, 1, 1}, 18264}, {{1970, 1, 1}, 25569},     {{2009, 6, 13}, 39977}, {{2050, 1, 1}, 54789},
        {{1, 1, 1}, -693593},  {{9999, 12, 31}, 2958465}, {{1899, 12, 29}, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Date.Year) + "-" + std::to_string(c.Date.Month) + "-" +
                     std::to_string(c.Date.Day));
        TDateValue value = -12345;
        ASSERT_TRUE(TryEncodeDate(c.Date.Year, c.Date.Month, c.Date.Day, value));
        EXPECT_EQ(value, c.Value);
        int year = 0, month = 0, day = 0;
        // Decodes the value of the table, not the one just encoded, so an error shared by both
        // directions can't cancel itself out.
        DecodeDate(c.Value, year, month, day);
        EXPECT_EQ(year, c.Date.Year);
        EXPECT_EQ(month, c.Date.Month);
        EXPECT_EQ(day, c.Date.Day);
    }
}

// The days the sort and the marks keep: the first and the last date's days next to the head's and the foot's,
// each date's day its own and back, and every day within DayBits.
TEST(Calendar, PutsTheHeadBelowAndTheFootAboveEveryDatesDay) {
    TDateValue first = 0, last = 0, june13 = 0;
    ASSERT_TRUE(TryEncodeDate(1, 1, 1, first));
    ASSERT_TRUE(TryEncodeDate(9999, 12, 31, last));
    ASSERT_TRUE(TryEncodeDate(2009, 6, 13, june13));
    EXPECT_EQ(first, FirstDateValue);
    EXPECT_EQ(last, LastDateValue);
    // HeadDay and FootDay lie directly outside the days of the dates, so they sort before and
    // after every date and can't be taken for one.
    EXPECT_EQ(DayOf(first), HeadDay + 1);
    EXPECT_EQ(DayOf(last) + 1, FootDay);
    // FootDay is the largest day in use, so if it fits into DayBits bits, the others do too. From
    // the first to the last date there are 2958465 + 693593 + 1 = 3652059 days, more than the
    // 2097152 values of 21 bits.
    EXPECT_LT(FootDay, std::uint32_t{1} << DayBits);
    for (const TDateValue date : {first, first + 1, TDateValue{0}, june13, last - 1, last})
        EXPECT_EQ(DateOfDay(DayOf(date)), date) << date;
    EXPECT_EQ(DayOf(june13 + 1), DayOf(june13) + 1);
}

// The years 1900 and 2100 aren't leap years although 4 divides them, while 2000 and 2400 are
// because 400 does. Months and days are tried just outside their ranges, and years on both sides
// of 1 to 9999.
TEST(Calendar, KnowsWhichDatesExist) {
    struct TCase {
        std::int64_t Year;
        int Month;
        int Day;
        bool Exists;
    };
    const std::vector<TCase> cases = {
        {2000, 2, 29, true},  {2008, 2, 29, true},  {2400, 2, 29, true},   {4, 2, 29, true},
        {1900, 2, 29, false}, {2009, 2, 29, false}, {2100, 2, 29, false},  {1, 2, 29, false},
        {2009, 2, 28, true},  {2008, 2, 30, false}, {2009, 4, 30, true},   {2009, 4, 31, false},
        {2009, 6, 31, false}, {2009, 9, 31, false}, {2009, 11, 31, false}, {2009, 1, 31, true},
        {2009, 3, 31, true},  {2009, 5, 31, true},  {2009, 7, 31, true},   {2009, 8, 31, true},
        {2009, 10, 31, true}, {2009, 12, 31, true}, {2009, 1, 32, false},  {2009, 1, 0, false},
        {2009, 0, 1, false},  {2009, 13, 1, false}, {0, 1, 1, false},      {-1, 1, 1, false},
        {10000, 1, 1, false}, {65535, 1, 1, false}, {65536, 1, 1, false},  {2147483647, 1, 1, false},
        {9999, 12, 31, true}, {1, 1, 1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Year) + "-" + std::to_string(c.Month) + "-" + std::to_string(c.Day));
        // An arbitrary mark that must survive a refused date: TryEncodeDate writes its output only
        // when it returns true.
        TDateValue value = 777;
        EXPECT_EQ(TryEncodeDate(c.Year, c.Month, c.Day, value), c.Exists);
        if (!c.Exists) {
            EXPECT_EQ(value, 777) << "a date that does not exist leaves the output alone";
        }
    }
}

// Checks each of the 3652059 day values in both directions against a date counted separately, so
// the expected dates depend on neither DecodeDate nor TryEncodeDate.
TEST(Calendar, EveryDayFollowsThePreviousOneFromYear1ToYear9999) {
    TDateValue first = 0, last = 0;
    ASSERT_TRUE(TryEncodeDate(1, 1, 1, first));
    ASSERT_TRUE(TryEncodeDate(9999, 12, 31, last));
    int year = 1, month = 1, day = 1;
    for (TDateValue value = first; value <= last; ++value) {
        int y = 0, m = 0, d = 0;
        DecodeDate(value, y, m, d);
        // Compares by hand and fails once, because FAIL leaves the test. An EXPECT here could
        // report millions of days after a single wrong step.
        if (y != year || m != month || d != day) {
            FAIL() << "day " << value << " decodes as " << y << "-" << m << "-" << d << ", expected " << year << "-"
                   << month << "-" << day;
        }
        TDateValue back = 0;
        if (!TryEncodeDate(y, m, d, back) || back != value)
            FAIL() << y << "-" << m << "-" << d << " does not encode back to " << value;
        // The calendar day after year-month-day, counted by hand.
        const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        const int lengths[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // The day moves on first and is then held against the length of its month. After
        // 2009-02-28 it becomes 29, which is more than 28, so the date goes to March 1. December
        // 31 carries on into the year in the same way.
        if (++day > lengths[month - 1]) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    // The step after 9999-12-31 carries the count into year 10000. This also shows that the loop
    // ran to its end: with first above last it wouldn't run at all and year would still be 1.
    EXPECT_EQ(year, 10000);
}

TEST(MonthNames, AreTheTwelveUpperCaseNamesInCalendarOrder) {
    const std::vector<std::string> names = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                            "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
    // An ASSERT because the loop below indexes MonthNames up to the size of the expected list.
    ASSERT_EQ(MonthNames.size(), names.size());
    for (std::size_t m = 0; m < names.size(); ++m)
        EXPECT_EQ(MonthNames[m], names[m]);
}

// The checks that the names' static_asserts make, on tables of names that break one assumption each of the
// kernels and the lookups, and on the names themselves.
TEST(MonthNames, ChecksCatchNamesThatBreakAKernelOrALookup) {
    using months::TNames;
    // Returns a copy of MonthNames with one name replaced, so each case breaks a single entry and
    // the real table stays as it is. The month counts from 1.
    auto with = [](std::size_t month, std::string_view name) {
        TNames names = MonthNames;
        names[month - 1] = name;
        return names;
    };
    struct TCase {
        const char* What;
        TNames Names;
        // Expected results of the three checks, which are independent of each other. JUNO for July
        // is still made of letters but shares JUN with JUNE, so only PrefixesDiffer turns false.
        // QUINTILIS adds Q to the eight first letters and fails only the count.
        bool Letters, PrefixesDiffer, FitNibbleTables;
    };
    const std::vector<TCase> cases = {
        {"the month names", MonthNames, true, true, true},
        {"a name with a lower-case letter", with(5, "MAy"), false, true, true},
        {"a name with a blank", with(9, "SEP TEMBER"), false, true, true},
        {"a name of two letters", with(5, "MA"), false, true, true},
        {"two names with the same first three letters", with(7, "JUNO"), true, false, true},
        {"a ninth first letter", with(7, "QUINTILIS"), true, true, false},
        {"a first letter shared, no ninth", with(7, "AUGUSTUS"), true, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(months::AreLongEnoughLetters(c.Names), c.Letters);
        EXPECT_EQ(months::PrefixesDiffer(c.Names), c.PrefixesDiffer);
        EXPECT_EQ(months::FirstLetterCount(c.Names) <= months::NibbleGroups, c.FitNibbleTables);
    }
    // January, June and July share J, March and May share M, April and August share A, so twelve
    // names have 12 - 2 - 1 - 1 = 8 first letters.
    EXPECT_EQ(months::FirstLetterCount(MonthNames), 8u);
}

// GetNextWord's results rest on this set. The hyphen is in it, which is why "June -13" has no
// sign, while slash, tab, ampersand and parentheses aren't and stay part of a word.
TEST(WordDelimiters, AreExactlyTheTenSeparatorBytes) {
    const std::string members = " ,-.:;<=>?";
    // The counter is an int because a char can't reach 256, and the loop would never end. Where
    // char is signed, bytes from 128 up arrive as negative values, and Contains must still answer
    // for them.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(WordDelimiters.Contains(c), members.find(c) != std::string::npos) << "byte " << b;
    }
}

// A month name is read whole and without case, and a month passed as skipped reads as no name, while the
// others still do.
TEST(MonthAt, ReadsWholeNamesAndPassesOverTheMonthsSkipped) {
    struct TCase {
        std::string Text;
        std::size_t At;
        // One bit for each month to pass over, bit 0 for January: May is bit 4 and June bit 5.
        // `~(1u << 11)` skips all months but December.
        unsigned Skipped;
        int Month;
    };
    const unsigned may = 1u << 4, june = 1u << 5;
    // What follows a name isn't looked at, so "Mayday" reads as May, and it is left to the caller
    // to reject it. Texts that end within a name, such as "Ma", must give 0 without a read past
    // their end.
    const std::vector<TCase> cases = {
        {"x June 13", 2, 0, 6},
        {"x jUNE", 2, 0, 6},
        {"x Jun", 2, 0, 0},
        {"Mayday", 0, 0, 5},
        {"Mayday", 0, may, 0},
        {"June", 0, may, 6},
        {"June", 0, june, 0},
        {"June", 0, may | june, 0},
        {"December", 0, ~(1u << 11), 12},
        {"December", 0, ~0u, 0},
        {"Ma", 0, 0, 0},
        {"Mar", 1, 0, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MonthAt(c.Text, c.At, c.Skipped), c.Month) << c.Text << " at " << c.At << ", " << c.Skipped;
}

// Every place at or after from where month's name starts, read letter by letter.
std::size_t NextNameRead(std::string_view line, std::size_t from, int month) {
    // The plain reference for NextNameOf. Unlike FindDate, both count from 0 and answer npos when
    // there is no name.
    for (std::size_t i = from; i < line.size(); ++i)
        if (MonthAt(line, i) == month)
            return i;
    return std::string_view::npos;
}

// Moving the name through every offset from 0 to 140 puts it in front of, across and behind any
// window border in that stretch. The tails of 0, 1 and 70 characters let the line end with the
// name, just behind it or well after it.
TEST(NextNameOf, FindsTheNextNameOfItsMonthWhereverAWindowEnds) {
    struct TCase {
        std::string Name; // placed at each offset from 0 to 140 in a line of filler
        // 0 for a name that is cut short. Such a case is only compared with the reference, as no
        // month has to be found at the offset.
        int Month;
    };
    // Other months' names and their first letters stand in the filler; names may be cut by the line's end.
    const std::vector<TCase> cases = {{"June", 6}, {"jUnE", 6}, {"Jun", 0}, {"May", 5}, {"MAYBE", 5},
                                      {"september", 9}, {"Septembe", 0}, {"DECEMBER", 12}};
    // "julY" is the one whole name in here, so a search for month 7 finds hits in the filler,
    // while the pieces of other names must be passed over.
    const std::string filler = "Jul Mar ma julY Jan Aug Ap ";
    for (const TCase& c : cases)
        for (std::size_t at = 0; at <= 140; ++at)
            for (std::size_t tail : {std::size_t{0}, std::size_t{1}, std::size_t{70}}) {
                std::string line;
                while (line.size() < at)
                    line += filler;
                line.resize(at);
                line += c.Name;
                // The filler is 27 characters long, so a tail of 70 takes it once here, twice more
                // in the loop below, which makes 81, and is then cut to length. The line always
                // ends at exactly at + name + tail characters.
                line += std::string(filler, 0, std::min(tail, filler.size()));
                while (line.size() < at + c.Name.size() + tail)
                    line += filler;
                line.resize(at + c.Name.size() + tail);
                for (int month : {6, 5, 9, 12, 7})
                    for (std::size_t from : {std::size_t{0}, at, at + 1}) {
                        SCOPED_TRACE(Bracketed(line));
                        EXPECT_EQ(NextNameOf(line, from, month), NextNameRead(line, from, month))
                            << "month " << month << " from " << from;
                        // The reference reads names through MonthAt, so both sides could miss a
                        // name and still agree. This bound doesn't depend on it: the name placed
                        // at `at` has to be found there or earlier, and npos, the largest value of
                        // its type, fails the check.
                        if (month == c.Month && from <= at) {
                            EXPECT_LE(NextNameOf(line, from, month), at);
                        }
                    }
            }
}

} // namespace
} // namespace datesort
