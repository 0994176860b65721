// The conversion: sections in date order between the page head and foot, the log of what went where,
// where the sorted page goes, and what a failure leaves behind.
#include "PageLines.h"
#include "datesort/Convert.h"
#include "datesort/Errors.h"

#include "EngineTest.h"
#include "PageOutput.h"
#include "PassSteps.h"
#include "ReferencePass.h"
#include "ConvertLog.h"
#include "SectionSort.h"
#include "SortPass.h"
#include "SortedOutput.h"
#include "TestSupport.h"
#include "PageFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace datesort {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::SameBytes;
using test::TTempFolder;
using test::WriteBytes;

using TLog = std::vector<std::string>;

// A date that cannot be encoded fails the test through EXPECT and then comes back as 0, so the
// test runs on. An ASSERT would not compile here, as it returns nothing from a function that must
// return a value.
TDateValue Date(int year, int month, int day) {
    TDateValue date = 0;
    EXPECT_TRUE(TryEncodeDate(year, month, day, date));
    return date;
}

// The whole log of a run of page.html: its first line, the lines given, the closing empty line.
TLog RunLog(const TLog& sections, const std::string& name = "page.html") {
    // name is the bare file name without its folder, because that is all the log's first line
    // shows. A test that converts a file under another name must pass that name here.
    TLog log{"Converting file " + name};
    log.insert(log.end(), sections.begin(), sections.end());
    log.push_back("");
    return log;
}

// Lines joined with CR LF after each, as the sorted page holds them.
std::string Page(const std::vector<std::string>& lines) {
    // The last line gets its CR LF too, so a page whose input stops without a line end is still
    // expected to end with one: "only" becomes "only\r\n". CRs and zero bytes inside a line stay
    // as they are.
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// Converts a page file holding bytes in a folder of its own into a second folder.
struct TConversion {
    // Must stay the first member: members are initialised in the order they are declared, and both
    // folder paths below are built from it. It is also destroyed last.
    TTempFolder Temp;
    std::string InFolder = Temp / "in";
    std::string OutFolder = Temp / "out";
    // Filled by Sink, in the order the conversion reports its lines. It is not cleared between
    // runs, so each compared log needs a fresh TConversion.
    TLog Log;

    // Input and output get folders of their own because the sorted page takes the input's name,
    // and in one folder it would replace the input. create_directory makes one level only, so Temp
    // must exist by now.
    TConversion() {
        fs::create_directory(InFolder);
        fs::create_directory(OutFolder);
    }

    std::string InPath(const std::string& name = "page.html") const { return InFolder + "/" + name; }
    std::string OutPath(const std::string& name = "page.html") const { return OutFolder + "/" + name; }

    // Converts bytes as in/page.html with the stopper; returns the sorted page's bytes.
    std::string Run(const std::string& bytes, std::string_view stopper, char separator = '/') {
        // The input must be on disk before the conversion opens it. When ConvertFile throws, the
        // output is not read, and the caller can still look at Log and the output folder for what
        // the failed run left.
        WriteBytes(InPath(), bytes);
        ConvertFile(InPath(), OutFolder, stopper, Sink(), separator);
        return ReadBytes(OutPath());
    }

    // The sink holds a pointer to this object, so the object has to stay in place and alive while
    // a conversion uses the sink.
    TLogSink Sink() {
        // The line is copied into a string of its own, so the log does not depend on how long the
        // viewed text lives.
        return [this](std::string_view line) { Log.emplace_back(line); };
    }

    // Looks for entries of any name, so a half-written file under another name would be seen as
    // well as a finished page.
    bool OutFolderEmpty() const { return fs::is_empty(OutFolder); }
};

TEST(ConvertFile, SortsTheSevenLinePage) {
    TConversion conversion;
    // The page comes from a fixture and keeps its name news.html, so the expected log has to be
    // built with that name in place of the default.
    WriteBytes(conversion.InPath("news.html"), test::FixtureBytes("engine-news.html"));
    ConvertFile(conversion.InPath("news.html"), conversion.OutFolder, "End of news", conversion.Sink(), '/');
    EXPECT_TRUE(SameBytes(test::FixtureBytes("engine-news.sorted.html"), ReadBytes(conversion.OutPath("news.html"))));
    EXPECT_EQ(conversion.Log, RunLog(
                                  {
                                      "   Add Header records 0 to 0",
                                      "   For date 2009/06/12, copy recs 3 to 4",
                                      "   For date 2009/06/13, copy recs 1 to 2",
                                      "   Add Trailer records 5 to 6",
                                  },
                                  "news.html"));
}

struct TPageCase {
    std::string Name;
    // The raw bytes of the page with their line ends, unlike Output, whose lines have none and get
    // CR LF from Page.
    std::string Input;
    std::string Stopper;
    std::vector<std::string> Output; // lines of the sorted page
    TLog Sections;                   // the log between its first line and the closing empty line
};

// Runs each case on its own and uses EXPECT throughout, so a failing case does not hide the ones
// after it. The trace puts the case's name into the failure message.
void ExpectConversions(const std::vector<TPageCase>& cases) {
    for (const TPageCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new object for each case gives it an empty log and an empty output folder. With a
        // shared one, the lines of earlier cases would still be in Log.
        TConversion conversion;
        // Run has to come before the log is compared, since it is the conversion that fills Log.
        EXPECT_TRUE(SameBytes(Page(c.Output), conversion.Run(c.Input, c.Stopper)));
        EXPECT_EQ(conversion.Log, RunLog(c.Sections));
    }
}

// Sections of one day do not keep their input order, and these cases pin the order they do get: A
// B comes out as B A, and A B C D as C D A B. Replacing the sort by a stable one would change the
// pages and fail here. Sections whose dates all differ simply come out by date, whichever way
// round they came in.
TEST(ConvertFile, OrdersSectionsOfOneDayAsTheSortProcedureDoes) {
    ExpectConversions({
        {"two of one day",
         "H\nJune 12, 2009 A\nJune 12, 2009 B\nEND\n",
         "END",
         {"H", "June 12, 2009 B", "June 12, 2009 A", "END"},
         {"   Add Header records 0 to 0", "   For date 2009/06/12, copy recs 2 to 2",
          "   For date 2009/06/12, copy recs 1 to 1", "   Add Trailer records 3 to 3"}},
        {"four of one day",
         "H\nMay 1, 2009 A\nMay 1, 2009 B\nMay 1, 2009 C\nMay 1, 2009 D\nEND\n",
         "END",
         {"H", "May 1, 2009 C", "May 1, 2009 D", "May 1, 2009 A", "May 1, 2009 B", "END"},
         {"   Add Header records 0 to 0", "   For date 2009/05/01, copy recs 3 to 3",
          "   For date 2009/05/01, copy recs 4 to 4", "   For date 2009/05/01, copy recs 1 to 1",
          "   For date 2009/05/01, copy recs 2 to 2", "   Add Trailer records 5 to 5"}},
        {"two of one day among others",
         "H\nJune 10, 2009 A\nJune 12, 2009 B\nJune 12, 2009 C\nJune 13, 2009 D\nEND\n",
         "END",
         {"H", "June 10, 2009 A", "June 12, 2009 C", "June 12, 2009 B", "June 13, 2009 D", "END"},
         {"   Add Header records 0 to 0", "   For date 2009/06/10, copy recs 1 to 1",
          "   For date 2009/06/12, copy recs 3 to 3", "   For date 2009/06/12, copy recs 2 to 2",
          "   For date 2009/06/13, copy recs 4 to 4", "   Add Trailer records 5 to 5"}},
        {"increasing",
         "H\nJanuary 1, 2001 A\nFebruary 2, 2002 B\nMarch 3, 2003 C\nApril 4, 2004 D\nEND\n",
         "END",
         {"H", "January 1, 2001 A", "February 2, 2002 B", "March 3, 2003 C", "April 4, 2004 D", "END"},
         {"   Add Header records 0 to 0", "   For date 2001/01/01, copy recs 1 to 1",
          "   For date 2002/02/02, copy recs 2 to 2", "   For date 2003/03/03, copy recs 3 to 3",
          "   For date 2004/04/04, copy recs 4 to 4", "   Add Trailer records 5 to 5"}},
        {"decreasing",
         "H\nApril 4, 2004 D\nMarch 3, 2003 C\nFebruary 2, 2002 B\nJanuary 1, 2001 A\nEND\n",
         "END",
         {"H", "January 1, 2001 A", "February 2, 2002 B", "March 3, 2003 C", "April 4, 2004 D", "END"},
         {"   Add Header records 0 to 0", "   For date 2001/01/01, copy recs 4 to 4",
          "   For date 2002/02/02, copy recs 3 to 3", "   For date 2003/03/03, copy recs 2 to 2",
          "   For date 2004/04/04, copy recs 1 to 1", "   Add Trailer records 5 to 5"}},
    });
}

// The rules pinned here: the first line belongs to the head unless it is a date line, and a
// stopper in it starts no foot. A date line holding the stopper still opens a section. The foot
// runs from its stopper line up to the next date line, an empty stopper gives no foot, and a head
// or foot without lines gets no log line.
TEST(ConvertFile, HandlesTheEdgesOfHeadFootAndSections) {
    ExpectConversions({
        {"one line", "only\n", "END", {"only"}, {"   Add Header records 0 to 0"}},
        {"one line without a line end", "only", "END", {"only"}, {"   Add Header records 0 to 0"}},
        {"no date lines, with a foot",
         "a\nb END\nc\n",
         "END",
         {"a", "b END", "c"},
         {"   Add Header records 0 to 0", "   Add Trailer records 1 to 2"}},
        {"no date lines, no foot", "a\nb\nc\n", "END", {"a", "b", "c"}, {"   Add Header records 0 to 2"}},
        {"first line a date line",
         "June 13, 2009 A\nx\nJune 12, 2009 B\ny\n",
         "END",
         {"June 12, 2009 B", "y", "June 13, 2009 A", "x"},
         {"   For date 2009/06/12, copy recs 2 to 3", "   For date 2009/06/13, copy recs 0 to 1"}},
        {"stopper in the first line",
         "Head END\nJune 13, 2009 A\nJune 12, 2009 B\n",
         "END",
         {"Head END", "June 12, 2009 B", "June 13, 2009 A"},
         {"   Add Header records 0 to 0", "   For date 2009/06/12, copy recs 2 to 2",
          "   For date 2009/06/13, copy recs 1 to 1"}},
        {"stopper in the first line and later",
         "Head END\nJune 13, 2009 A\nEND\nfoot\n",
         "END",
         {"Head END", "June 13, 2009 A", "END", "foot"},
         {"   Add Header records 0 to 0", "   For date 2009/06/13, copy recs 1 to 1", "   Add Trailer records 2 to 3"}},
        {"a date line holding the stopper",
         "H\nJune 13, 2009 END A\nJune 12, 2009 B\nfoot END\nz\n",
         "END",
         {"H", "June 12, 2009 B", "June 13, 2009 END A", "foot END", "z"},
         {"   Add Header records 0 to 0", "   For date 2009/06/12, copy recs 2 to 2",
          "   For date 2009/06/13, copy recs 1 to 1", "   Add Trailer records 3 to 4"}},
        {"no line holds the stopper",
         "H\nJune 13, 2009 A\nx\nJune 12, 2009 B\ny\n",
         "END",
         {"H", "June 12, 2009 B", "y", "June 13, 2009 A", "x"},
         {"   Add Header records 0 to 0", "   For date 2009/06/12, copy recs 3 to 4",
          "   For date 2009/06/13, copy recs 1 to 2"}},
        {"the stopper compares case-sensitively",
         "H\nJune 13, 2009 A\nend\nJune 12, 2009 B\n",
         "END",
         {"H", "June 12, 2009 B", "June 13, 2009 A", "end"},
         {"   Add Header records 0 to 0", "   For date 2009/06/12, copy recs 3 to 3",
          "   For date 2009/06/13, copy recs 1 to 2"}},
        {"empty stopper",
         "H\nJune 13, 2009 A\nEND\nJune 12, 2009 B\n",
         "",
         {"H", "June 12, 2009 B", "June 13, 2009 A", "END"},
         {"   Add Header records 0 to 0", "   For date 2009/06/12, copy recs 3 to 3",
          "   For date 2009/06/13, copy recs 1 to 2"}},
        {"date lines below the stopper",
         "H\nJune 13, 2009\nEND\nfoot\nJune 12, 2009\nx\n",
         "END",
         {"H", "June 12, 2009", "x", "June 13, 2009", "END", "foot"},
         {"   Add Header records 0 to 0", "   For date 2009/06/12, copy recs 4 to 5",
          "   For date 2009/06/13, copy recs 1 to 1", "   Add Trailer records 2 to 3"}},
        // Changed from the old sort, which gave the head the key of 1 January 1950 and the foot that of 1
        // January 2050 and so wrote earlier sections above the head and later ones below the foot, and logged
        // every section of those two years as the head or the foot: the head is now first, the foot last,
        // and every dated section is logged by its date.
        {"dates before 1950 and after 2050, between the head and the foot (changed)",
         "H\nJune 1, 2060\nEND\nJune 1, 1940\n",
         "END",
         {"H", "June 1, 1940", "June 1, 2060", "END"},
         {"   Add Header records 0 to 0", "   For date 1940/06/01, copy recs 3 to 3",
          "   For date 2060/06/01, copy recs 1 to 1", "   Add Trailer records 2 to 2"}},
        {"a section dated 1 January 1950, below the head (changed)",
         "H\nJanuary 1, 1950 X\nEND\n",
         "END",
         {"H", "January 1, 1950 X", "END"},
         {"   Add Header records 0 to 0", "   For date 1950/01/01, copy recs 1 to 1", "   Add Trailer records 2 to 2"}},
        {"a section dated 1 January 2050, above the foot (changed)",
         "H\nEND\nJanuary 1, 2050 Y\n",
         "END",
         {"H", "January 1, 2050 Y", "END"},
         {"   Add Header records 0 to 0", "   For date 2050/01/01, copy recs 2 to 2", "   Add Trailer records 1 to 1"}},
        {"sections of the years 1950 and 2050, logged by their dates (changed)",
         "H\nJune 5, 1950 X\nEND\nMarch 3, 2050 Y\n",
         "END",
         {"H", "June 5, 1950 X", "March 3, 2050 Y", "END"},
         {"   Add Header records 0 to 0", "   For date 1950/06/05, copy recs 1 to 1",
          "   For date 2050/03/03, copy recs 3 to 3", "   Add Trailer records 2 to 2"}},
        {"a year below 1000, below the head (changed)",
         "H\nJune 13, 09 A\n",
         "END",
         {"H", "June 13, 09 A"},
         {"   Add Header records 0 to 0", "   For date 0009/06/13, copy recs 1 to 1"}},
        {"a day range read as a year, below the head (changed)",
         "<html>\n<p>April 12-15, 2007 A\n<p>June 3, 2007 B\n</html> END\n",
         "END",
         {"<html>", "<p>April 12-15, 2007 A", "<p>June 3, 2007 B", "</html> END"},
         {"   Add Header records 0 to 0", "   For date 0015/04/12, copy recs 1 to 1",
          "   For date 2007/06/03, copy recs 2 to 2", "   Add Trailer records 3 to 3"}},
        {"the first and the last day there are, between the head and the foot",
         "H\nDecember 31, 9999 Z\nJanuary 1, 1 A\nEND\n",
         "END",
         {"H", "January 1, 1 A", "December 31, 9999 Z", "END"},
         {"   Add Header records 0 to 0", "   For date 0001/01/01, copy recs 2 to 2",
          "   For date 9999/12/31, copy recs 1 to 1", "   Add Trailer records 3 to 3"}},
        {"an impossible date is an ordinary line",
         "H\nJune 31, 2009 x\nJune 12, 2009 B\n",
         "END",
         {"H", "June 31, 2009 x", "June 12, 2009 B"},
         {"   Add Header records 0 to 1", "   For date 2009/06/12, copy recs 2 to 2"}},
    });
}

// A date line with a paragraph tag before its date is cut at that tag, and both parts count as
// records. The part in front stays with whatever came above it, and the rest opens the new
// section.
TEST(ConvertFile, CountsSplitFragmentsInTheLog) {
    ExpectConversions({
        {"fragments end the sections above them",
         "H\nx<p>June 13, 2009 A\ny\ntext</p><p>June 12, 2009 B\nEND\n",
         "END",
         {"H", "x", "<p>June 12, 2009 B", "<p>June 13, 2009 A", "y", "text</p>", "END"},
         {"   Add Header records 0 to 1", "   For date 2009/06/12, copy recs 5 to 5",
          "   For date 2009/06/13, copy recs 2 to 4", "   Add Trailer records 6 to 6"}},
        {"the split after a rejected candidate",
         "H\n<P>Maybe next time.</P><P>June 13, 2009\n<p>June 12, 2009\n",
         "END",
         {"H", "<P>Maybe next time.</P>", "<p>June 12, 2009", "<P>June 13, 2009"},
         {"   Add Header records 0 to 1", "   For date 2009/06/12, copy recs 3 to 3",
          "   For date 2009/06/13, copy recs 2 to 2"}},
    });
}

// Once a foot has started, a later stopper line is an ordinary line of the section it stands in,
// so END 2 moves with June 12. A first line that is cut does give a head, namely the part before
// the tag, while an uncut date line in first place gives none.
TEST(ConvertFile, StartsTheFootOnceAndKeepsASplitFirstLinesFragment) {
    // The cut shifts the numbers of all that follows: "intro " is record 0 and the rest of the
    // same line record 1, so the June 12 line, the second of the input, is record 2. The blank at
    // the end of "intro " has to survive.
    ExpectConversions({
        {"only the first stopper line starts the foot",
         "H\nJune 13, 2009 A\nEND 1\nJune 12, 2009 B\nEND 2\n",
         "END",
         {"H", "June 12, 2009 B", "END 2", "June 13, 2009 A", "END 1"},
         {"   Add Header records 0 to 0", "   For date 2009/06/12, copy recs 3 to 4",
          "   For date 2009/06/13, copy recs 1 to 1", "   Add Trailer records 2 to 2"}},
        {"stopper lines side by side",
         "H\nEND\nEND\nEND\n",
         "END",
         {"H", "END", "END", "END"},
         {"   Add Header records 0 to 0", "   Add Trailer records 1 to 3"}},
        {"a split first line's fragment is the head",
         "intro <p>June 13, 2009 A\nJune 12, 2009 B\n",
         "END",
         {"intro ", "June 12, 2009 B", "<p>June 13, 2009 A"},
         {"   Add Header records 0 to 0", "   For date 2009/06/12, copy recs 2 to 2",
          "   For date 2009/06/13, copy recs 1 to 1"}},
        {"a split first line with a foot",
         "intro <p>June 13, 2009 A\nmore\nEND\nJune 12, 2009 B\n",
         "END",
         {"intro ", "June 12, 2009 B", "<p>June 13, 2009 A", "more", "END"},
         {"   Add Header records 0 to 0", "   For date 2009/06/12, copy recs 4 to 4",
          "   For date 2009/06/13, copy recs 1 to 2", "   Add Trailer records 3 to 3"}},
    });
}

// Only line ends are rewritten, to CR LF. A CR without an LF after it does not end a line, so
// "H\rJune 13, 2009\r" is one line. It is a date line in first place, and the page therefore has
// no head.
TEST(ConvertFile, KeepsEveryByteOfEveryLine) {
    // Take care when editing the texts: a hex escape swallows each hex digit that follows it, so a
    // letter from a to f right after one would change the byte. The zero byte is added as a
    // std::string because a plain literal would end at it.
    ExpectConversions({
        // Changed from the old reader, which dropped lone CRs and ended the page at any byte 26: the lone CR
        // and the 26 followed by more text are now bytes of their lines, and only the 26 at the end is gone.
        {"marks, bytes above 127, lone CRs, a 26 inside the page and one at its end (changed)",
         "\xef\xbb\xbfH\r\nJune 13, 2009 \xe9t\xe9\r\na\rb\nJune 12, 2009 B" + std::string(1, '\0') +
             "\n\x1a and all of this\x1a",
         "END",
         {"\xef\xbb\xbfH", "June 12, 2009 B" + std::string(1, '\0'), "\x1a and all of this",
          "June 13, 2009 \xe9t\xe9", "a\rb"},
         {"   Add Header records 0 to 0", "   For date 2009/06/12, copy recs 3 to 4",
          "   For date 2009/06/13, copy recs 1 to 2"}},
        {"lines ended by CR alone are one line, written whole (changed)",
         "H\rJune 13, 2009\r",
         "END",
         {"H\rJune 13, 2009\r"},
         {"   For date 2009/06/13, copy recs 0 to 0"}},
        {"a byte 26 between two sections keeps the rest (changed)",
         "head\nJune 2, 2009 b\nJune 1, 2009 a\n\032June 3, 2009 c\nmore\n",
         "END",
         {"head", "June 1, 2009 a", "June 2, 2009 b", "\032June 3, 2009 c", "more"},
         {"   Add Header records 0 to 0", "   For date 2009/06/01, copy recs 2 to 2",
          "   For date 2009/06/02, copy recs 1 to 1", "   For date 2009/06/03, copy recs 3 to 4"}},
        {"a lone CR keeps the words apart (changed)",
         "head\nJune 1, 2009 a\rb\n",
         "END",
         {"head", "June 1, 2009 a\rb"},
         {"   Add Header records 0 to 0", "   For date 2009/06/01, copy recs 1 to 1"}},
        {"empty lines",
         "\n\nJune 13, 2009\n\n",
         "END",
         {"", "", "June 13, 2009", ""},
         {"   Add Header records 0 to 1", "   For date 2009/06/13, copy recs 2 to 3"}},
    });
}

// The separator changes the date in the log and nothing else, so the lines for the head and the
// foot are the same in each round.
TEST(ConvertFile, WritesTheDateSeparatorItIsGiven) {
    for (char separator : {'-', '.', '/'}) {
        SCOPED_TRACE(separator);
        TConversion conversion;
        conversion.Run("H\nJune 13, 2009 A\nEND\n", "END", separator);
        // Made a string because adding a char to a literal would move the pointer along the text
        // and not append the character.
        const std::string sep(1, separator);
        EXPECT_EQ(conversion.Log, RunLog({"   Add Header records 0 to 0",
                                          "   For date 2009" + sep + "06" + sep + "13, copy recs 1 to 1",
                                          "   Add Trailer records 2 to 2"}));
    }
}

// Bytes 26 at the end do not count as part of the page, so a page made of them alone has no lines,
// just like an empty file. The error comes before the first log line, and not even the file's name
// is logged.
TEST(ConvertFile, RaisesAListErrorForAPageWithoutLines) {
    for (const std::string& bytes : {std::string(), std::string("\x1a"), std::string("\x1a\x1a\x1a")}) {
        // The trace shows the length, 0, 1 or 3, because the bytes themselves would not be
        // readable in a message.
        SCOPED_TRACE(bytes.size());
        TConversion conversion;
        // Outcome turns the exception into text holding its class and message, so one comparison
        // checks both. The conversion throws inside Run, before Run tries to read an output that
        // does not exist.
        EXPECT_EQ(test::Outcome([&] { conversion.Run(bytes, "END"); }),
                  "EStringListError: List index out of bounds (-1)");
        EXPECT_TRUE(conversion.Log.empty());
        EXPECT_TRUE(conversion.OutFolderEmpty());
        // The input was closed: another program may write it now.
        test::TForeignWriteLock lock(conversion.InPath());
        EXPECT_TRUE(lock.Held());
    }
}

// Each way of failing to open the input has its own error, and none may leave a log line or an
// output file. The numbers in the messages are part of what is compared.
TEST(ConvertFile, FailsToOpenTheInputWithoutLoggingOrWriting) {
    struct TCase {
        std::string Name;
        std::string Path; // relative to the input folder; empty for no path at all
        std::string Outcome;
    };
    const std::vector<TCase> cases = {
        {"missing file", "missing.html", "EInOutError 2: File not found"},
        {"missing folder", "missing/page.html", "EInOutError 3: Invalid filename"},
        {"a folder", ".", "EInOutError 5: File access denied"},
        {"no path", "", "ENoInputError: No input file selected"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TConversion conversion;
        // An empty Path stands for an empty argument. Passed through InPath it would become the
        // input folder with a slash at its end, which is another case.
        const std::string path = c.Path.empty() ? std::string() : conversion.InPath(c.Path);
        // ConvertFile is called directly, because Run would first write a page.html and so create
        // the very input that has to be missing.
        EXPECT_EQ(test::Outcome([&] { ConvertFile(path, conversion.OutFolder, "END", conversion.Sink(), '/'); }),
                  c.Outcome);
        EXPECT_TRUE(conversion.Log.empty());
        EXPECT_TRUE(conversion.OutFolderEmpty());
    }
}

// The log is complete, closing empty line included, before the output file is created. A caller
// that sees the log end can therefore not conclude that the page was written, and has to wait for
// ConvertFile to return.
TEST(ConvertFile, LogsTheWholeRunBeforeTheOutputFails) {
    TConversion conversion;
    // The input is valid, so that the output folder is the only thing that can fail. Without a
    // stopper line there is no foot, and the expected log has no trailer line.
    WriteBytes(conversion.InPath(), "H\nJune 13, 2009 A\n");
    const std::string missing = conversion.Temp / "missing";
    const std::string outcome =
        test::Outcome([&] { ConvertFile(conversion.InPath(), missing, "END", conversion.Sink(), '/'); });
#ifdef _WIN32
    // Windows joins the name with a backslash and words the error in the system's own language, so
    // the expected text is asked from the system and not spelled out.
    EXPECT_EQ(outcome, "EFCreateError: Cannot create file \"" + missing + "\\page.html\". " +
                           test::SystemMessage(ERROR_PATH_NOT_FOUND));
#else
    EXPECT_EQ(outcome, "EFCreateError: Cannot create file \"" + missing + "/page.html\". No such file or directory");
#endif
    EXPECT_EQ(conversion.Log, RunLog({"   Add Header records 0 to 0", "   For date 2009/06/13, copy recs 1 to 1"}));
    // A missing output folder is an error and is not created on the way.
    EXPECT_FALSE(fs::exists(missing));
}

// With the input's own folder as the output folder, both paths name the same file, so the sorted
// page takes the place of its source. That works only if the input's bytes are no longer needed
// from that file once it is replaced.
TEST(ConvertFile, ReplacesTheInputWhenWritingIntoItsOwnFolder) {
    TConversion conversion;
    WriteBytes(conversion.InPath(), "H\nJune 13, 2009 A\nJune 12, 2009 B\n");
    ConvertFile(conversion.InPath(), conversion.InFolder, "END", conversion.Sink(), '/');
    EXPECT_TRUE(SameBytes(Page({"H", "June 12, 2009 B", "June 13, 2009 A"}), ReadBytes(conversion.InPath())));
    // Exactly one entry may remain. A second one would be a working file left behind by the
    // replacement.
    EXPECT_EQ(std::distance(fs::directory_iterator(conversion.InFolder), fs::directory_iterator()), 1);
}

// A progress bar is fed the steps in order, and the bytes written grow to the whole output's size.
TEST(ConvertFile, ReportsItsProgressStepByStepUpToTheWholeOutput) {
    TConversion conversion;
    WriteBytes(conversion.InPath(), "H\nJune 13, 2009 A\nJune 12, 2009 B\nEND\n");
    // Must outlive the conversion, because the callback below holds a reference to it.
    std::vector<TConvertProgress> reports;
    TConvertOptions options;
    options.OnProgress = [&](const TConvertProgress& progress) { reports.push_back(progress); };
    ConvertFile(conversion.InPath(), conversion.OutFolder, TStopper("END"), conversion.Sink(), options);
    // The size is taken from the finished file, so the reported numbers are checked against what
    // is really on disk and not against each other.
    const std::uint64_t size = ReadBytes(conversion.OutPath()).size();
    // An ASSERT, since front and back on an empty vector are undefined and the test must not go on
    // to them.
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.front().Step, TConvertStep::Loaded);
    EXPECT_EQ(reports.back().Step, TConvertStep::Flushed);
    EXPECT_EQ(reports.back().BytesWritten, size);
    // Neighbours are compared with "not less", so several reports within one step, or a new step
    // without new bytes, are fine. The cast relies on the steps being numbered in the order they
    // happen: a step added to TConvertStep has to go in its proper place.
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(static_cast<int>(reports[i].Step), static_cast<int>(reports[i - 1].Step));
        EXPECT_GE(reports[i].BytesWritten, reports[i - 1].BytesWritten);
    }
    // The output's size need not be known yet when the page has just been loaded. From every later
    // step on it must be the final size, or a progress bar would work with a wrong total.
    for (const TConvertProgress& progress : reports)
        EXPECT_TRUE(progress.Step == TConvertStep::Loaded || progress.OutputSize == size);
}

TEST(ConvertFile, NamesTheOutputAfterTheInputFile) {
    TConversion conversion;
    // create_directories makes both levels; create_directory would fail on the missing parent.
    fs::create_directories(conversion.InFolder + "/deep/er");
    WriteBytes(conversion.InPath("deep/er/news page.htm"), "H\n");
    // The output goes straight into the output folder: the subfolders deep/er of the input are not
    // repeated there. The slash at the folder's end and the blank in the name are part of the
    // test.
    ConvertFile(conversion.InPath("deep/er/news page.htm"), conversion.OutFolder + "/", "END", conversion.Sink(), '/');
    EXPECT_EQ(ReadBytes(conversion.OutPath("news page.htm")), "H\r\n");
    EXPECT_EQ(conversion.Log, RunLog({"   Add Header records 0 to 0"}, "news page.htm"));
}

// A slash is added only where the folder does not already end in a separator, and an empty folder
// gives the bare name, without a slash that would turn it into a path from the root.
TEST(OutputPath, JoinsFolderAndInputNameWithOneSlash) {
    struct TCase {
        std::string Folder;
        std::string Input;
        std::string Path;
    };
#ifdef _WIN32
    // "\\" and "/" both separate folders, and the name ends at a drive's ":" too; "\\" joins.
    const std::vector<TCase> cases = {
        {"out", "in/page.html", "out\\page.html"},
        {"out/", "in\\page.html", "out/page.html"},
        {"out\\", "in/page.html", "out\\page.html"},
        {"C:\\", "C:\\in\\page.html", "C:\\page.html"},
        {"C:\\a\\Sorted Files", "page.html", "C:\\a\\Sorted Files\\page.html"},
        {"", "in\\page.html", "page.html"},
        {"out", "D:deep.htm", "out\\deep.htm"},
    };
#else
    // For "out/" the name page.html follows directly, giving "out/page.html" and not
    // "out//page.html". The root "/" works the same way and gives "/page.html". However deep the
    // input lies, only what follows its last slash is used.
    const std::vector<TCase> cases = {
        {"out", "in/page.html", "out/page.html"}, {"out/", "in/page.html", "out/page.html"},
        {"/", "/in/page.html", "/page.html"},     {"/a/Sorted Files", "page.html", "/a/Sorted Files/page.html"},
        {"", "in/page.html", "page.html"},        {"out", "/x/y/z/deep.htm", "out/deep.htm"},
    };
#endif
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Folder + " + " + c.Input);
        EXPECT_EQ(OutputPath(c.Folder, c.Input), c.Path);
    }
    EXPECT_EQ(InputFileName("a/b/c.html"), "c.html");
    EXPECT_EQ(InputFileName("c.html"), "c.html");
#ifdef _WIN32
    EXPECT_EQ(InputFileName("a\\b\\c.html"), "c.html");
    EXPECT_EQ(InputFileName("C:c.html"), "c.html");
#else
    EXPECT_EQ(InputFileName("a\\b:c.html"), "a\\b:c.html"); // only "/" separates folders here
#endif
}

// Year, month and day are padded with zeros to four, two and two digits. This makes the order of
// the keys as text the order of the dates, which the test on real pages relies on when it compares
// keys as strings.
TEST(DateKey, IsTheDateAsYyyyMmDdWithTheSeparator) {
    EXPECT_EQ(DateKey(Date(2009, 6, 13), '/'), "2009/06/13");
    EXPECT_EQ(DateKey(Date(2009, 6, 13), '-'), "2009-06-13");
    // The year is the number 9 itself and not a short form of 2009 or 1909, so three zeros are put
    // before it.
    EXPECT_EQ(DateKey(Date(9, 1, 2), '/'), "0009/01/02");
    EXPECT_EQ(DateKey(Date(1, 1, 1), '.'), "0001.01.01");
    EXPECT_EQ(DateKey(Date(9999, 12, 31), '/'), "9999/12/31");
    EXPECT_EQ(DateKey(Date(1950, 1, 1), '/'), "1950/01/01");
}

#ifndef _WIN32
// POSIX takes the locale from LC_ALL; Windows has the user's regional settings (tests/windows).
TEST(LocaleDateSeparator, FallsBackToSlash) {
    const char* saved = std::getenv("LC_ALL");
    // The value is copied at once, because the text getenv points to may change or go away when
    // setenv is called. An empty optional records that the variable was not set, which differs
    // from being set to nothing.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    // "C" and "POSIX" are the standard's plain locales, and the last name is one the system is not
    // expected to have. All three must end in the same separator.
    for (const char* locale : {"C", "POSIX", "xx_NOWHERE.none"}) {
        SCOPED_TRACE(locale);
        ::setenv("LC_ALL", locale, 1);
        EXPECT_EQ(LocaleDateSeparator(), '/');
    }
    // Put back so that later tests in this process see the environment they would have seen
    // without this one. EXPECT does not leave the function, so a failed check above still gets
    // here.
    if (previous)
        ::setenv("LC_ALL", previous->c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}
#endif

// Entry labels in the order SortByDate leaves them; H is the page head and T its foot, whatever their dates.
std::string SortedLabels(const std::vector<std::pair<char, TDateValue>>& sections) {
    // Each entry carries its position in sections as its index. The sort moves the entries, and
    // the index then leads back to the label.
    std::vector<TSectionKey> entries;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const char label = sections[i].first;
        // The dates given with H and T are not passed on. Their place comes from the kind of key,
        // which is why a case may give a section the same date as its head or foot.
        entries.push_back(label == 'H'   ? TSectionKey::Head(i)
                          : label == 'T' ? TSectionKey::Foot(i)
                                         : TSectionKey(static_cast<std::int64_t>(i), sections[i].second));
    }
    // Sorts in place, so the labels must be read from entries afterwards.
    test::SortByDate(entries);
    std::string labels;
    for (TSectionKey entry : entries)
        labels += sections[static_cast<std::size_t>(entry.Index())].first;
    return labels;
}

TEST(SortByDate, FollowsTheFixedProcedureForEqualDates) {
    // These two dates are also given to ordinary sections below (X and Y), to show that such a
    // section still stays between head and foot.
    const TDateValue head = Date(1950, 1, 1);
    const TDateValue foot = Date(2050, 1, 1);
    const TDateValue june10 = Date(2009, 6, 10), june12 = Date(2009, 6, 12), june13 = Date(2009, 6, 13);
    struct TCase {
        std::string Name;
        std::vector<std::pair<char, TDateValue>> Sections;
        std::string Sorted;
    };
    // What happens to equal dates depends on how many entries there are and where they stand:
    // three of one day on their own come out as C B A, but four between a head and a foot as C D A
    // B. The results cannot be worked out by a simple rule such as "reversed".
    const std::vector<TCase> cases = {
        {"none", {}, ""},
        {"one", {{'A', june12}}, "A"},
        {"two of one day", {{'H', head}, {'A', june12}, {'B', june12}, {'T', foot}}, "HBAT"},
        {"four of one day",
         {{'H', head}, {'A', june12}, {'B', june12}, {'C', june12}, {'D', june12}, {'T', foot}},
         "HCDABT"},
        {"two of one day among others",
         {{'H', head}, {'A', june10}, {'B', june12}, {'C', june12}, {'D', june13}, {'T', foot}},
         "HACBDT"},
        {"increasing",
         {{'H', head}, {'A', Date(2001, 1, 1)}, {'B', Date(2002, 1, 1)}, {'C', Date(2003, 1, 1)}, {'T', foot}},
         "HABCT"},
        {"decreasing",
         {{'T', foot}, {'C', Date(2003, 1, 1)}, {'B', Date(2002, 1, 1)}, {'A', Date(2001, 1, 1)}, {'H', head}},
         "HABCT"},
        // Changed from the old sort, where a section of the head's date came out above it: the head is
        // below every section.
        {"head, a section of 1 January 1950, foot (changed)", {{'H', head}, {'X', head}, {'T', foot}}, "HXT"},
        {"head, foot, a section of 1 January 2050", {{'H', head}, {'T', foot}, {'Y', foot}}, "HYT"},
        {"sections before 1950 and after 2050 (changed)",
         {{'H', head}, {'B', Date(2060, 1, 1)}, {'T', foot}, {'A', Date(1940, 1, 1)}},
         "HABT"},
        {"all of one day", {{'A', june12}, {'B', june12}, {'C', june12}}, "CBA"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SortedLabels(c.Sections), c.Sorted);
    }
}

// Sorts the same random entries with the engine's sort and with the reference procedure and
// compares the order of the original positions. Comparing dates alone would miss any difference
// among sections of one day.
TEST(SortByDate, GivesTheProceduresOrderForManyDuplicateDates) {
    // The fixed seed gives the same numbers in each run, so a failing round can be repeated. The
    // values are reduced with % because the library's distributions may give other results from
    // one implementation to the next.
    std::mt19937 random(20090613);
    for (int round = 0; round < 2000; ++round) {
        // From 2 to 41 entries. The lower bound matters: in rounds with a head and a foot, these
        // are the first and the last entry and need to be two different ones.
        const std::size_t count = 2 + random() % 40;
        // Mostly a few dates shared by many sections; every eighth round all dates differ. Every other round
        // the dates lie far apart (from the first years there are to the last), and every third has a head
        // first and a foot last.
        const auto distinct = round % 8 == 0 ? 1000000 : 1 + random() % 6;
        const bool ends = round % 3 == 0;
        std::vector<TSectionKey> actual;
        std::vector<test::TReferenceRecord> expected;
        for (std::size_t i = 0; i < count; ++i) {
            const bool head = ends && i == 0, foot = ends && i + 1 == count;
            const auto pick = static_cast<std::uint64_t>(random() % distinct);
            // Even rounds take neighbouring days, 40000 plus the pick. Odd rounds spread the picks
            // 600000 days apart, so pick 5 lies 3000000 days after the first day, which is still
            // within the year 9999.
            const TDateValue date =
                round % 2 == 0 ? static_cast<TDateValue>(40000 + pick)
                               : TSectionKey::FirstDay + static_cast<TDateValue>(pick % 6 * 600000 + pick / 6 % 100000);
            actual.push_back(head   ? TSectionKey::Head(i)
                             : foot ? TSectionKey::Foot(i)
                                    : TSectionKey(static_cast<std::int64_t>(i), date));
            // The reference record must describe the same entry as the key above: the same
            // position i, and 1 for a head, 2 for a foot, 0 for a dated section.
            expected.push_back({date, i, 0, head ? 1 : foot ? 2 : 0});
        }
        test::SortByDate(actual);
        // The last argument is the index of the last entry and not the count, hence the minus 1.
        test::ReferenceSort(expected, 0, static_cast<std::ptrdiff_t>(expected.size()) - 1);
        std::vector<std::size_t> actualOrder, expectedOrder;
        for (std::size_t i = 0; i < count; ++i) {
            actualOrder.push_back(static_cast<std::size_t>(actual[i].Index()));
            expectedOrder.push_back(expected[i].First);
        }
        // An ASSERT stops at the first round that differs, since one wrong order is enough to look
        // into and the rest would flood the output.
        ASSERT_EQ(actualOrder, expectedOrder) << "round " << round;
    }
}

TEST(SortPage, PassesOnAReadFailureWithoutLoggingAnything) {
    test::TTestPage page(
        std::make_unique<test::TPieceSource>("H\nJune 13, 2009 A\nJune 12, 2009 B\n", std::vector<std::size_t>{3}, 20),
        4);
    // The error comes out of Load, so a page read only in part does not get as far as being sorted
    // or logged.
    EXPECT_EQ(test::Outcome([&] { page.Load(); }), "EInOutError 5: I/O error 5");
    EXPECT_TRUE(page.Bytes().empty());
}

TEST(SortPage, ClosesThePageItRead) {
    auto source = std::make_unique<test::TPieceSource>("H\nJune 13, 2009 A\n");
    // Fetched before the source is moved into the page, after which the test can no longer ask it.
    // The shared pointer keeps the counter alive even if the source is gone by the time it is
    // checked.
    const std::shared_ptr<int> closed = source->ClosedCount();
    test::TTestPage page(std::move(source));
    page.Load();
    // Closed before the sort on purpose: the page's bytes must remain usable after the file has
    // been let go, since both the sort and the output below still read them.
    page.Close();
    EXPECT_EQ(*closed, 1);
    EXPECT_FALSE(page.IsOpen());
    TWorkers workers(0);
    // An empty log function is passed, so the sort has to work without anyone listening.
    const TSortedPage sorted = SortPage(page.Bytes(), "p", TStopper("END"), {}, '/', false, workers);
    // The page's bytes are handed over again next to the sorted result, and they must be the same
    // bytes that were sorted.
    EXPECT_EQ(test::SortedOutput(sorted, page.Bytes(), workers), "H\r\nJune 13, 2009 A\r\n");
}

// Sorts page read in the given way and returns the log followed by the output.
TLog SortedWith(std::unique_ptr<test::TByteSource> source, std::size_t blockSize) {
    // The page has to live until the output is put together at the end, because that step takes
    // its bytes once more.
    test::TTestPage page(std::move(source), blockSize);
    page.Load();
    TLog result;
    TWorkers workers(0);
    const TSortedPage sorted = SortPage(
        page.Bytes(), "p", TStopper("END"), [&result](std::string_view line) { result.emplace_back(line); }, '/',
        false, workers);
    // Added last, after the sort has sent its log lines, so the output is the last element. One
    // comparison of two results then covers both the log and the page.
    result.push_back(test::SortedOutput(sorted, page.Bytes(), workers));
    return result;
}

// Which lines are date lines is decided by the bytes of each line alone: however the page reaches the
// reader, in whatever pieces, the same lines open sections, down to names that run across the places
// where the reader's storage ends.
TEST(SortPage, FindsTheSameDateLinesWhateverPiecesThePageComesIn) {
    std::string page = "Head with May in it\n";
    std::mt19937 random(13062009);
    // Besides real dates there are words that merely begin like a month (mayor, MAYBE, Marching),
    // names cut by a tag, by a lone CR and by a line end, and mixed capitals. The line with 5000
    // letters is longer than the largest block size used below, so it cannot fit into one block.
    const std::vector<std::string> lines = {"<p>June 13, 2009 first</p>",
                                            "the mayor may march in May",
                                            "text</p><p><b>MARCH 2, 2011</b>",
                                            "no date here",
                                            "SePtEmBeR 9, 1999\r",
                                            "Dec\rember 25, 2008 (a lone CR inside the name)",
                                            "MAYBE June 13, 2009",
                                            "Marching on May 5, 2009",
                                            "<b>jan</b>uary 4, 2001",
                                            "august 31, 2020",
                                            std::string(5000, 'x') + " November 11, 1918",
                                            "Octob",
                                            "er 1, 2001 (the name cut by a line end)",
                                            "END of news",
                                            "july 4, 1976 after the foot",
                                            "feb"};
    for (int i = 0; i < 300; ++i)
        page += lines[random() % lines.size()] + (random() % 3 == 0 ? "\r\n" : "\n");
    page += "december 31, 1999"; // no line end

    // Counted with the reader and FindDate directly, without the sort, as an independent check on
    // the log the other runs are compared with.
    std::size_t dateLines = 0;
    {
        TPageReader reader;
        reader.OpenSource(test::OpenMemorySource(page));
        while (!reader.PageEnded()) {
            TDateValue date = 0;
            // FindDate gives 0 when the line has no date. The date it fills in is not needed for
            // the count.
            dateLines += FindDate(DateText(reader.NextLine()), date) > 0 ? 1 : 0;
        }
    }
    // The run with the default block size is the yardstick for all the others, log and output
    // alike.
    const TLog expected = SortedWith(test::OpenMemorySource(page), DefaultBlockSize);
    const auto dated = std::count_if(expected.begin(), expected.end(),
                                     [](const std::string& line) { return line.rfind("   For date ", 0) == 0; });
    // Each date line must have opened one section. Without this check, a yardstick that missed
    // dates would pass as long as the other runs missed the same ones.
    ASSERT_EQ(static_cast<std::size_t>(dated), dateLines);

    // With a block of 1 byte a boundary falls between any two bytes, so each month name is cut at
    // every place. The odd sizes move the boundaries along from line to line, and 4096 is still
    // shorter than the longest line.
    for (std::size_t blockSize : {1, 2, 3, 5, 7, 13, 64, 4096}) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        EXPECT_EQ(SortedWith(test::OpenMemorySource(page), blockSize), expected);
        // A source of unknown size makes the reader move to new storage again and again.
        EXPECT_EQ(
            SortedWith(std::make_unique<test::TPieceSource>(page, std::vector<std::size_t>{blockSize, 1}), blockSize),
            expected);
    }
}

// Real pages: the sorted page holds exactly the pieces the page was cut into, each section in one piece
// and in date order.
TEST(ConvertFile, KeepsEveryLineOfRealPagesAndOrdersTheirSections) {
    const fs::path corpus = DATESORT_REAL_CORPUS;
    // The pages are optional: without the folder the test is skipped and not failed. A folder that
    // exists but holds no files does fail, at the count of pages at the end.
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no real pages at " << corpus;
    // regex_match needs the whole line to fit, so the three leading blanks and each word are
    // checked too. The slashes match the separator passed to ConvertFile below.
    const std::regex dated(R"(   For date (\d{4})/(\d{2})/(\d{2}), copy recs (\d+) to (\d+))");
    const std::regex fixed(R"(   Add (Header|Trailer) records (\d+) to (\d+))");
    std::size_t pages = 0;
    for (const auto& file : fs::directory_iterator(corpus)) {
        if (!file.is_regular_file())
            continue;
        ++pages;
        const std::string path = file.path().string();
        SCOPED_TRACE(path);

        // The pieces of the page: its lines, a date line cut in two where the split finds a "<P" (in the
        // line read without its lone CRs, which stay in the pieces).
        std::vector<std::string> pieces;
        // Keyed by the position in pieces, which is the record number the log uses.
        std::map<std::size_t, std::string> pieceKeys; // piece index -> date key of a date line's rest
        {
            TPageReader reader;
            reader.OpenPage(path);
            while (!reader.PageEnded()) {
                std::string_view line = reader.NextLine();
                const std::string text = DateText(line);
                TDateValue date = 0;
                // The date is looked for in the text without its lone CRs, so the position counts
                // in that text and not in line.
                if (const std::size_t position = FindDate(text, date); position > 0) {
                    std::string_view before, after;
                    SplitAtParagraph(text, position, before, after);
                    // The split may not lose or repeat a byte; the pieces below are built on that.
                    ASSERT_EQ(std::string(before) + std::string(after), text);
                    if (!before.empty()) {
                        // The length of before counts no lone CRs, so the place has to be carried
                        // over to the raw line. For "a\rb<p>June 13, 2009" before is "ab" with
                        // length 2, while the tag stands at 3 in the line.
                        const std::size_t cut = test::ReferenceCut({std::string(line), text}, before.size());
                        pieces.emplace_back(line.substr(0, cut));
                        line.remove_prefix(cut);
                    }
                    // Has to come after the front part is added and before the rest is: at that
                    // moment the size of pieces is the index the rest will get.
                    pieceKeys[pieces.size()] = DateKey(date, '/');
                }
                pieces.emplace_back(line);
            }
            reader.ClosePage();
        }

        TTempFolder out;
        TLog log;
        // The pieces above were found by a separate reading of the file, so the conversion is
        // compared with something it did not produce itself.
        ConvertFile(
            path, out.Path().string(), DefaultStopper, [&log](std::string_view line) { log.emplace_back(line); }, '/');
        const std::string output = ReadBytes(out / file.path().filename().string());

        // The output, cut at its CR LF pairs (exact, since no line the reader delivers holds an LF), against
        // the pieces: the same multiset.
        std::vector<std::string> written;
        for (std::size_t from = 0; from < output.size();) {
            const std::size_t end = output.find("\r\n", from);
            // Every line of the output must end in CR LF. This must stop the test: with npos, the
            // addition below would wrap round to 1 and the loop would not end.
            ASSERT_NE(end, std::string::npos);
            written.push_back(output.substr(from, end - from));
            from = end + 2;
        }
        // Copies are sorted, because the check of the log below still needs both lists in their
        // own order.
        std::vector<std::string> sortedPieces = pieces, sortedWritten = written;
        std::sort(sortedPieces.begin(), sortedPieces.end());
        std::sort(sortedWritten.begin(), sortedWritten.end());
        // Compared inside EXPECT_TRUE so that a failure prints the two counts and not the text of
        // two whole pages.
        EXPECT_TRUE(sortedPieces == sortedWritten) << pieces.size() << " pieces, " << written.size() << " written";

        // The log: each section's stretch in output order, covering the output in order, with the keys
        // (the head first and the foot last) never going down.
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log.front(), "Converting file " + file.path().filename().string());
        EXPECT_EQ(log.back(), "");
        std::size_t at = 0;
        // Starts empty, which as text is below every key, so the first section passes the
        // comparison.
        std::string lastKey;
        std::vector<bool> covered(pieces.size(), false);
        // Leaves out the first and the last line, which were checked above. What remains must be
        // section lines.
        for (std::size_t i = 1; i + 1 < log.size(); ++i) {
            std::smatch m;
            std::string key;
            std::size_t first = 0, last = 0;
            if (std::regex_match(log[i], m, dated)) {
                key = m[1].str() + "/" + m[2].str() + "/" + m[3].str();
                first = std::stoul(m[4].str());
                last = std::stoul(m[5].str());
                // Checked before the lookup with [], which would otherwise add an empty entry for
                // a missing piece.
                ASSERT_TRUE(pieceKeys.contains(first)) << log[i] << ": no date line starts there";
                EXPECT_EQ(pieceKeys[first], key) << log[i];
            } else if (std::regex_match(log[i], m, fixed)) {
                // The head before and the foot after every date.
                key = m[1].str() == "Header" ? "0000/00/00" : "9999/99/99";
                // The made-up keys work as text: "0000/00/00" is below the earliest date,
                // 0001/01/01, and "9999/99/99" above the latest, 9999/12/31.
                first = std::stoul(m[2].str());
                last = std::stoul(m[3].str());
            } else {
                FAIL() << "log line " << i << ": [" << log[i] << "]";
            }
            // Equal keys are allowed, since several sections may share a day. The order among
            // those is not checked here but in the sort's own tests.
            EXPECT_LE(lastKey, key) << log[i] << " after " << lastKey;
            lastKey = key;
            ASSERT_LE(first, last);
            // Both limits are checked before the loop uses the numbers as indexes into pieces and
            // covered.
            ASSERT_LT(last, pieces.size());
            // k walks through the section's pieces in input order while at walks through the
            // output without a jump, so each section must stand there in one run, directly after
            // the one before it.
            for (std::size_t k = first; k <= last; ++k, ++at) {
                ASSERT_LT(at, written.size());
                EXPECT_FALSE(covered[k]) << "piece " << k << " written twice";
                covered[k] = true;
                EXPECT_EQ(written[at], pieces[k]) << "piece " << k;
            }
        }
        // The log has to account for the whole output; lines written but not logged would leave at
        // short of the end.
        EXPECT_EQ(at, written.size());
        EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](bool c) { return c; }))
            << "a piece of the page was not written";
    }
    EXPECT_GT(pages, 0u);
}

} // namespace
} // namespace datesort
