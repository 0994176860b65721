// The order check: whether a page's sections already stand as a conversion would write them, which section
// is named when they do not, and that the check reads as a conversion reads and writes nothing.
#include "datesort/Convert.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace datesort {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

const std::string MonthOf[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const TStopper End("END");

// Checks bytes as page.html in a folder of its own, and expects the folder to hold nothing else afterwards.
std::optional<std::string> Check(const std::string& bytes, const std::string& stopper, bool newestFirst = false) {
    TTempFolder folder;
    const std::string path = folder / "page.html";
    WriteBytes(path, bytes);
    TConvertOptions options;
    options.NewestFirst = newestFirst;
    std::optional<std::string> outOfOrder = CheckPageOrder(path, TStopper(stopper), options);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1) << "files written";
    EXPECT_EQ(ReadBytes(path), bytes) << "the page changed";
    return outOfOrder;
}

TEST(CheckPageOrder, NamesTheFirstSectionOutOfPlaceWithItsLine) {
    struct TCase {
        std::string Name;
        std::string Page;
        std::string Stopper = "END";
        bool NewestFirst = false;
        std::optional<std::string> OutOfOrder{};
    };
    const std::vector<TCase> cases{
        {.Name = "in order, head and foot", .Page = "H\n<p>June 1, 2009 a\n<p>June 13, 2009 b\nEND\nf\n"},
        {.Name = "no date line at all", .Page = "a\nb\nEND\n"},
        {.Name = "one section, no head", .Page = "June 13, 2009\n"},
        // The sort writes two sections of one day the other way round; either order is the page's order.
        {.Name = "two of one day", .Page = "H\nJune 12, 2009 A\nJune 12, 2009 B\nEND\n"},
        {.Name = "two of one day, newest first",
         .Page = "H\nJune 12, 2009 A\nJune 12, 2009 B\nEND\n",
         .NewestFirst = true},
        {.Name = "the example's two sections",
         .Page = "H\n<p>June 13, 2009 b\ntext\n<p>June 1, 2009 a\nEND\n",
         .OutOfOrder = "the section of June 13, 2009 at line 2 stands before that of June 1, 2009"},
        {.Name = "the first out of place, not the first pair that is",
         .Page = "H\nMay 1, 2001\nMay 2, 2001\nMay 3, 2001\nApril 30, 2001\n",
         .OutOfOrder = "the section of May 1, 2001 at line 2 stands before that of April 30, 2001"},
        {.Name = "CR LF line ends count as one line each",
         .Page = "H\r\nh\r\nJuly 4, 1999\r\nJuly 3, 1999\r\n",
         .OutOfOrder = "the section of July 4, 1999 at line 3 stands before that of July 3, 1999"},
        {.Name = "a section cut at its <P starts inside its line",
         .Page = "H\nx <P>March 2, 2010\ny <p>March 1, 2010\n",
         .OutOfOrder = "the section of March 2, 2010 at line 2 stands before that of March 1, 2010"},
        {.Name = "a date line after the foot belongs before it",
         .Page = "H\nJune 1, 2009\nEND\nJune 2, 2009\n",
         .OutOfOrder = "the page foot at line 3 stands before the section of June 2, 2009"},
        {.Name = "newest first: increasing is out of order",
         .Page = "H\nJune 1, 2009\nJune 2, 2009\nEND\n",
         .NewestFirst = true,
         .OutOfOrder = "the section of June 1, 2009 at line 2 stands before that of June 2, 2009"},
        {.Name = "newest first: decreasing is in order",
         .Page = "H\nJune 2, 2009\nJune 1, 2009\nEND\n",
         .NewestFirst = true},
        {.Name = "the stopper read as a run reads it: none, so no foot",
         .Page = "H\nJune 1, 2009\nEND\nJune 2, 2009\n",
         .Stopper = ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Check(c.Page, c.Stopper, c.NewestFirst), c.OutOfOrder);
    }
}

// A page of sections of distinct dates, some before 1950 and after 2050, with or without a head and a foot:
// the conversion writes it unchanged, but for its line ends, exactly when the check finds it in order, and
// what the conversion writes is in order. So the check follows the conversion's own order, whatever it is.
TEST(CheckPageOrder, FindsInOrderExactlyThePagesAConversionLeavesAsTheyAre) {
    std::mt19937 random(30);
    int inOrder = 0, outOfOrder = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> years;
        for (int year = 1900; year < 2100; year += 1 + static_cast<int>(random() % 40))
            years.push_back(year);
        std::shuffle(years.begin(), years.end(), random);
        years.resize(1 + random() % std::min<std::size_t>(years.size(), 5));
        // Often in order already, or in reverse, so both answers come up.
        if (random() % 3 == 0)
            std::sort(years.begin(), years.end());
        const bool newestFirst = random() % 2 == 0;
        std::string page = random() % 4 == 0 ? "" : "head\n";
        for (const int year : years)
            page += "<p>" + MonthOf[random() % 12] + " " + std::to_string(1 + random() % 28) + ", " +
                    std::to_string(year) + " entry\nmore\n";
        if (random() % 2 == 0)
            page += "END\nfoot\n";
        std::string crlf;
        for (const char c : page)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

        TTempFolder folder;
        WriteBytes(folder / "page.html", page);
        fs::create_directory(folder / "out");
        TConvertOptions options;
        options.NewestFirst = newestFirst;
        const std::optional<std::string> found = CheckPageOrder(folder / "page.html", End, options);
        ConvertFile(folder / "page.html", folder / "out", End, TLogSink(), options);
        const std::string written = ReadBytes(folder / "out/page.html");
        EXPECT_EQ(!found.has_value(), written == crlf) << page << "\n" << found.value_or("in order");
        EXPECT_EQ(CheckPageOrder(folder / "out/page.html", End, options), std::nullopt) << written;
        ++(found ? outOfOrder : inOrder);
    }
    EXPECT_GT(inOrder, 20);
    EXPECT_GT(outOfOrder, 20);
}

TEST(CheckPageOrder, FailsAsAConversionDoesOnAPageItCannotRead) {
    TTempFolder folder;
    WriteBytes(folder / "empty.html", "");
    struct TCase {
        std::string Name;
        std::string Path;
        std::string Outcome;
    };
    const std::vector<TCase> cases{
        {"missing file", folder / "missing.html", "EInOutError 2: File not found"},
        {"a folder", folder.Path().string(), "EInOutError 5: File access denied"},
        {"no path", "", "ENoInputError: No input file selected"},
        {"no lines", folder / "empty.html", "EStringListError: List index out of bounds (-1)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(test::Outcome([&] { CheckPageOrder(c.Path, End, {}); }), c.Outcome);
    }
}

} // namespace
} // namespace datesort
