// The page writer: the bytes of an output page, the line ends of a sorted page's ranges, how an existing
// file is replaced, and how writing fails.
#include "PageLines.h"
#include "PageOutput.h"
#include "PassSteps.h"
#include "SortedOutput.h"
#include "Workers.h"
#include "datesort/Errors.h"
#include "PageFile.h"

#include "ChildProcess.h"
#include "EngineTest.h"
#include "OrdinaryUser.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace datesort {
namespace {

namespace fs = std::filesystem;
using test::FolderEntries;
using test::ReadBytes;
using test::SameBytes;
using test::TForeignWriteLock;
using test::TTempFolder;
using test::WriteBytes;

// The bytes WriteRanges is to write for ranges of page, made a byte at a time as its rule says: a line end
// LF or CR LF of a range becomes CR LF, a CR that is no line end stays as it is, and a range whose last line
// has no line end gets one.
std::string ReferenceRanges(std::string_view page, const std::vector<TByteRange>& ranges) {
    std::string out;
    for (const TByteRange& range : ranges) {
        const std::string_view bytes = page.substr(range.Begin, range.End - range.Begin);
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            if (bytes[at] == '\n' && (at == 0 || bytes[at - 1] != '\r'))
                out += '\r';
            out += bytes[at];
        }
        if (bytes.empty() || bytes.back() != '\n')
            out += "\r\n";
    }
    return out;
}

// What WriteRanges writes for ranges of page (the whole page when there are none).
std::string WrittenRanges(std::string_view page, std::vector<TByteRange> ranges, TWorkers& workers) {
    if (ranges.empty())
        ranges.push_back({0, page.size()});
    return test::WrittenOutput(page, test::RangeSourceOf(ranges), workers);
}

// The writer alone on the calling thread, with one helper (both threads mend), and with several.
struct TWorkerSets {
    TWorkers Alone{0}, Pair{1}, Several{3};
    std::vector<TWorkers*> All() { return {&Alone, &Pair, &Several}; }
};

TEST(WriteRanges, EndsEveryLineWithCrLf) {
    struct TCase {
        std::string Name;
        std::string Page;
        std::vector<TByteRange> Ranges; // none: the whole page
        std::string Bytes;
    };
    const std::string x63(63, 'x');
    const std::string x127(127, 'x');
    const std::vector<TCase> cases = {
        {"LF", "a\nbc\n\n", {}, "a\r\nbc\r\n\r\n"},
        {"CR LF", "a\r\nbc\r\n\r\n", {}, "a\r\nbc\r\n\r\n"},
        // Changed from the old writer, which left every lone CR out: a lone CR stays where it stands.
        {"a lone CR stays (changed)", "a\rb\n\r", {}, "a\rb\r\n\r\r\n"},
        {"CR CR LF, the first CR kept (changed)", "a\r\r\nb\n", {}, "a\r\r\nb\r\n"},
        {"LF CR, the CR kept (changed)", "a\n\rb\n", {}, "a\r\n\rb\r\n"},
        {"no line end at the end", "a\nbc", {}, "a\r\nbc\r\n"},
        {"a CR at the end, kept (changed)", "a\nb\r", {}, "a\r\nb\r\r\n"},
        {"one CR, kept (changed)", "\r", {}, "\r\r\n"},
        {"an empty range is an empty line", "abc", {{1, 1}}, "\r\n"},
        {"CR at a window's end, LF in the next", x63 + "\r\nb\n", {}, x63 + "\r\nb\r\n"},
        {"lone CR at a window's end, kept (changed)", x63 + "\rb\n", {}, x63 + "\rb\r\n"},
        {"lone CRs side by side across a window", x63 + "\r\r\r" + "b\n", {}, x63 + "\r\r\rb\r\n"},
        {"CR at the second window's end, LF in the third", x127 + "\r\n", {}, x127 + "\r\n"},
        {"bare LF first in a window", x63 + "y\nb\n", {}, x63 + "y\r\nb\r\n"},
        {"CR LF across a window, lone CR after, kept (changed)", x63 + "\r\n\rz", {}, x63 + "\r\n\rz\r\n"},
        {"ranges out of order", "h\nA\r\nB\n", {{5, 7}, {0, 2}, {2, 5}}, "B\r\nh\r\nA\r\n"},
        {"a range cut between CR and LF looks no further, its CR kept (changed)", "a\r\nb\n", {{0, 2}, {2, 5}},
         "a\r\r\n\r\nb\r\n"},
        {"a range that ends in a lone CR", "a\r<p>b\n", {{2, 7}, {0, 2}}, "<p>b\r\na\r\r\n"},
        {"a range cut inside a line", "abc\ndef\n", {{5, 6}, {1, 4}}, "e\r\nbc\r\n"},
    };
    TWorkerSets workers;
    for (const TCase& c : cases)
        for (TWorkers* w : workers.All()) {
            SCOPED_TRACE(c.Name + " on " + std::to_string(w->Threads()) + " threads");
            const std::vector<TByteRange> ranges =
                c.Ranges.empty() ? std::vector<TByteRange>{{0, c.Page.size()}} : c.Ranges;
            ASSERT_TRUE(SameBytes(c.Bytes, ReferenceRanges(c.Page, ranges))) << "the reference is wrong";
            EXPECT_TRUE(SameBytes(c.Bytes, WrittenRanges(c.Page, c.Ranges, *w)));
        }
}

// Lines of every length from 0 to 200 with every line end, at every place in a window: each run between
// line ends is copied in strides that reach past it, and the next must overwrite what they put there.
TEST(WriteRanges, MendsLinesOfEveryLengthAcrossWindowBorders) {
    const std::vector<std::string> ends = {"\n", "\r\n", "\r", "\r\r\n", "\n\r"};
    std::string lines;
    for (std::size_t length = 0; length <= 200; ++length)
        for (std::size_t e = 0; e < ends.size(); ++e) {
            for (std::size_t k = 0; k < length; ++k)
                lines += static_cast<char>('a' + (k + length + e) % 26);
            lines += ends[(length + e) % ends.size()];
        }
    TWorkerSets workers;
    for (std::size_t shift = 0; shift < 64; ++shift) {
        const std::string page = std::string(shift, '-') + lines;
        // The whole page, then each line as a range of its own, last first.
        std::vector<TByteRange> each;
        for (std::size_t at = 0; at < page.size();) {
            const std::size_t lf = std::min(page.find('\n', at), page.size() - 1);
            each.insert(each.begin(), TByteRange{at, lf + 1});
            at = lf + 1;
        }
        for (const std::vector<TByteRange>& ranges : {std::vector<TByteRange>{{0, page.size()}}, each})
            for (TWorkers* w : workers.All()) {
                SCOPED_TRACE("shift " + std::to_string(shift) + ", " + std::to_string(ranges.size()) + " ranges on " +
                             std::to_string(w->Threads()) + " threads");
                ASSERT_TRUE(SameBytes(ReferenceRanges(page, ranges), WrittenRanges(page, ranges, *w)));
            }
    }
}

// Random pages of short and long lines and random ranges of them, any order, cut anywhere: the stretches
// that go out as views of the page, the long lines, the mended copies and many pieces, against the rule.
TEST(WriteRanges, GivesTheBytesOfTheRuleForRandomPagesAndRanges) {
    std::mt19937 random(20261225);
    TWorkerSets workers;
    for (int round = 0; round < 400; ++round) {
        // Mostly short lines; now and then a page of CR LF lines alone or of long lines, which take the
        // writer's other ways.
        const int kind = round % 8;
        const std::string alphabet = kind == 1 ? "abcdefgh" : "abcdefgh\r\n\n";
        const std::size_t size = round % 40 == 0   ? (std::size_t{3} << 20) + random() % 1000
                                 : round % 10 == 0 ? 70000 + random() % 200000
                                                   : random() % 3000;
        std::string page;
        while (page.size() < size) {
            const std::size_t length = kind == 1 ? 4000 + random() % 9000 : random() % (random() % 4 ? 90 : 300);
            for (std::size_t k = 0; k < length; ++k)
                page += alphabet[random() % alphabet.size()];
            page += kind == 2 ? "\r\n" : kind == 1 ? "\n" : random() % 2 ? "\n" : "\r\n";
        }
        std::vector<TByteRange> ranges;
        if (round % 3 == 0) {
            ranges.push_back({0, page.size()});
        } else {
            for (int n = 1 + static_cast<int>(random() % 40); n > 0; --n) {
                std::uint64_t a = random() % (page.size() + 1), b = random() % (page.size() + 1);
                if (a > b)
                    std::swap(a, b);
                ranges.push_back({a, b});
            }
        }
        const std::string expected = ReferenceRanges(page, ranges);
        for (TWorkers* w : workers.All()) {
            SCOPED_TRACE("round " + std::to_string(round) + " on " + std::to_string(w->Threads()) + " threads");
            ASSERT_TRUE(SameBytes(expected, WrittenRanges(page, ranges, *w)));
        }
    }
}

// A source whose ranges each cover several items, the way sections that follow one another in the page
// make one range: the output is the ranges' wherever the pieces start and end among the items, also where a
// long range is cut into several pieces, on every thread that makes them.
TEST(WriteRanges, ReadsASourceOfRangesOfSeveralItems) {
    std::mt19937 random(1225);
    std::string page;
    while (page.size() < (std::size_t{3} << 20)) {
        page.append(random() % 200, 'a' + static_cast<char>(random() % 8));
        page += random() % 2 ? "\n" : "\r\n";
    }
    struct TCase {
        std::string Name;
        std::size_t MostItems; // items a range covers: 1 to this many
        std::size_t Ranges;    // random ranges, after the whole page and a long stretch
    };
    const std::vector<TCase> cases = {{"one item each", 1, 200}, {"two items each", 2, 50}, {"up to 9 items", 9, 300}};
    TWorkerSets workers;
    for (const TCase& c : cases) {
        std::vector<TByteRange> ranges = {{0, page.size()},
                                          {page.size() / 3, page.size() / 3 + (std::size_t{1} << 20)}};
        for (std::size_t n = 0; n < c.Ranges; ++n) {
            std::uint64_t a = random() % (page.size() + 1), b = random() % (page.size() + 1);
            ranges.push_back({std::min(a, b), std::max(a, b)});
        }
        // Each range cut into items at random line starts in it, as sections that follow one another
        // after a line end are; an item read joins the rest of its range's items up to the end asked for.
        std::vector<std::size_t> owner;     // the range of each item
        std::vector<std::uint64_t> begins;  // where each item starts
        std::vector<std::size_t> nextRange; // where each range's items start, and then the count of items
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            nextRange.push_back(owner.size());
            std::vector<std::uint64_t> cuts = {ranges[r].Begin};
            for (std::size_t n = random() % c.MostItems; n > 0; --n) {
                const std::uint64_t at = ranges[r].Begin + random() % (ranges[r].End - ranges[r].Begin + 1);
                const std::uint64_t lf = page.find('\n', at);
                if (lf != std::string::npos && lf + 1 < ranges[r].End)
                    cuts.push_back(lf + 1);
            }
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
            for (const std::uint64_t cut : cuts) {
                owner.push_back(r);
                begins.push_back(cut);
            }
        }
        nextRange.push_back(owner.size());
        // A range's items up to end, the next item's start ending it where end cuts the range short.
        const TRangeSource source{
            owner.size(), [&](std::size_t& at, std::size_t end) {
                const std::size_t r = owner[at];
                const std::size_t next = std::min(nextRange[r + 1], end);
                const TByteRange range{begins[at], next < nextRange[r + 1] ? begins[next] : ranges[r].End};
                at = next;
                return range;
            }};
        const std::string expected = ReferenceRanges(page, ranges);
        for (TWorkers* w : workers.All()) {
            SCOPED_TRACE(c.Name + " on " + std::to_string(w->Threads()) + " threads");
            ASSERT_TRUE(SameBytes(expected, test::WrittenOutput(page, source, *w)));
        }
    }
}

// More items than one thread cuts into pieces alone: each a line or the part of a line from a cut, joined
// into one range with the items after it that follow it in the page after a line end, as sections are.
// However the items are shared out to be cut, the output is the items' own.
TEST(WriteRanges, CutsManyItemsOnThreadsIntoTheSameOutput) {
    std::mt19937 random(2512);
    std::string page;
    std::vector<TByteRange> items;
    while (items.size() < 400000) {
        const std::size_t begin = page.size();
        page.append(random() % 12, 'a' + static_cast<char>(random() % 8));
        if (random() % 16 == 0 && page.size() > begin) {
            // A line cut in two, the way a date line is cut at its "<P" (with bytes in front).
            items.push_back({begin, page.size()});
            page.append(random() % 6, 'P');
            page += random() % 2 ? "\n" : "\r\n";
            items.push_back({items.back().End, page.size()});
        } else {
            page += random() % 2 ? "\n" : "\r\n";
            items.push_back({begin, page.size()});
        }
    }
    // Runs of items in the page's order, the runs shuffled.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t at = 0; at < items.size();) {
        const std::size_t length = std::min<std::size_t>(1 + random() % 40, items.size() - at);
        runs.emplace_back(at, at + length);
        at += length;
    }
    std::shuffle(runs.begin(), runs.end(), random);
    std::vector<TByteRange> order;
    for (const auto& [from, to] : runs)
        order.insert(order.end(), items.begin() + static_cast<std::ptrdiff_t>(from),
                     items.begin() + static_cast<std::ptrdiff_t>(to));
    const TRangeSource source{order.size(), [&](std::size_t& at, std::size_t end) {
                                  TByteRange range = order[at];
                                  for (++at; at < end && order[at].Begin == range.End && page[range.End - 1] == '\n';
                                       ++at)
                                      range.End = order[at].End;
                                  return range;
                              }};
    const std::string expected = ReferenceRanges(page, order);
    TWorkerSets workers;
    TWorkers many(7);
    std::vector<TWorkers*> sets = workers.All();
    sets.push_back(&many);
    for (TWorkers* w : sets) {
        SCOPED_TRACE(std::to_string(w->Threads()) + " threads");
        ASSERT_TRUE(SameBytes(expected, test::WrittenOutput(page, source, *w)));
    }
}

#ifndef _WIN32
// A page whose bytes end where its mapping does, followed by a page that may not be read: any read past
// the page's end ends the test.
class TGuardedBytes {
public:
    explicit TGuardedBytes(std::size_t size) {
        const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        readable_ = (size + pageSize - 1) / pageSize * pageSize + pageSize;
        void* at = ::mmap(nullptr, readable_ + pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        base_ = static_cast<char*>(at);
        if (::mprotect(base_ + readable_, pageSize, PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
        mapped_ = readable_ + pageSize;
    }
    ~TGuardedBytes() { ::munmap(base_, mapped_); }
    TGuardedBytes(const TGuardedBytes&) = delete;
    TGuardedBytes& operator=(const TGuardedBytes&) = delete;

    // Puts bytes right before the unreadable page and returns them there.
    std::string_view Put(std::string_view bytes) {
        char* const at = base_ + readable_ - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return {at, bytes.size()};
    }

private:
    char* base_ = nullptr;
    std::size_t readable_ = 0;
    std::size_t mapped_ = 0;
};

TEST(WriteRanges, ReadsNothingPastTheEndOfThePage) {
    std::mt19937 random(4096);
    const std::string alphabet = "abcdefgh\r\n\n";
    TWorkerSets workers;
    TGuardedBytes guarded(std::size_t{2} << 20);
    // Short pages of every length, then pages of a few pieces (enough of them for each kind of ending: a
    // run under the sanitizers copies these byte by byte slowly); each ends with a line end, a lone CR or none.
    for (int round = 0; round < 340; ++round) {
        const std::size_t size =
            round < 300 ? static_cast<std::size_t>(round) : (std::size_t{1} << 20) + random() % 1000;
        std::string bytes;
        while (bytes.size() < size)
            bytes += random() % 5 == 0 ? std::string(random() % 200, 'z')
                                       : std::string(1, alphabet[random() % alphabet.size()]);
        bytes.resize(size);
        const std::string_view page = guarded.Put(bytes);
        // The whole page, and its last line alone after the rest.
        const std::size_t lastLine = page.empty() ? 0 : page.rfind('\n', page.size() - 2) + 1;
        const std::vector<std::vector<TByteRange>> rangeSets = {
            {{0, page.size()}},
            {{lastLine, page.size()}, {0, lastLine}},
        };
        for (const std::vector<TByteRange>& ranges : rangeSets)
            for (TWorkers* w : workers.All()) {
                SCOPED_TRACE("round " + std::to_string(round) + " on " + std::to_string(w->Threads()) + " threads");
                ASSERT_TRUE(SameBytes(ReferenceRanges(page, ranges), WrittenRanges(page, ranges, *w)));
            }
    }
}
#endif

#ifndef _WIN32
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}
#endif

// Returns what SavePageFile of lines to path ended with (Outcome).
std::string SaveOutcome(const std::string& path, const std::vector<std::string_view>& lines) {
    return test::Outcome([&] { SavePageFile(path, lines); });
}

TEST(SavePageFile, WritesEachLineFollowedByCrLf) {
    struct TCase {
        std::string Name;
        std::vector<std::string_view> Lines;
        std::string Bytes;
    };
    const std::vector<TCase> cases = {
        {"a, empty, b", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"no lines", {}, ""},
        {"one empty line", {""}, "\r\n"},
        {"two empty lines", {"", ""}, "\r\n\r\n"},
        {"bytes 0, 26, 128-255 and a byte-order mark",
         {std::string_view("\xef\xbb\xbfx\0y", 6), "\x1a\x80\xff"},
         std::string("\xef\xbb\xbfx\0y\r\n\x1a\x80\xff\r\n", 13)},
        {"a line holding a lone CR and LF", {"a\rb", "c\nd"}, "a\rb\r\nc\nd\r\n"},
    };
    TTempFolder temp;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = temp / "out.html";
        SavePageFile(path, c.Lines);
        EXPECT_TRUE(SameBytes(c.Bytes, ReadBytes(path)));
        fs::remove(path);
    }
}

TEST(SavePageFile, WritesALargePageWhole) {
    TTempFolder temp;
    const std::string path = temp / "out.html";
    const std::string longLine(3 << 20, 'x'); // larger than any buffer of the writer
    std::vector<std::string> owned;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        owned.push_back("line " + std::to_string(i));
        expected += owned.back() + "\r\n";
    }
    owned.push_back(longLine);
    expected += longLine + "\r\n";
    const std::vector<std::string_view> lines(owned.begin(), owned.end());
    SavePageFile(path, lines);
    EXPECT_TRUE(SameBytes(expected, ReadBytes(path)));
}

TEST(SavePageFile, ReplacesAnExistingFileWithExactlyTheNewBytes) {
    TTempFolder temp;
    const std::string path = temp / "out.html";
    WriteBytes(path, std::string(10000, 'o'));
    SavePageFile(path, std::vector<std::string_view>{"new"});
    EXPECT_TRUE(SameBytes("new\r\n", ReadBytes(path)));
    SavePageFile(path, std::vector<std::string_view>{});
    EXPECT_TRUE(SameBytes("", ReadBytes(path)));
    EXPECT_EQ(FolderEntries(temp.Path()), std::vector<std::string>{"out.html"});
}

#ifndef _WIN32
// File modes and the umask are POSIX; on Windows the replaced file keeps its attributes (tests/windows).
TEST(SavePageFile, KeepsThePermissionsOfAReplacedFile) {
    TTempFolder temp;
    for (mode_t mode : {mode_t{0640}, mode_t{0600}, mode_t{0755}, mode_t{0604}}) {
        SCOPED_TRACE(mode);
        const std::string path = temp / "out.html";
        WriteBytes(path, "old\r\n");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        SavePageFile(path, std::vector<std::string_view>{"new"});
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_EQ(ReadBytes(path), "new\r\n");
        fs::remove(path);
    }
}
#endif

#ifndef _WIN32
// File modes and the umask are POSIX.
TEST(SavePageFile, GivesANewFileTheUsualPermissions) {
    TTempFolder temp;
    const mode_t old = ::umask(027);
    const std::string path = temp / "out.html";
    SavePageFile(path, std::vector<std::string_view>{"new"});
    ::umask(old);
    EXPECT_EQ(ModeOf(path), mode_t{0640});
}
#endif

#ifndef _WIN32
// Symbolic links need a privilege on Windows.
TEST(SavePageFile, ReplacesTheFileALinkPointsToAndKeepsTheLink) {
    TTempFolder temp;
    fs::create_directory(temp.Path() / "real");
    const std::string target = temp / "real/page.html";
    WriteBytes(target, "old contents\r\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = temp / "link.html";
    fs::create_symlink("real/page.html", link);

    SavePageFile(link, std::vector<std::string_view>{"new"});

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("real/page.html"));
    EXPECT_EQ(ReadBytes(target), "new\r\n");
    EXPECT_EQ(ModeOf(target), mode_t{0640});
    EXPECT_EQ(FolderEntries(temp.Path()), (std::vector<std::string>{"link.html", "real"}));
    EXPECT_EQ(FolderEntries(temp.Path() / "real"), std::vector<std::string>{"page.html"});
}
#endif

TEST(SavePageFile, FailsToCreateWithTheFullPathAndTheSystemsReason) {
    TTempFolder temp;
    const std::string root = temp.Path().string();
    fs::create_directory(temp.Path() / "folder");
    fs::create_directory(temp.Path() / "sub");
    WriteBytes(temp / "plain.html", "plain\r\n");
    struct TCase {
        std::string Name;
        std::string Path;
        std::string Message;
    };
#ifdef _WIN32
    // The system's own codes and texts: wine's are not Windows'.
    using test::SystemMessage;
    const std::vector<TCase> cases = {
        {"missing folder", temp / "missing/out.html",
         "Cannot create file \"" + root + "\\missing\\out.html\". " + SystemMessage(ERROR_PATH_NOT_FOUND)},
        {"missing folder, path not normal", temp / "sub/../missing/./out.html",
         "Cannot create file \"" + root + "\\missing\\out.html\". " + SystemMessage(ERROR_PATH_NOT_FOUND)},
        {"target is a folder", temp / "folder",
         "Cannot create file \"" + root + "\\folder\". " + SystemMessage(ERROR_ACCESS_DENIED)},
        {"a file in the place of a folder", temp / "plain.html/out.html",
         "Cannot create file \"" + root + "\\plain.html\\out.html\". " + SystemMessage(ERROR_PATH_NOT_FOUND)},
    };
#else
    const std::vector<TCase> cases = {
        {"missing folder", temp / "missing/out.html",
         "Cannot create file \"" + root + "/missing/out.html\". No such file or directory"},
        {"missing folder, path not normal", temp / "sub/../missing/./out.html",
         "Cannot create file \"" + root + "/missing/out.html\". No such file or directory"},
        {"target is a folder", temp / "folder", "Cannot create file \"" + root + "/folder\". Is a directory"},
        {"a file in the place of a folder", temp / "plain.html/out.html",
         "Cannot create file \"" + root + "/plain.html/out.html\". Not a directory"},
    };
#endif
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SaveOutcome(c.Path, {"a"}), "EFCreateError: " + c.Message);
    }
    EXPECT_EQ(FolderEntries(temp.Path()), (std::vector<std::string>{"folder", "plain.html", "sub"}));
    EXPECT_TRUE(FolderEntries(temp.Path() / "folder").empty());
    EXPECT_EQ(ReadBytes(temp / "plain.html"), "plain\r\n");
}

TEST(SavePageFile, NamesTheFullPathOfARelativeTarget) {
    TTempFolder temp;
    const fs::path before = fs::current_path();
    fs::current_path(temp.Path());
    const std::string outcome = SaveOutcome("missing/out.html", {"a"});
    fs::current_path(before);
#ifdef _WIN32
    EXPECT_EQ(outcome, "EFCreateError: Cannot create file \"" + temp.Path().string() + "\\missing\\out.html\". " +
                           test::SystemMessage(ERROR_PATH_NOT_FOUND));
#else
    EXPECT_EQ(outcome, "EFCreateError: Cannot create file \"" + temp.Path().string() +
                           "/missing/out.html\". No such file or directory");
#endif
}

TEST(SavePageFile, LeavesATargetThatAnotherProgramHoldsUnchanged) {
    TTempFolder temp;
    const std::string path = temp / "out.html";
    WriteBytes(path, "held by another program\r\n");
    {
        TForeignWriteLock lock(path);
        ASSERT_TRUE(lock.Held());
        const std::string outcome = SaveOutcome(path, {"new"});
        EXPECT_EQ(outcome.rfind("EFCreateError: Cannot create file \"" + path + "\". ", 0), 0u) << outcome;
    }
    EXPECT_EQ(ReadBytes(path), "held by another program\r\n");
    EXPECT_EQ(FolderEntries(temp.Path()), std::vector<std::string>{"out.html"});
}

#ifndef _WIN32
// A limit on file sizes (RLIMIT_FSIZE) is POSIX.
TEST(SavePageFile, KeepsThePreviousFileWhenTheWriteFallsShort) {
    TTempFolder temp;
    const std::string path = temp / "out.html";
    WriteBytes(path, "previous\r\n");
    const std::string longLine(64 * 1024, 'x');
    const std::vector<std::string_view> lines{longLine, longLine};

    // A limit on the size of files this process writes makes the write fall short; the signal that would
    // end the process is held off for the while.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1000;
    auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_EQ(SaveOutcome(path, lines), "EWriteError: Stream write error");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(ReadBytes(path), "previous\r\n");
    EXPECT_EQ(FolderEntries(temp.Path()), std::vector<std::string>{"out.html"});
}
#endif

#ifndef _WIN32
// File modes are POSIX; on Windows a read-only file is tested in tests/windows.
TEST(SavePageFile, FailsWhereItMayNotWrite) {
    // Root may write any file or folder whatever its permissions: the files are written as an ordinary user.
    std::string reason;
    const std::optional<test::TOrdinaryUser> user = test::OrdinaryUser(reason);
    if (!user)
        GTEST_SKIP() << reason;
    TTempFolder temp;
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    fs::create_directory(temp.Path() / "locked");
    const std::string readOnly = temp / "read-only.html";
    WriteBytes(readOnly, "old\r\n");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(::chmod((temp / "locked").c_str(), 0555), 0);
    const std::string root = temp.Path().string();
    const test::TRunResult run = test::RunAsUser(*user, [&] {
        std::string errors;
        for (const std::string& path : {readOnly, temp / "locked/out.html"})
            errors += SaveOutcome(path, {"new"}) + "\n";
        return errors;
    });
    EXPECT_EQ(run.Out, "EFCreateError: Cannot create file \"" + root +
                           "/read-only.html\". Permission denied\n"
                           "EFCreateError: Cannot create file \"" +
                           root + "/locked/out.html\". Permission denied\n");
    EXPECT_EQ(ReadBytes(readOnly), "old\r\n");
    EXPECT_TRUE(FolderEntries(temp.Path() / "locked").empty());
}
#endif

#ifndef _WIN32
// Standard output as a descriptor is POSIX; on Windows the standard streams are tested in tests/windows.
// Runs write with the process's standard output on fd, and puts it back afterwards.
template <class TWrite> void WithStandardOutput(int fd, TWrite&& write) {
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(fd, STDOUT_FILENO);
    struct TRestore {
        int Saved;
        ~TRestore() {
            ::dup2(Saved, STDOUT_FILENO);
            ::close(Saved);
        }
    } restore{saved};
    write();
}

TEST(WritePageLines, WritesToAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    WithStandardOutput(fds[1], [] { WritePageLines(std::vector<std::string_view>{"a", "", "b"}); });
    ::close(fds[1]);
    std::string bytes;
    char buffer[64];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    EXPECT_TRUE(SameBytes("a\r\n\r\nb\r\n", bytes));
}

TEST(WritePageLines, RaisesAWriteErrorWhenTheBytesCannotGo) {
    // Without a reader the pipe refuses the bytes; the signal that would end the process is held off.
    auto* const previous = std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    WithStandardOutput(fds[1], [] {
        EXPECT_EQ(test::Outcome([] { WritePageLines(std::vector<std::string_view>{"a"}); }),
                  "EWriteError: Stream write error");
    });
    ::close(fds[1]);
    std::signal(SIGPIPE, previous);

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        WithStandardOutput(full, [] {
            EXPECT_EQ(test::Outcome([] { WritePageLines(std::vector<std::string_view>{"a"}); }),
                      "EWriteError: Stream write error");
        });
        ::close(full);
    }
}

#endif

} // namespace
} // namespace datesort
