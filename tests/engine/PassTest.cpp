// The fast pass against the plain line-by-line conversion: the window kernels, the scan in blocks on
// several threads, pages read mapped, from a stream and in pieces, stoppers of two forms, newest first,
// the read limit, and a mapped page cut short while it is read.
#include "ConvertLog.h"
#include "EngineTest.h"
#include "PageOutput.h"
#include "PageScan.h"
#include "ReferencePass.h"
#include "SectionSort.h"
#include "SortPass.h"
#include "SortedOutput.h"
#include "TestSupport.h"
#include "platform/Platform.h"

#include "datesort/Convert.h"
#include "datesort/Errors.h"
#include "PageFile.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <memory>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace datesort {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::SameBytes;
using test::TTempFolder;
using test::WriteBytes;
using textscan::TKernel;

const std::vector<TKernel> Kernels = {TKernel::Scalar, TKernel::Sse2, TKernel::Avx2};

const char* Name(TKernel kernel) {
    switch (kernel) {
    case TKernel::Scalar:
        return "scalar";
    case TKernel::Sse2:
        return "SSE2";
    case TKernel::Avx2:
        return "AVX2";
    }
    return "?";
}

TEST(WindowScanner, EveryKernelFindsTheLineBytesAndEveryMonthNameStart) {
    std::mt19937 random(1306);
    // Bytes that make month names, line ends and their neighbours likely.
    const std::string alphabet = "JjUuNnEeMmAaYyRrCcHhOoSsPpTtVvDdBbFfGgLl\r\n\x1a <>0123456789,\x80\xff";
    for (TKernel kernel : Kernels) {
        if (!textscan::KernelRuns(kernel))
            continue;
        SCOPED_TRACE(Name(kernel));
        const textscan::TWindowScanner scan = textscan::WindowScanner(kernel);
        const textscan::TWindowScanner lineEnds = textscan::LineEndScanner(kernel);
        for (int round = 0; round < 3000; ++round) {
            std::string bytes(66, ' ');
            for (char& c : bytes)
                c = alphabet[random() % alphabet.size()];
            if (round % 7 == 0) // a whole name somewhere, in some letter case
                bytes.replace(random() % 60, 3, round % 2 ? "Dec" : "mAY");
            textscan::TWindowMasks masks, ends;
            scan(bytes.data(), masks);
            lineEnds(bytes.data(), ends);
            ASSERT_EQ(ends.Lf, masks.Lf);
            ASSERT_EQ(ends.Cr, masks.Cr);
            for (unsigned k = 0; k < 64; ++k) {
                const bool bit = ((masks.Names >> k) & 1) != 0;
                ASSERT_EQ(((masks.Lf >> k) & 1) != 0, bytes[k] == '\n') << "byte " << k;
                ASSERT_EQ(((masks.Cr >> k) & 1) != 0, bytes[k] == '\r') << "byte " << k;
                // A name's three letters are always found; the scalar kernel finds nothing else.
                bool trigram = false;
                for (std::string_view name : MonthNames)
                    trigram = trigram || std::equal(name.begin(), name.begin() + 3, bytes.begin() + k,
                                                    [](char a, char b) { return a == (b & ~0x20); });
                if (trigram) {
                    ASSERT_TRUE(bit) << "byte " << k;
                }
                if (kernel == TKernel::Scalar) {
                    ASSERT_EQ(bit, trigram) << "byte " << k;
                }
            }
        }
    }
}

// The scan's and the output's helpers over a run of windows: the CR LF pairs and lone CRs across the windows'
// edges as a byte-by-byte reading gives them, and a last window of any length, read in place or padded,
// with its masks cut to its bytes.
TEST(WindowScanner, PairsCrAndLfAcrossWindowEdgesAndReadsTheLastWindowOfAnyLength) {
    std::mt19937 random(2029);
    const std::string alphabet = "\r\n\r\nab Ma";
    for (TKernel kernel : Kernels) {
        if (!textscan::KernelRuns(kernel))
            continue;
        SCOPED_TRACE(Name(kernel));
        const textscan::TWindowScanner scan = textscan::WindowScanner(kernel);
        for (int round = 0; round < 400; ++round) {
            const std::size_t size = 1 + random() % 300;
            std::string bytes(size, ' ');
            for (char& c : bytes)
                c = alphabet[random() % alphabet.size()];
            if (size > 65 && round % 2 == 0)
                bytes.replace(63, 2, "\r\n"); // a CR LF across the first window's edge
            // A buffer that ends where the bytes end, so that a read past them is caught by the sanitizers.
            const auto copy = std::make_unique<char[]>(size);
            std::memcpy(copy.get(), bytes.data(), size);
            // The windows of the bytes up to end, with the rest readable after them (as a block of the scan's or
            // a range of the output's), or not (the page's end).
            const std::size_t end = round % 3 == 0 ? size : 1 + random() % size;
            textscan::TCrLfPairs pairs;
            for (std::size_t i = 0; i < end; i += 64) {
                const std::size_t n = std::min<std::size_t>(64, end - i);
                textscan::TWindowMasks masks;
                textscan::ScanWindow(scan, copy.get() + i, n, size - i, masks);
                const std::uint64_t crlf = pairs.Next(masks.Lf, masks.Cr);
                const bool lfAfter = n == 64 && i + 64 < end && bytes[i + 64] == '\n';
                const std::uint64_t lone = textscan::TCrLfPairs::LoneCrs(masks.Lf, masks.Cr, lfAfter);
                for (unsigned k = 0; k < 64; ++k) {
                    const std::size_t at = i + k;
                    const bool in = k < n;
                    SCOPED_TRACE("byte " + std::to_string(at) + " of " + std::to_string(end));
                    ASSERT_EQ(((masks.Lf >> k) & 1) != 0, in && bytes[at] == '\n');
                    ASSERT_EQ(((masks.Cr >> k) & 1) != 0, in && bytes[at] == '\r');
                    ASSERT_EQ(((crlf >> k) & 1) != 0, in && bytes[at] == '\n' && at > 0 && bytes[at - 1] == '\r');
                    ASSERT_EQ(((lone >> k) & 1) != 0,
                              in && bytes[at] == '\r' && !(at + 1 < end && bytes[at + 1] == '\n'));
                    if (!in) {
                        ASSERT_EQ((masks.Names >> k) & 1, 0u);
                    }
                }
            }
        }
    }
}

// Lines that make pages hard to cut and sort: date lines of every kind, cuts at "<P", names that are no
// dates, lone CRs, CR LF and LF ends, stopper lines and byte 26.
std::string RandomPage(std::mt19937& random, std::size_t lines, bool withEnd) {
    static const std::vector<std::string> pool = {
        "<p><b>June 13, 2009</b></p>",
        "text</p><p><b>MARCH 2, 2011</b> more",
        "Head with May in it",
        "the mayor may march in May",
        "December 25, 2008",
        "december 25, 2008",
        "MAYBE June 13, 2009",
        "Marching on May 5, 2009",
        "<P>Maybe next time.</P><P>June 13, 2009",
        "June 31, 2009 / May 1, 2009",
        "Dec\rember 24, 2008 (a lone CR inside the name)",
        "a\rb\r",
        "",
        "End of news",
        "July 4, 1976 End of news",
        "<p>January 1, 1950 on the head's day</p>",
        "<p>January 1, 2050 on the foot's day</p>",
        "<p>March 3, 1900 before the head</p>",
        "<p>March 3, 2100 after the foot</p>",
        "<p>May 1, 207 long before the others</p>",
        "<p>December 30, 1899 on day 0</p>",
        "no date here, just text and more text to make the line longer than a window of the scan",
        std::string(300, 'x') + " November 11, 1918",
        "<p>September 9, 1999 <p>twice",
    };
    std::string page;
    for (std::size_t n = 0; n < lines; ++n) {
        page += pool[random() % pool.size()];
        switch (random() % 4) {
        case 0:
            page += "\r\n";
            break;
        case 1:
            page += "\r";
            break;
        default:
            page += "\n";
        }
    }
    if (withEnd && random() % 3 == 0)
        page.insert(random() % (page.size() + 1), 1, '\x1a');
    return page;
}

// The page's bytes and log as the fast pass makes them.
test::TReferenceResult FastConvert(std::string_view bytes, const TStopper& stopper, TWorkers& workers,
                                   TKernel kernel = textscan::BestKernel(), bool newestFirst = false) {
    test::TReferenceResult result;
    try {
        const TSortedPage sorted = SortPage(
            bytes, "page.html", stopper, [&result](std::string_view line) { result.Log.emplace_back(line); }, '/',
            newestFirst, workers, kernel);
        result.Output = test::SortedOutput(sorted, bytes, workers);
        EXPECT_EQ(sorted.Index.OutputSize, result.Output.size()) << "the output's size was reckoned wrongly";
    } catch (const EStringListError&) {
        result.NoLines = true;
    }
    return result;
}

void ExpectSame(const test::TReferenceResult& expected, const test::TReferenceResult& actual) {
    EXPECT_EQ(actual.NoLines, expected.NoLines);
    EXPECT_TRUE(SameBytes(expected.Output, actual.Output));
    EXPECT_EQ(actual.Log, expected.Log);
}

TEST(FastPass, GivesThePlainConversionsPageAndLogWithEveryKernelAndThreads) {
    std::mt19937 random(20091306);
    TWorkers one(0), several(3);
    for (int round = 0; round < 300; ++round) {
        const std::string page = RandomPage(random, 1 + random() % (round % 10 == 0 ? 3000 : 60), true);
        const std::string stopper = round % 5 == 0 ? "" : "End of news";
        const bool newestFirst = round % 3 == 0;
        const test::TReferenceResult expected = test::ReferenceConvert(page, {stopper}, "page.html", '/', newestFirst);
        for (TKernel kernel : Kernels) {
            if (!textscan::KernelRuns(kernel))
                continue;
            for (TWorkers* workers : {&one, &several}) {
                SCOPED_TRACE("round " + std::to_string(round) + ", " + Name(kernel) + ", " +
                             std::to_string(workers->Threads()) + " threads");
                ExpectSame(expected, FastConvert(page, TStopper(stopper), *workers, kernel, newestFirst));
                if (HasFailure())
                    return;
            }
        }
    }
}

// A page of many pieces: the helpers make them in any order and at any pace, and they must still go out
// in order, each once. (Pieces are about a quarter of a MiB; a few dozen of them are many more than the
// slots, and thirteen helpers are more than the slots too.)
TEST(FastPass, WritesAPageOfManyPiecesInOrderOnManyThreads) {
    std::mt19937 random(2009);
    const std::string page = RandomPage(random, 250000, false);
    ASSERT_GT(page.size(), std::size_t{10} << 20);
    const test::TReferenceResult expected = test::ReferenceConvert(page, {"End of news"});
    for (unsigned helpers : {1u, 3u, 7u, 13u}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        TWorkers workers(helpers);
        for (int round = 0; round < 2; ++round)
            ExpectSame(expected, FastConvert(page, TStopper("End of news"), workers));
    }
}

TEST(FastPass, HandlesTheEdgesOfPagesAsThePlainConversionDoes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"26 first", "\x1a June 1, 2001\n"},
        {"one line without end", "abc"},
        {"only a CR", "\r"},
        {"only line ends", "\n\n\r\n\n"},
        {"a lone CR before the end", "head\nJune 1, 2001 a\r"},
        {"a date line first", "June 2, 2001 b\nJune 1, 2001 a\n"},
        {"a date line first, cut", "x<p>June 2, 2001 b\nJune 1, 2001 a\n"},
        {"a cut after a lone CR", "head\ntext\r<p>June 1, 2001\n"},
        {"a name cut by a lone CR", "head\nJu\rne 1, 2001\nEnd of news\r\n"},
        {"the stopper in the first line", "End of news\nJune 1, 2001\n"},
        {"the stopper in a date line only", "head\nJune 1, 2001 End of news\nx\n"},
        {"the stopper split by a lone CR", "head\nEnd of\r news\nJune 1, 2001\n"},
        {"the stopper twice", "head\nEnd of news\nJune 2, 2001\nEnd of news\nJune 1, 2001\n"},
        {"26 inside the foot", "head\nJune 1, 2001\nEnd of news\nmore\x1a June 1, 1990\n"},
        {"every line a date line", "June 3, 2001\r\nJune 2, 2001\r\nJune 1, 2001\r\n"},
        {"a date line of day 0", "head\nJune 3, 2001 c\nDecember 30, 1899 zero\nmore\n"},
        {"a first line of day 0", "December 30, 1899 zero\nJune 3, 2001 c\n"},
        {"long lines", "head\n" + std::string(70000, 'a') + "\nJune 1, 2001\n" + std::string(90000, 'b') + "\n" +
                           std::string(80000, 'c')},
        {"long lines with CR LF", "head\r\nJune 2, 2001\r\n" + std::string(70000, 'a') + "\r\nJune 1, 2001\r\n" +
                                      std::string(90000, 'b') + "\r\n"},
        {"a long line with a lone CR", "head\n" + std::string(70000, 'a') + "\r" + std::string(9, 'b') + "\n"},
    };
    TWorkers one(0), several(3);
    for (const auto& [name, page] : cases)
        for (TWorkers* workers : {&one, &several}) {
            SCOPED_TRACE(name + " on " + std::to_string(workers->Threads()) + " threads");
            ExpectSame(test::ReferenceConvert(page, {"End of news"}),
                       FastConvert(page, TStopper("End of news"), *workers));
        }
}

// A small page of each case, after a first line of every length up to 130 bytes (so that its bytes fall on
// every place of the scan's 64-byte windows, and the borders of its blocks on several threads move
// through it), through the fast pass with every kernel on one thread and several, oldest and newest first:
// the plain conversion's page and log. Where the case gives its sorted page, the plain conversion's too.
struct TRuleCase {
    std::string Name;
    std::string Page;
    std::string Sorted; // the sorted page (after the first line), or empty where only the reference says
    std::string Stopper = "END";
};

void ExpectEveryPlace(const std::vector<TRuleCase>& cases) {
    TWorkers one(0), several(3);
    for (const TRuleCase& c : cases)
        for (std::size_t shift = 0; shift <= 130; ++shift) {
            const TStopper stopper(c.Stopper);
            const std::string first = "<!DOCTYPE html>" + std::string(shift, '-') + "\n";
            const std::string page = first + c.Page;
            for (const bool newestFirst : {false, true}) {
                const test::TReferenceResult expected =
                    test::ReferenceConvert(page, {c.Stopper}, "page.html", '/', newestFirst);
                if (!c.Sorted.empty() && !newestFirst && shift == 0) {
                    SCOPED_TRACE(c.Name);
                    ASSERT_TRUE(SameBytes(first.substr(0, first.size() - 1) + "\r\n" + c.Sorted, expected.Output))
                        << "the reference is wrong";
                }
                for (TKernel kernel : Kernels) {
                    if (!textscan::KernelRuns(kernel))
                        continue;
                    for (TWorkers* workers : {&one, &several}) {
                        SCOPED_TRACE(c.Name + ", first line of " + std::to_string(first.size()) + " bytes, " +
                                     Name(kernel) + ", " + std::to_string(workers->Threads()) + " threads" +
                                     (newestFirst ? ", newest first" : ""));
                        ExpectSame(expected, FastConvert(page, stopper, *workers, kernel, newestFirst));
                        if (testing::Test::HasFailure())
                            return;
                    }
                }
            }
        }
}

// The head stays first and the foot last whatever the dates: sections dated on either side of 1 January
// 1950 and 2050, at the ends of the dates there are, with and without a foot, and a first line that is a
// date line (no head then).
TEST(FastPass, KeepsTheHeadFirstAndTheFootLastWhateverTheDates) {
    ExpectEveryPlace({
        {"around 1 January 1950", "<p>January 2, 1950 c\n<p>January 1, 1950 b\n<p>December 31, 1949 a\nEND\n",
         "<p>December 31, 1949 a\r\n<p>January 1, 1950 b\r\n<p>January 2, 1950 c\r\nEND\r\n"},
        {"around 1 January 2050", "<p>January 2, 2050 c\n<p>January 1, 2050 b\n<p>December 31, 2049 a\nEND\n",
         "<p>December 31, 2049 a\r\n<p>January 1, 2050 b\r\n<p>January 2, 2050 c\r\nEND\r\n"},
        {"the ends of the dates", "<p>December 31, 9999 z\nEND\n<p>January 1, 1 a\n",
         "<p>January 1, 1 a\r\n<p>December 31, 9999 z\r\nEND\r\n"},
        {"no foot", "<p>May 8, 1945 b\n<p>June 1, 2060 c\n<p>April 12-15, 2007 a\n",
         "<p>April 12-15, 2007 a\r\n<p>May 8, 1945 b\r\n<p>June 1, 2060 c\r\n"},
        {"shared dates at the two days", "<p>January 1, 1950 a\n<p>January 1, 1950 b\nEND\n<p>January 1, 2050 c\n"
                                         "<p>January 1, 2050 d\n",
         ""},
        {"only the foot after the head", "END\n<p>March 3, 1900 a\n", "<p>March 3, 1900 a\r\nEND\r\n"},
        {"sections of 1950 and 2050 only", "<p>June 5, 1950 a\n<p>March 3, 2050 b\n", ""},
    });
    // No head: the first line a date line, before 1950.
    TWorkers several(3);
    const std::string page = "<p>May 8, 1945 b\n<p>June 1, 1900 a\nEND\n";
    ExpectSame(test::ReferenceConvert(page, {"END"}), FastConvert(page, TStopper("END"), several));
}

// A byte 26 ends the page only in a run that reaches the end; anywhere else it is a byte of its line.
TEST(FastPass, EndsThePageOnlyAtARunOfBytes26ThatReachesTheEnd) {
    ExpectEveryPlace({
        {"one at the end", "<p>June 2, 2009 b\n<p>June 1, 2009 a\n\x1a",
         "<p>June 1, 2009 a\r\n<p>June 2, 2009 b\r\n"},
        {"a run at the end, no line end", "<p>June 2, 2009 b\n<p>June 1, 2009 a\x1a\x1a\x1a",
         "<p>June 1, 2009 a\r\n<p>June 2, 2009 b\r\n"},
        {"in the middle of a line", "<p>June 2, 2009 b\x1a more\n<p>June 1, 2009 a\n",
         "<p>June 1, 2009 a\r\n<p>June 2, 2009 b\x1a more\r\n"},
        {"a run in the middle", "<p>June 2, 2009 b\n\x1a\x1a\x1a\n<p>June 1, 2009 a\n",
         "<p>June 1, 2009 a\r\n<p>June 2, 2009 b\r\n\x1a\x1a\x1a\r\n"},
        {"first in a line, then a date", "<p>June 2, 2009 b\n\x1a<p>June 1, 2009 a\nmore\n",
         "<p>June 1, 2009 a\r\nmore\r\n<p>June 2, 2009 b\r\n\x1a\r\n"},
        {"between CR and LF", "<p>June 2, 2009 b\r\x1a\n<p>June 1, 2009 a\n", ""},
        {"in the foot's line and after it", "<p>June 1, 2009 a\nEND\x1a\nmore\x1a\n\x1a", ""},
        {"in the stopper", "<p>June 1, 2009 a\nEN\x1a" "D\nEND\n", ""},
        {"a stopper of bytes 26", "<p>June 2, 2009 b\n<p>June 1, 2009 a\nx\x1a\x1a\nfoot\n",
         "<p>June 1, 2009 a\r\n<p>June 2, 2009 b\r\nx\x1a\x1a\r\nfoot\r\n", "\x1a\x1a"},
        {"a stopper of bytes 26 that only the end mark holds", "<p>June 2, 2009 b\n<p>June 1, 2009 a\n\x1a\x1a",
         "<p>June 1, 2009 a\r\n<p>June 2, 2009 b\r\n", "\x1a\x1a"},
        {"26 alone after a lone CR", "<p>June 1, 2009 a\r\x1a", "<p>June 1, 2009 a\r\r\n"},
    });
}

// A lone CR stays in its line's bytes; the date and the stopper are still looked for in the line read
// without it, so which lines are date lines, where they are cut and the log stay as they were.
TEST(FastPass, KeepsALoneCrInItsLineWhereverItStands) {
    ExpectEveryPlace({
        {"inside a line", "<p>June 2, 2009 b\rc\n<p>June 1, 2009 a\n",
         "<p>June 1, 2009 a\r\n<p>June 2, 2009 b\rc\r\n"},
        {"inside a month's name", "<p>Ju\rne 2, 2009 b\n<p>June 1, 2009 a\n",
         "<p>June 1, 2009 a\r\n<p>Ju\rne 2, 2009 b\r\n"},
        {"at the end of the file", "<p>June 2, 2009 b\n<p>June 1, 2009 a\r",
         "<p>June 1, 2009 a\r\r\n<p>June 2, 2009 b\r\n"},
        {"before a CR LF", "<p>June 2, 2009 b\r\r\n<p>June 1, 2009 a\r\n",
         "<p>June 1, 2009 a\r\n<p>June 2, 2009 b\r\r\n"},
        {"before the cut", "x\r<p>June 2, 2009 b\ntext\r\r<p>June 1, 2009 a\n", ""},
        {"after the cut", "x<p>\rJune 2, 2009 b\n<p>June 1, 2009 a\n", ""},
        {"in the stopper", "<p>June 1, 2009 a\nEN\rD\nmore\n", ""},
        {"lines ended by CR alone", "<p>June 2, 2009 b\r<p>June 1, 2009 a\rEND\r", ""},
        {"many in a row", "<p>June 2, 2009 b" + std::string(70, '\r') + "c\n<p>June 1, 2009 a\n", ""},
    });
    // A page of lines ended by CR alone is one line, written whole.
    TWorkers several(3);
    const std::string page = "head\rJune 2, 2009 b\rJune 1, 2009 a\r";
    const test::TReferenceResult expected = test::ReferenceConvert(page, {"END"});
    EXPECT_TRUE(SameBytes(page + "\r\n", expected.Output));
    ExpectSame(expected, FastConvert(page, TStopper("END"), several));
}

// Real pages through the whole conversion: mapped from their files, read from a stream (a named pipe) and
// read in pieces, each time as the plain conversion sorts them.
TEST(FastPass, ConvertsRealPagesReadEveryWayAsThePlainConversionDoes) {
    const fs::path corpus = DATESORT_REAL_CORPUS;
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no real pages at " << corpus;
    TTempFolder temp;
    std::size_t pages = 0;
    for (const auto& file : fs::directory_iterator(corpus)) {
        if (!file.is_regular_file() || file.path().extension() != ".html")
            continue;
        ++pages;
        const std::string name = file.path().filename().string();
        SCOPED_TRACE(name);
        const std::string bytes = ReadBytes(file.path().string());
        const test::TReferenceResult expected = test::ReferenceConvert(bytes, {std::string(DefaultStopper)}, name);
        auto sink = [](std::vector<std::string>& log) {
            return [&log](std::string_view line) { log.emplace_back(line); };
        };

        test::TReferenceResult mapped;
        const std::string outFolder = temp / "out";
        fs::create_directories(outFolder);
        ConvertFile(file.path().string(), outFolder, DefaultStopper, sink(mapped.Log), '/');
        mapped.Output = ReadBytes(outFolder + "/" + name);
        ExpectSame(expected, mapped);

#ifndef _WIN32 // no named pipes in the file system on Windows
        const std::string fifo = temp / name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] { WriteBytes(fifo, bytes); });
        test::TReferenceResult streamed;
        fs::create_directories(temp / "streamed");
        ConvertFile(fifo, temp / "streamed", DefaultStopper, sink(streamed.Log), '/');
        writer.join();
        streamed.Output = ReadBytes(temp / ("streamed/" + name));
        ExpectSame(expected, streamed);
        fs::remove(fifo);
#endif

        test::TTestPage page(std::make_unique<test::TPieceSource>(bytes, std::vector<std::size_t>{1, 7, 4096}), 3);
        page.Load();
        TWorkers workers(2);
        test::TReferenceResult pieces = FastConvert(page.Bytes(), TStopper(DefaultStopper), workers);
        ASSERT_FALSE(pieces.Log.empty());
        pieces.Log.front() = expected.Log.front(); // FastConvert names every page page.html
        ExpectSame(expected, pieces);
    }
    EXPECT_GT(pages, 0u);
}

TEST(Stopper, TypedTextMatchesItsUtf8AndItsWindows1252Bytes) {
    struct TCase {
        const char* Name;
        std::string Text;
        std::vector<std::string> Forms;
    };
    const std::vector<TCase> cases = {
        {"empty: no foot", "", {}},
        {"ASCII", "End of news", {"End of news"}},
        {"a Latin-1 character", "\xc2\xa9 Site", {"\xc2\xa9 Site", "\xa9 Site"}},
        {"a character of 128-159", "\xe2\x82\xac 5", {"\xe2\x82\xac 5", "\x80 5"}},
        {"a character Windows-1252 lacks", "\xe2\x86\x92 next", {"\xe2\x86\x92 next"}},
        {"bytes that are no UTF-8", "\xa9 Site", {"\xa9 Site"}},
        {"an overlong form", "\xc0\xa9", {"\xc0\xa9"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TStopper::FromText(c.Text).Forms(), c.Forms);
    }
    EXPECT_EQ(TStopper("\xa9 Site").Forms(), std::vector<std::string>{"\xa9 Site"}) << "bytes are taken as given";
}

TEST(Stopper, AFootPastedFromAnEightBitPageIsFound) {
    const fs::path page = fs::path(DATESORT_REAL_CORPUS) / "botzilla_photorant_movabletype_2003-04.html";
    if (!fs::is_regular_file(page))
        GTEST_SKIP() << "no real page at " << page;
    // The page's foot says "(c)1994-2017" with the 8-bit sign; the stopper is typed as UTF-8 text.
    const std::string typed = "All content on botzilla.com is \xc2\xa9"
                              "1994-2017";
    TTempFolder temp;
    auto footOf = [&](const TStopper& stopper) {
        std::vector<std::string> log;
        TConvertOptions options;
        ConvertFile(
            page.string(), temp.Path().string(), stopper, [&log](std::string_view line) { log.emplace_back(line); },
            options);
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& line) { return line.starts_with("   Add Trailer records"); });
    };
    EXPECT_EQ(footOf(TStopper::FromText(typed)), 1);
    EXPECT_EQ(footOf(TStopper(typed)), 0) << "the UTF-8 bytes alone are not in the page";
}

TEST(ReadLimit, StopsAStreamPastTheLimitAndMapsAFileWhole) {
    const std::string bytes(10000, 'x');
    test::TTestPage stream(test::OpenMemorySource(bytes), 64);
    EXPECT_EQ(test::Outcome([&] { stream.Load(9999); }),
              "EInputTooLargeError: Input larger than 9999 bytes: reading stopped");
    test::TTestPage exact(test::OpenMemorySource(bytes), 64);
    exact.Load(10000);
    EXPECT_EQ(exact.Bytes().size(), bytes.size());
    // A regular file is taken whole at its size (mapped, or copied when small), so the limit does not apply
    // to it.
    TTempFolder temp;
    for (const std::size_t size : {bytes.size(), std::size_t{3} << 20}) {
        const std::string page(size, 'x');
        WriteBytes(temp / "page.html", page);
        TPage file = TPage::Open(temp / "page.html");
        file.Load(10);
        EXPECT_TRUE(file.HoldsFileBytes());
        EXPECT_EQ(file.Bytes(), page);
    }
}

// Sorting sections whose dates are all different takes n log n steps whatever their order, and keeps the
// procedure's result: here, orders that take the procedure n squared steps.
TEST(SortByDate, SortsDistinctDatesInAnyOrderQuickly) {
    auto organPipe = [](std::size_t count, double step) {
        std::vector<TSectionKey> items;
        for (std::size_t i = 0; i < count / 2; ++i)
            items.emplace_back(static_cast<std::int64_t>(i), 10000.0 + 2.0 * step * static_cast<double>(i));
        for (std::size_t i = count / 2; i-- > 0;)
            items.emplace_back(static_cast<std::int64_t>(items.size()), 10001.0 + 2.0 * step * static_cast<double>(i));
        return items;
    };
    // Days spread wide (two passes) and close (one), on one thread and on several.
    for (const auto& [count, step] : {std::pair<std::size_t, double>{400000, 1.0}, {1000, 1.0}, {400000, 3.0}})
        for (unsigned helpers : {0u, 3u}) {
            SCOPED_TRACE(testing::Message() << count << " sections, " << helpers << " helpers");
            std::vector<TSectionKey> items = organPipe(count, step), expected = items;
            std::sort(expected.begin(), expected.end(), [](TSectionKey a, TSectionKey b) { return a.Bits < b.Bits; });
            TWorkers workers(helpers);
            SortByDate(items, workers);
            ASSERT_EQ(items.size(), count);
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_EQ(items[k].Bits, expected[k].Bits) << k;
        }
}

// A few sections of the head's or the foot's day, or of one day between them: the procedure decides their
// order, and the rest still sorts quickly.
TEST(SortByDate, KeepsTheProceduresOrderForAFewSharedDatesInAnyOrder) {
    auto organPipe = [](std::size_t count) {
        std::vector<TSectionKey> items;
        for (std::size_t i = 0; i < count / 2; ++i)
            items.emplace_back(static_cast<std::int64_t>(i), 10000.0 + 2.0 * static_cast<double>(i));
        for (std::size_t i = count / 2; i-- > 0;)
            items.emplace_back(static_cast<std::int64_t>(items.size()), 10001.0 + 2.0 * static_cast<double>(i));
        // Three pairs of one date each, at both ends and in the middle.
        items[1] = TSectionKey(items[1].Index(), items[0].Date());
        items[count / 2] = TSectionKey(items[count / 2].Index(), items[count / 2 + 5].Date());
        items[count - 1] = TSectionKey(items[count - 1].Index(), items[count - 3].Date());
        return items;
    };
    {
        std::vector<TSectionKey> actual = organPipe(6000);
        std::vector<test::TReferenceRecord> expected;
        for (TSectionKey item : actual)
            expected.push_back({item.Date(), static_cast<std::size_t>(item.Index())});
        TWorkers workers(3);
        SortByDate(actual, workers);
        test::ReferenceSort(expected, 0, static_cast<std::ptrdiff_t>(expected.size()) - 1);
        for (std::size_t k = 0; k < actual.size(); ++k)
            ASSERT_EQ(static_cast<std::size_t>(actual[k].Index()), expected[k].First) << "place " << k;
    }
    std::vector<TSectionKey> large = organPipe(200000);
    TWorkers workers(3);
    SortByDate(large, workers);
    EXPECT_TRUE(
        std::is_sorted(large.begin(), large.end(), [](TSectionKey a, TSectionKey b) { return a.Date() < b.Date(); }));
}

// Orders that the procedure cuts unevenly, with dates that many sections share: its result, to the
// section, on pages large enough for the steps that avoid its cost.
TEST(SortByDate, KeepsTheProceduresOrderWhereItCutsUnevenly) {
    struct TCase {
        const char* Name;
        std::function<double(std::size_t k, std::size_t count)> Date;
    };
    auto organPipe = [](std::size_t k, std::size_t count) {
        return k < count / 2 ? 2.0 * static_cast<double>(k) : 2.0 * static_cast<double>(count - 1 - k) + 1.0;
    };
    const TCase cases[] = {
        {"organ pipe, every seventh date twice",
         [&](std::size_t k, std::size_t count) { return organPipe(k - (k % 7 == 1 ? 1 : 0), count); }},
        {"organ pipe of pairs", [&](std::size_t k, std::size_t count) { return organPipe(k / 2 * 2, count); }},
        {"organ pipe, the head's date in both halves",
         [&](std::size_t k, std::size_t count) { return k == 3 || k == count - 4 ? -1.0 : organPipe(k, count); }},
        {"rising then falling by tens",
         [](std::size_t k, std::size_t count) { return static_cast<double>((k < count / 2 ? k : count - k) / 10); }},
    };
    for (const TCase& c : cases)
        for (std::size_t count : {std::size_t{3000}, std::size_t{12001}}) {
            std::vector<TSectionKey> actual;
            std::vector<test::TReferenceRecord> expected;
            for (std::size_t k = 0; k < count; ++k) {
                actual.emplace_back(static_cast<std::int64_t>(k), 40000.0 + c.Date(k, count));
                expected.push_back({actual.back().Date(), k});
            }
            TWorkers workers(3);
            SortByDate(actual, workers);
            test::ReferenceSort(expected, 0, static_cast<std::ptrdiff_t>(expected.size()) - 1);
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_EQ(static_cast<std::size_t>(actual[k].Index()), expected[k].First)
                    << c.Name << ", " << count << " sections, place " << k;
        }
}

#ifndef _WIN32
// Windows refuses to cut short a file while it is mapped, and keeps writers out of an open page.
TEST(MappedReadGuard, APageCutShortWhileMappedReadsAsZerosAndIsReported) {
    TTempFolder temp;
    const std::string path = temp / "page.html";
    const std::size_t size = std::size_t{8} << 20;
    WriteBytes(path, std::string(size, 'p'));
    TPage page = TPage::Open(path);
    page.Load();
    ASSERT_TRUE(page.Mapped());
    const platform::TMappedReadGuard guard(page.Bytes(), page.Mapped());
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    // Read on several threads, as the scan and the writers do.
    TWorkers workers(3);
    std::vector<std::size_t> counts(8, 0);
    workers.Run(counts.size(), [&](std::size_t k) {
        const std::string_view bytes = page.Bytes().substr(k * size / 8, size / 8);
        counts[k] = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), 'p'));
    });
    EXPECT_TRUE(guard.PageWasCut());
    EXPECT_EQ(counts[0], 4096u) << "the bytes the file still has read as they are";
    EXPECT_EQ(counts[7], 0u);
}
#endif

#ifndef _WIN32
// More pages guarded at once than the guard has slots for: the next one waits for a slot and is then
// guarded like the others, where it once failed as if memory had run out.
TEST(MappedReadGuard, APageBeyondTheGuardsSlotsWaitsForOneAndIsGuarded) {
    TTempFolder temp;
    const std::string held = temp / "held.html", late = temp / "late.html";
    // Pages large enough to be mapped, not copied.
    WriteBytes(held, std::string(std::size_t{2} << 20, 'h'));
    WriteBytes(late, std::string(std::size_t{2} << 20, 'l'));
    TPage heldPage = TPage::Open(held), latePage = TPage::Open(late);
    heldPage.Load();
    latePage.Load();
    ASSERT_TRUE(heldPage.Mapped() && latePage.Mapped());
    std::vector<std::unique_ptr<platform::TMappedReadGuard>> guards;
    for (int k = 0; k < 16; ++k)
        guards.push_back(std::make_unique<platform::TMappedReadGuard>(heldPage.Bytes(), true));
    std::string outcome;
    std::thread lateReader([&] {
        outcome = test::Outcome([&] {
            const platform::TMappedReadGuard guard(latePage.Bytes(), true);
            if (::truncate(late.c_str(), 0) != 0)
                throw std::runtime_error("cannot cut the late page short");
            const auto ls = std::count(latePage.Bytes().begin(), latePage.Bytes().end(), 'l');
            if (ls != 0 || !guard.PageWasCut())
                throw std::runtime_error("the late page was not guarded");
        });
    });
    guards.pop_back();
    lateReader.join();
    EXPECT_EQ(outcome, "ok");
}
#endif

#ifndef _WIN32
// Windows keeps writers out of an open page, and refuses to cut short a mapped file.
// Stretches that need no mending go to the system straight from the mapping; cut short, they fail there.
TEST(MappedReadGuard, APageCutShortWhileItIsWrittenOutIsReported) {
    TTempFolder temp;
    const std::string path = temp / "page.html";
    std::string bytes = "head\r\n<p>June 2, 2001\r\n";
    for (int k = 0; k < 100000; ++k)
        bytes += "a line of the section that needs no mending\r\n";
    bytes += "<p>June 1, 2001\r\nlast\r\n";
    WriteBytes(path, bytes);
    test::TTestPage page = test::TTestPage::OpenFile(path);
    page.Load();
    ASSERT_TRUE(page.Mapped());
    TWorkers workers(2);
    const TSortedPage sorted = SortPage(page.Bytes(), "page.html", TStopper(), {}, '/', false, workers);
    page.Close();
    const platform::TMappedReadGuard guard(page.Bytes(), page.Mapped());
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    const std::unique_ptr<platform::TOutputFile> output =
        platform::TOutputFile::Create(temp / "out.html", sorted.Index.OutputSize);
    bool failed = false;
    try {
        WriteRanges(page.Bytes(), OutputRangeSource(sorted), workers,
                    [&output](std::span<const std::string_view> pieces) { output->Write(pieces); });
    } catch (const EWriteError&) {
        failed = true;
    }
    EXPECT_TRUE(guard.PageWasCut()) << (failed ? "the write failed" : "the write went through");
}

TEST(MappedReadGuard, APageChangedDuringTheRunFailsItAndLeavesNoOutput) {
    TTempFolder temp;
    const std::string path = temp / "page.html";
    const std::string bytes = "head\n<p>June 2, 2001 b\n<p>June 1, 2001 a\n";
    WriteBytes(path, bytes);
    fs::create_directory(temp.Path() / "out");
    // The log is handed over while the page is read; the sink cuts it short then.
    auto cut = [&](std::string_view) { ASSERT_EQ(::truncate(path.c_str(), 3), 0); };
    EXPECT_EQ(test::Outcome([&] { ConvertFile(path, temp / "out", "END", cut, '/'); }),
              "EPageChangedError: The page \"" + path + "\" was changed by another program while it was read");
    EXPECT_TRUE(fs::is_empty(temp.Path() / "out"));
}
#endif

// The sort's key holds a day of FindDate's whole range and a place of up to 42 bits; where the days differ
// its order is theirs, whatever the places, and the head's key is below and the foot's above every dated
// key, 1 January 1950 and 2050 and the ends of the range included.
TEST(SectionKey, KeepsDayAndPlaceAtTheEndsOfTheirRanges) {
    TDateValue first = 0, last = 0;
    ASSERT_TRUE(TryEncodeDate(1, 1, 1, first));
    ASSERT_TRUE(TryEncodeDate(9999, 12, 31, last));
    EXPECT_EQ(first, TSectionKey::FirstDay);
    EXPECT_EQ(last, TSectionKey::LastDay);
    const std::vector<std::uint64_t> places = {
        0, 1, 65535, 65536, UINT32_MAX, std::uint64_t{1} << 32, TSectionKey::IndexMask};
    const std::vector<TDateValue> dates = {first, first + 1, 0, 18264, 54789, last - 1, last};
    for (std::uint64_t place : places) {
        const TSectionKey head = TSectionKey::Head(place), foot = TSectionKey::Foot(place);
        EXPECT_TRUE(head.IsHead() && !head.IsFoot());
        EXPECT_TRUE(foot.IsFoot() && !foot.IsHead());
        EXPECT_EQ(head.Index(), place);
        EXPECT_EQ(foot.Index(), place);
        for (TDateValue date : dates) {
            const TSectionKey key(place, date);
            EXPECT_EQ(key.Index(), place) << date;
            EXPECT_EQ(key.Date(), date) << place;
            EXPECT_FALSE(key.IsHead() || key.IsFoot()) << date;
            for (std::uint64_t other : places) {
                EXPECT_LT(TSectionKey::Head(other).Bits, key.Bits) << date;
                EXPECT_GT(TSectionKey::Foot(other).Bits, key.Bits) << date;
            }
            for (std::uint64_t other : places)
                for (TDateValue later : dates) {
                    if (later > date) {
                        EXPECT_LT(key.Bits, TSectionKey(other, later).Bits) << date << " " << later;
                    }
                }
        }
    }
}

// Offsets and entries past 32 bits are kept whole (a page over 4 GiB); a page up to the limit keeps them
// in 32 bits without loss.
TEST(SectionRecords, KeepOffsetsAndEntriesOnBothSidesOf32Bits) {
    struct TCase {
        const char* Name;
        std::uint64_t PageEnd, Entries;
        std::vector<std::uint64_t> Begins, FirstEntries;
    };
    const std::uint64_t big = std::uint64_t{1} << 32;
    const TCase cases[] = {
        {"narrow, to the limit", UINT32_MAX, UINT32_MAX, {0, 7, UINT32_MAX - 1}, {0, 1, UINT32_MAX - 1}},
        {"wide bytes", 5 * big, 40, {0, big - 1, big, 4 * big + 3}, {0, 10, 20, 39}},
        {"wide entries", 1000, big + 9, {0, 10, 999}, {0, big - 2, big + 8}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSectionRecords records(c.PageEnd, c.Entries, c.Begins.size());
        for (std::size_t k = 0; k < c.Begins.size(); ++k) {
            records.Begins.Add(c.Begins[k]);
            records.FirstEntries.Add(c.FirstEntries[k]);
        }
        ASSERT_EQ(records.Count(), c.Begins.size());
        for (std::size_t k = 0; k < c.Begins.size(); ++k) {
            const bool last = k + 1 == c.Begins.size();
            EXPECT_EQ(records.Begin(k), c.Begins[k]);
            EXPECT_EQ(records.End(k), last ? c.PageEnd : c.Begins[k + 1]);
            EXPECT_EQ(records.FirstEntry(k), c.FirstEntries[k]);
            EXPECT_EQ(records.EntryCount(k), (last ? c.Entries : c.FirstEntries[k + 1]) - c.FirstEntries[k]);
        }
    }
    EXPECT_THROW(TSectionRecords(10, 10, static_cast<std::size_t>(TSectionKey::IndexMask) + 1), std::length_error);
}

// A mark is kept in 12 bytes, counted from its stretch: it reads back whole at the ends of the stretch, of
// the dates and of the flags, with a cut up to 254 bytes into its line and one further kept aside (up to
// 4 GiB and beyond), and across chunks.
TEST(MarkList, GivesBackEachMarkWholeFromItsTwelveBytes) {
    const std::uint64_t begin = 5 * (std::uint64_t{1} << 32) + 3, firstLine = std::uint64_t{1} << 33;
    const std::uint64_t longest = TMarkList::LongestStretch;
    const auto first = static_cast<std::int32_t>(FirstDateValue), last = static_cast<std::int32_t>(LastDateValue);
    const std::vector<TMarkedLine> table = {
        {begin, firstLine, 0, first, true, false},
        {begin + 1, firstLine + 1, begin + 2, last, true, true},
        {begin + 90, firstLine + 7, 0, 0, false, true},
        {begin + 100, firstLine + 8, begin + 100 + UINT32_MAX - 1, 39977, true, false},
        {begin + 200, firstLine + 9, begin + 200 + UINT32_MAX, 39977, true, false},
        {begin + 300, firstLine + 10, begin + 300 + (std::uint64_t{1} << 40), 0, true, true},
        {begin + 400, firstLine + 11, begin + 400 + 254, 39977, true, false},
        {begin + 700, firstLine + 12, begin + 700 + 255, 39977, true, true},
        {begin + 960, firstLine + 13, begin + 960 + 1, first, true, false},
        {begin + 970, firstLine + 14, begin + 970 + 256, last, true, false},
    };
    TMarkList marks(begin);
    std::vector<TMarkedLine> added;
    auto add = [&](const TMarkedLine& mark) {
        added.push_back(mark);
        marks.Add(mark);
    };
    for (const TMarkedLine& mark : table)
        add(mark);
    // The table's marks again past the first chunk's end, further on in the stretch.
    const std::uint64_t on = 1000;
    while (added.size() < TMarkList::ChunkSize - 2)
        add({begin + on, firstLine + on, 0, 0, false, true});
    for (TMarkedLine mark : table) {
        mark.Start += on;
        mark.Line += on;
        mark.Split += mark.Split == 0 ? 0 : on;
        add(mark);
    }
    // The stretch's last line.
    add({begin + longest, firstLine + longest, begin + longest + 2, 18264, true, false});
    ASSERT_EQ(marks.Size(), added.size());
    const std::uint64_t renumbered = 12345;
    marks.NumberFrom(firstLine + renumbered);
    for (std::size_t k = 0; k < added.size(); ++k) {
        const TMarkedLine mark = marks[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(mark.Start, added[k].Start);
        EXPECT_EQ(mark.Line, added[k].Line + renumbered);
        EXPECT_EQ(mark.Split, added[k].Split);
        EXPECT_EQ(mark.Dated, added[k].Dated);
        EXPECT_EQ(mark.Date, added[k].Date);
        EXPECT_EQ(mark.LoneCr, added[k].LoneCr);
    }
    EXPECT_EQ(marks.FirstFrom(0), 0u);
    EXPECT_EQ(marks.FirstFrom(begin + 2), 2u);
    EXPECT_EQ(marks.FirstFrom(begin + on + 1), TMarkList::ChunkSize - 1);
    EXPECT_EQ(marks.FirstFrom(begin + longest), added.size() - 1);
}

// The procedure's order, to the section, for many sections (more than 16 bits tell apart) on several
// threads: all dates different in an order that defeats a plain partition, and shared dates mixed with
// different ones so that the procedure decides; with a head first and a foot last where the case says so.
TEST(SortByDate, KeepsTheProceduresOrderForManySectionsOnThreads) {
    struct TCase {
        const char* Name;
        std::function<TDateValue(std::size_t k, std::mt19937& random)> Date;
        bool HeadAndFoot = false;
    };
    const std::size_t count = 70001;
    const TCase cases[] = {
        {"all different, shuffled",
         [](std::size_t k, std::mt19937&) {
             return TSectionKey::FirstDay + static_cast<TDateValue>((k * 40503) % count * 41);
         }},
        {"all different, to the ends of the range",
         [](std::size_t k, std::mt19937&) {
             return k % 2 == 0 ? TSectionKey::FirstDay + static_cast<TDateValue>(k)
                               : TSectionKey::LastDay - static_cast<TDateValue>(k);
         }},
        {"one in eight of five shared days",
         [](std::size_t k, std::mt19937& random) {
             return random() % 8 == 0 ? 40000.0 + static_cast<TDateValue>(random() % 5)
                                      : 50000.0 + static_cast<TDateValue>(k);
         }},
        {"most of three shared days, the first and the last among them",
         [](std::size_t k, std::mt19937& random) {
             const TDateValue days[] = {TSectionKey::FirstDay, 18264.0, TSectionKey::LastDay};
             return random() % 4 != 0 ? days[random() % 3] : 60000.0 + static_cast<TDateValue>(k);
         }},
        {"one day, between the head and the foot", [](std::size_t, std::mt19937&) { return 39977.0; }, true},
        {"1 January 1950 and 2050 among others, between the head and the foot",
         [](std::size_t k, std::mt19937& random) {
             return random() % 3 == 0 ? (random() % 2 == 0 ? 18264.0 : 54789.0) : 30000.0 + static_cast<TDateValue>(k);
         },
         true},
        {"all different, to the ends of the range, between the head and the foot",
         [](std::size_t k, std::mt19937&) {
             return k % 2 == 0 ? TSectionKey::FirstDay + static_cast<TDateValue>(k)
                               : TSectionKey::LastDay - static_cast<TDateValue>(k);
         },
         true},
        {"one day throughout", [](std::size_t, std::mt19937&) { return 39977.0; }},
        {"each day twice, in the two halves",
         [](std::size_t k, std::mt19937&) { return 20000.0 + static_cast<TDateValue>(k % (count / 2)); }},
        {"long runs of a few days",
         [](std::size_t k, std::mt19937&) { return 39977.0 - static_cast<TDateValue>((k / 9000) % 3); }},
        {"two days, each with a few other days among its sections",
         [](std::size_t k, std::mt19937& random) {
             return random() % 50 == 0 ? 1000.0 + static_cast<TDateValue>(k) : k < count / 2 ? 40000.0 : 30000.0;
         }},
    };
    for (const TCase& c : cases)
        for (unsigned threads : {0u, 3u, 7u}) {
            std::mt19937 random(70001);
            std::vector<TSectionKey> actual;
            std::vector<test::TReferenceRecord> expected;
            for (std::size_t k = 0; k < count; ++k) {
                const TDateValue date = c.Date(k, random);
                const bool head = c.HeadAndFoot && k == 0, foot = c.HeadAndFoot && k == count - 1;
                actual.push_back(head ? TSectionKey::Head(k) : foot ? TSectionKey::Foot(k) : TSectionKey(k, date));
                expected.push_back({date, k, 0, head ? 1 : foot ? 2 : 0});
            }
            TWorkers workers(threads);
            SortByDate(actual, workers);
            test::ReferenceSort(expected, 0, static_cast<std::ptrdiff_t>(expected.size()) - 1);
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_EQ(actual[k].Index(), expected[k].First) << c.Name << ", " << threads << " threads, place " << k;
        }
}

// Pages whose sections already stand in date order, or in its reverse between the head and the foot, and
// pages that miss it by one step (two days swapped, or two equal days) where the threads' stretches meet or at
// an end: the procedure's order, to the section, on one thread and on several.
TEST(SortByDate, KeepsTheProceduresOrderForPagesInOrderOrInReverse) {
    struct TCase {
        const char* Name;
        std::function<TDateValue(std::size_t k)> Date;
        bool Head, Foot;
    };
    // Four stretches on four threads or more; the steps from one to the next are at these places.
    const std::size_t count = 300001, border = (count - 1) / 4;
    const auto rising = [](std::size_t k) { return 1000.0 + static_cast<TDateValue>(k); };
    const auto falling = [](std::size_t k) { return 1000.0 + static_cast<TDateValue>(count - k); };
    const auto swapped = [](auto dates, std::size_t at) {
        return [=](std::size_t k) { return dates(k == at ? at + 1 : k == at + 1 ? at : k); };
    };
    const auto tied = [](auto dates, std::size_t at) { return [=](std::size_t k) { return dates(k == at + 1 ? at : k); }; };
    const TCase cases[] = {
        {"rising", rising, false, false},
        {"rising, between the head and the foot", rising, true, true},
        {"falling", falling, false, false},
        {"falling, between the head and the foot", falling, true, true},
        {"falling, after the head", falling, true, false},
        {"falling, before the foot", falling, false, true},
        {"rising but for two swapped where the stretches meet", swapped(rising, 2 * border - 1), false, false},
        {"falling but for two swapped where the stretches meet", swapped(falling, border - 1), true, true},
        {"falling but for two swapped at the end", swapped(falling, count - 3), true, true},
        {"rising but for two equal where the stretches meet", tied(rising, 3 * border - 1), true, true},
        {"falling but for two equal at the start", tied(falling, 1), true, true},
        {"falling but for two equal where the stretches meet", tied(falling, border), false, false},
    };
    TWorkers oneThread(0), sixThreads(5);
    for (const TCase& c : cases) {
        std::vector<test::TReferenceRecord> expected;
        std::vector<TSectionKey> page;
        for (std::size_t k = 0; k < count; ++k) {
            const bool head = c.Head && k == 0, foot = c.Foot && k == count - 1;
            expected.push_back({c.Date(k), k, 0, head ? 1 : foot ? 2 : 0});
            page.push_back(head ? TSectionKey::Head(k) : foot ? TSectionKey::Foot(k) : TSectionKey(k, c.Date(k)));
        }
        test::ReferenceSort(expected, 0, static_cast<std::ptrdiff_t>(count) - 1);
        for (TWorkers* workers : {&oneThread, &sixThreads}) {
            std::vector<TSectionKey> actual = page;
            SortByDate(actual, *workers);
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_EQ(actual[k].Index(), expected[k].First)
                    << c.Name << ", " << workers->Threads() << " threads, place " << k;
        }
    }
}

// Sections all of one day but perhaps the first and the last (a page's head and foot, or sections of
// other days), of every count up to a few hundred and of counts about a power of two (the procedure halves
// the runs, odd and even, down to one): the procedure's order, on one thread and on several. Ends of the
// day itself, or beyond it on the other side, take the procedure's general way, to the same order.
TEST(SortByDate, GivesTheProceduresOrderForSectionsOfOneDayBetweenAnyEnds) {
    // A section at an end: the head (Kind 1), the foot (2), or a dated one (0).
    struct TEnd {
        int Kind;
        TDateValue Date;
    };
    struct TEnds {
        const char* Name;
        TEnd First, Last;
    };
    const TDateValue day = 39977.0;
    const TEnd same{0, day}, earlier{0, 18264.0}, later{0, 54789.0}, head{1, 0}, foot{2, 0};
    const TEnds ends[] = {
        {"one day throughout", same, same},
        {"an earlier first", earlier, same},
        {"a later last", same, later},
        {"an earlier first and a later last", earlier, later},
        {"the head first and the foot last", head, foot},
        {"a later first", later, same},
        {"an earlier last", same, earlier},
        {"a later first and an earlier last", later, earlier},
        {"the foot first and the head last", foot, head},
    };
    std::vector<std::size_t> counts;
    for (std::size_t count = 2; count <= 300; ++count)
        counts.push_back(count);
    // Enough for the threads to share the longest runs out.
    const std::size_t power = std::size_t{1} << 17;
    counts.insert(counts.end(), {power, power + 1});
    TWorkers oneThread(0), sixThreads(5);
    for (const TEnds& e : ends)
        for (const std::size_t count : counts) {
            auto endAt = [&](std::size_t k) { return k == 0 ? e.First : k == count - 1 ? e.Last : same; };
            std::vector<test::TReferenceRecord> expected;
            for (std::size_t k = 0; k < count; ++k)
                expected.push_back({endAt(k).Date, k, 0, endAt(k).Kind});
            test::ReferenceSort(expected, 0, static_cast<std::ptrdiff_t>(count) - 1);
            for (TWorkers* workers : {&oneThread, &sixThreads}) {
                std::vector<TSectionKey> actual;
                for (std::size_t k = 0; k < count; ++k) {
                    const TEnd end = endAt(k);
                    actual.push_back(end.Kind == 1   ? TSectionKey::Head(k)
                                     : end.Kind == 2 ? TSectionKey::Foot(k)
                                                     : TSectionKey(k, end.Date));
                }
                SortByDate(actual, *workers);
                for (std::size_t k = 0; k < count; ++k)
                    ASSERT_EQ(actual[k].Index(), expected[k].First)
                        << e.Name << ", " << count << " sections, " << workers->Threads() << " threads, place " << k;
            }
        }
}

// Pages of more sections than 16 bits count, with the first and the last day FindDate reads, dates shared
// and not, cuts at "<P", lone CRs and a foot with date lines below it: the plain conversion's page and log,
// oldest and newest first.
TEST(FastPass, GivesThePlainConversionsResultForManySectionsAndTheEndsOfTheDates) {
    const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                            "July",    "August",   "September", "October", "November", "December"};
    std::mt19937 random(99991231);
    for (const bool inOrder : {false, true}) {
        std::string page = "<html><body>\n";
        const std::size_t count = 66000;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t pick = random();
            std::string date;
            if (k == 100)
                date = "January 1, 1";
            else if (k == 200)
                date = "December 31, 9999";
            else if (inOrder) // rising, so that sections follow one another in the page as in the output
                date = std::string(months[k / 28 % 12]) + " " + std::to_string(k % 28 + 1) + ", " +
                       std::to_string(1800 + k / 336);
            else if (pick % 3 == 0)
                date = "June 13, 2009"; // shared by a third of the sections
            else
                date = std::string(months[pick / 3 % 12]) + " " + std::to_string(pick / 36 % 28 + 1) + ", " +
                       std::to_string(1900 + pick / 1008 % 200);
            page += (k % 5 == 0 ? "x <p>" : "") + date + (k % 7 == 0 ? "\r" : "") + "\n";
            if (k % 4 == 0)
                page += "text of the section\r\n";
            if (k % 11 == 0)
                page += "a lone\rCR\n"; // read without its CR
            if (k == count * 3 / 4)
                page += "the foot, and date lines below it: </body>\n";
        }
        page += "</body>\n</html>\n";
        const test::TReferenceResult expected = test::ReferenceConvert(page, {"</body>"});
        ASSERT_GT(expected.Log.size(), count);
        EXPECT_NE(std::find_if(expected.Log.begin(), expected.Log.end(),
                               [](const std::string& line) { return line.find("0001/01/01") != std::string::npos; }),
                  expected.Log.end());
        EXPECT_NE(std::find_if(expected.Log.begin(), expected.Log.end(),
                               [](const std::string& line) { return line.find("9999/12/31") != std::string::npos; }),
                  expected.Log.end());
        for (unsigned threads : {0u, 5u}) {
            SCOPED_TRACE(std::string(inOrder ? "in order, " : "shuffled, ") + std::to_string(threads) + " threads");
            TWorkers workers(threads);
            ExpectSame(expected, FastConvert(page, TStopper("</body>"), workers));
            ExpectSame(test::ReferenceConvert(page, {"</body>"}, "page.html", '/', true),
                       FastConvert(page, TStopper("</body>"), workers, textscan::BestKernel(), true));
        }
    }
}

} // namespace
} // namespace datesort
