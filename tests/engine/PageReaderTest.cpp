// The page reader: how bytes become lines, wherever the reader's blocks and chunks begin and end, and
// how opening and reading fail.
#include "PageLines.h"
#include "datesort/Errors.h"
#include "PageFile.h"

#include "ChildProcess.h"
#include "EngineTest.h"
#include "OrdinaryUser.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace datesort {
namespace {

using test::TForeignWriteLock;
using test::TPieceSource;
using test::TTempFolder;

using TLines = std::vector<std::string>;

const std::string CR = "\r";
const std::string LF = "\n";
const std::string CRLF = "\r\n";
const std::string EOFByte = "\x1a";
const std::string BOM = "\xef\xbb\xbf";

// A line of length bytes whose content shows where in the line a byte stands.
std::string LongLine(std::size_t length, char first = 'a') {
    std::string line(length, ' ');
    for (std::size_t i = 0; i < length; ++i)
        line[i] = static_cast<char>(first + i % 26);
    return line;
}

struct TReadCase {
    std::string Name;
    std::string Bytes;
    TLines Lines;
};

std::vector<TReadCase> EdgeCases() {
    return {
        {"empty file", "", {}},
        {"no line end", "abc", {"abc"}},
        {"CR LF at the end", "abc" + CRLF, {"abc"}},
        {"LF at the end", "abc" + LF, {"abc"}},
        {"two LFs", "abc" + LF + LF, {"abc", ""}},
        {"CR LF alone", CRLF, {""}},
        {"LF alone", LF, {""}},
        {"empty lines then text", LF + CRLF + "x", {"", "", "x"}},
        {"three empty lines", LF + LF + LF, {"", "", ""}},
        {"CR LF twice", "a" + CRLF + CRLF, {"a", ""}},
        // Changed from the old reader, which dropped every lone CR from its line: a lone CR is a byte of
        // its line.
        {"lone CR inside a line, kept", "a" + CR + "b" + CRLF, {"a" + CR + "b"}},
        {"lines ended by CR alone are one line, kept whole", "a" + CR + "b" + CR + "c" + CR, {"a\rb\rc\r"}},
        {"CR before CR LF, kept", "a" + CR + CRLF + "b", {"a" + CR, "b"}},
        {"CR CR CR LF, kept", "a" + CR + CR + "b" + CR + CR + CRLF + "c", {"a\r\rb\r\r", "c"}},
        {"CR as the only byte, kept", CR, {CR}},
        {"CR as the last byte, kept", "a" + CR, {"a" + CR}},
        {"CR CR LF alone, kept", CR + CRLF, {CR}},
        {"LF CR, kept", "a" + LF + CR + "b", {"a", CR + "b"}},
        // Changed from the old reader, which ended the page at any byte 26: only a run of them that
        // reaches the end of the page ends it, and any other is a byte of its line.
        {"26 after a line, then text: a byte of the line", "abc" + CRLF + EOFByte + "xyz" + CRLF,
         {"abc", EOFByte + "xyz"}},
        {"26 inside a line: a byte of it", "ab" + EOFByte + "cd" + CRLF + "ef", {"ab" + EOFByte + "cd", "ef"}},
        {"26 first, then text", EOFByte + "abc" + CRLF, {EOFByte + "abc"}},
        {"26 alone", EOFByte, {}},
        {"26 after LF", "a" + LF + EOFByte, {"a"}},
        {"26 at the end of a line without a line end", "a" + EOFByte, {"a"}},
        {"a run of 26 at the end", "a" + LF + "b" + EOFByte + EOFByte + EOFByte, {"a", "b"}},
        {"a run of 26 only", EOFByte + EOFByte, {}},
        {"a run of 26 then a byte", "a" + EOFByte + EOFByte + "b", {"a" + EOFByte + EOFByte + "b"}},
        {"26 after a lone CR, then text", "a" + CR + EOFByte + "b", {"a" + CR + EOFByte + "b"}},
        {"26 after a lone CR at the end", "a" + CR + EOFByte, {"a" + CR}},
        {"26 between CR and LF", "ab" + CR + EOFByte + LF + "c", {"ab" + CR + EOFByte, "c"}},
        {"26 after CR LF at once", CRLF + EOFByte, {""}},
        {"bytes 0 and 128-255",
         std::string("\0a\x80\xff", 4) + LF + "\xfe\x9a",
         {std::string("\0a\x80\xff", 4), "\xfe\x9a"}},
        {"byte-order mark", BOM + "abc" + CRLF + "d", {BOM + "abc", "d"}},
        {"mixed line ends, the lone CR kept", "a" + CRLF + "b" + LF + "c" + CR + "d" + CRLF, {"a", "b", "c\rd"}},
        {"tab and other control bytes", "\t\x01\x1b\x7f" + LF, {"\t\x01\x1b\x7f"}},
    };
}

enum class TWay { Memory, File, Pieces };

const char* Name(TWay way) {
    switch (way) {
    case TWay::Memory:
        return "memory";
    case TWay::File:
        return "file";
    case TWay::Pieces:
        return "pieces";
    }
    return "?";
}

const std::vector<std::size_t> BlockSizes = {1, 2, 3, 5, 7, 64, DefaultBlockSize};
const std::vector<TWay> Ways = {TWay::Memory, TWay::File, TWay::Pieces};

// Opens reader on bytes the given way. A memory source and a file know their size, so they read into
// one chunk; the piece source does not, so its lines cross the borders of growing chunks as well.
void Open(TPageReader& reader, TWay way, const std::string& bytes, const TTempFolder& temp) {
    switch (way) {
    case TWay::Memory:
        reader.OpenSource(test::OpenMemorySource(bytes));
        break;
    case TWay::File: {
        const std::string path = temp / "page.html";
        test::WriteBytes(path, bytes);
        reader.OpenPage(path);
        break;
    }
    case TWay::Pieces:
        reader.OpenSource(std::make_unique<TPieceSource>(bytes, std::vector<std::size_t>{1, 3, 2, 7, 1, 1, 5}));
        break;
    }
}

// Reads every line and closes the page; the lines are compared only after the page is closed and every
// later line was read, so each view must stay valid that long.
TLines ReadAllLines(TPageReader& reader) {
    std::vector<std::string_view> views;
    while (!reader.PageEnded()) {
        EXPECT_FALSE(reader.PageEnded()) << "the end test moved the read position";
        views.push_back(reader.NextLine());
    }
    EXPECT_TRUE(reader.PageEnded());
    reader.ClosePage();
    EXPECT_FALSE(reader.IsOpen());
    return TLines(views.begin(), views.end());
}

void ExpectLines(const TLines& expected, const TLines& actual) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(test::SameBytes(expected[i], actual[i])) << "line " << i;
}

void RunEveryWay(const std::vector<TReadCase>& cases, bool shiftBorders) {
    TTempFolder temp;
    for (const TReadCase& c : cases) {
        // No first line, or one of 1 to 7 bytes, in front moves every border to every place in the case.
        const std::size_t shifts = shiftBorders ? 8 : 1;
        for (std::size_t shift = 0; shift < shifts; ++shift) {
            const std::string prefix = shift == 0 ? "" : std::string(shift - 1, 'p') + LF;
            const std::string bytes = prefix + c.Bytes; // a memory source reads it in place
            TLines expected = c.Lines;
            if (shift > 0)
                expected.insert(expected.begin(), std::string(shift - 1, 'p'));
            for (TWay way : Ways) {
                for (std::size_t blockSize : BlockSizes) {
                    SCOPED_TRACE(c.Name + " [" + test::Escaped(bytes).substr(0, 80) + "] via " + Name(way) +
                                 ", blocks of " + std::to_string(blockSize));
                    TPageReader reader(blockSize);
                    Open(reader, way, bytes, temp);
                    ExpectLines(expected, ReadAllLines(reader));
                }
            }
        }
    }
}

TEST(PageReader, CutsBytesIntoLinesWhereverBlocksAndChunksEnd) {
    RunEveryWay(EdgeCases(), true);
}

TEST(PageReader, DeliversLongLinesWhole) {
    const std::string l255 = LongLine(255);
    const std::string l256 = LongLine(256, 'A');
    const std::string l100k = LongLine(100000);
    std::string withCrs;
    for (int i = 0; i < 100; ++i)
        withCrs += LongLine(999) + CR;
    RunEveryWay(
        {
            {"255, 256 and 100000 bytes", l255 + CRLF + l256 + LF + l100k, {l255, l256, l100k}},
            {"100000 bytes twice with CR LF", l100k + CRLF + l100k + CRLF, {l100k, l100k}},
            {"a long line full of lone CRs, kept", withCrs + CRLF + "x" + CR + CR, {withCrs, "x" + CR + CR}},
            {"a long line with 26 in it", l100k + EOFByte + l255, {l100k + EOFByte + l255}},
            {"a long line ended by 26", l100k + EOFByte + EOFByte, {l100k}},
        },
        false);
}

// A line far longer than the reader's storage, from a source that cannot say its size (standard input),
// is carried from chunk to chunk; carrying it must not cost its length for every block read, or a line
// of a few hundred MiB would take minutes and many GiB.
TEST(PageReader, CarriesAVeryLongLineOfAnUnknownSizeWhole) {
    const std::size_t length = std::size_t{160} << 20;
    std::string page(length, 'x');
    page[0] = 'a';
    page[length - 1] = 'z';
    page += "\nend";
    TPageReader reader;
    reader.OpenSource(std::make_unique<test::TPieceSource>(std::move(page), std::vector<std::size_t>{1 << 20}));
    const std::string_view line = reader.NextLine();
    ASSERT_EQ(line.size(), length);
    EXPECT_EQ(line.front(), 'a');
    EXPECT_EQ(line.back(), 'z');
    EXPECT_EQ(reader.NextLine(), "end");
    EXPECT_TRUE(reader.PageEnded());
}

TEST(PageReader, YieldsEmptyLinesOnceThePageHasEnded) {
    const std::vector<TReadCase> cases = {
        {"line end at the end", "a" + LF, {"a"}},
        {"no line end", "a", {"a"}},
        {"26 at the end", "a" + LF + EOFByte, {"a"}},
        {"empty", "", {}},
    };
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPageReader reader(2);
        reader.OpenSource(test::OpenMemorySource(c.Bytes));
        for (const std::string& line : c.Lines) {
            ASSERT_FALSE(reader.PageEnded());
            EXPECT_EQ(reader.NextLine(), line);
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(reader.PageEnded());
            EXPECT_EQ(reader.NextLine(), "");
        }
        reader.ClosePage();
    }
}

#ifndef _WIN32
// Windows does not remove a file while it is mapped.
TEST(PageReader, LinesStayValidAfterClosePage) {
    TTempFolder temp;
    const std::string path = temp / "page.html";
    const std::string bytes = "first" + CRLF + "se" + CR + "cond" + LF + LongLine(5000) + CRLF + "last";
    test::WriteBytes(path, bytes);
    std::vector<std::string_view> views;
    {
        TPageReader reader(3);
        reader.OpenPage(path);
        while (!reader.PageEnded())
            views.push_back(reader.NextLine());
        reader.ClosePage();
        // The file goes too: the lines live in the reader, not in the file.
        std::filesystem::remove(path);
        ASSERT_EQ(views.size(), 4u);
        EXPECT_EQ(views[0], "first");
        EXPECT_EQ(views[1], "se\rcond");
        EXPECT_EQ(views[2], LongLine(5000));
        EXPECT_EQ(views[3], "last");
    }
}
#endif

#ifndef _WIN32
// On Windows no other program can write a page while it is open.
TEST(PageReader, ReadsAPageThatGrowsAfterItWasOpened) {
    TTempFolder temp;
    const std::string path = temp / "page.html";
    test::WriteBytes(path, "abc" + CR);
    TPageReader reader(2);
    reader.OpenPage(path);
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const std::string more = LF + LongLine(300) + CRLF + "end";
        ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
        ::close(fd);
    }
    ExpectLines({"abc", LongLine(300), "end"}, ReadAllLines(reader));
}
#endif

TEST(PageReader, CanReadASecondPageAfterClosingTheFirst) {
    TPageReader reader(2);
    reader.OpenSource(std::make_unique<TPieceSource>("one" + CRLF + "two"));
    const std::string_view one = reader.NextLine();
    const std::string_view two = reader.NextLine();
    reader.ClosePage();
    reader.OpenSource(std::make_unique<TPieceSource>("three" + CRLF + LongLine(100) + LF));
    ExpectLines({"three", LongLine(100)}, ReadAllLines(reader));
    // The first page's lines are still there.
    EXPECT_EQ(one, "one");
    EXPECT_EQ(two, "two");
}

TEST(PageReader, HoldsAReadLockWhileThePageIsOpen) {
    TTempFolder temp;
    const std::string path = temp / "page.html";
    test::WriteBytes(path, "a" + LF);
    TPageReader reader;
    reader.OpenPage(path);
    {
        TForeignWriteLock writer(path);
        EXPECT_FALSE(writer.Held()) << "another program could write the page while it is read";
    }
    // Others may still read it.
    TPageReader second;
    EXPECT_NO_THROW(second.OpenPage(path));
    second.ClosePage();
    reader.ClosePage();
    TForeignWriteLock writer(path);
    EXPECT_TRUE(writer.Held()) << "the lock outlived ClosePage";
}

TEST(PageReader, FailsToOpenWithTheCodeAndMessageOfTheFailure) {
    TTempFolder temp;
    const std::string page = temp / "page.html";
    test::WriteBytes(page, "a" + LF);
    std::filesystem::create_directory(temp.Path() / "folder");
    struct TCase {
        std::string Name;
        std::string Path;
        int Code;
        std::string Message;
    };
    const std::vector<TCase> cases = {
        {"missing file", temp / "missing.html", 2, "File not found"},
        {"missing folder", temp / "missing/page.html", 3, "Invalid filename"},
        {"missing folders", temp / "missing/deeper/page.html", 3, "Invalid filename"},
        {"a file in the place of a folder", temp / "page.html/x.html", 3, "Invalid filename"},
#ifndef _WIN32 // on Windows the file system judges the name's length, with its own code
        {"a name too long", temp / std::string(300, 'n'), 3, "Invalid filename"},
#endif
        {"a folder", temp / "folder", 5, "File access denied"},
        {"a folder with a trailing slash", temp / "folder/", 5, "File access denied"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPageReader reader;
        EXPECT_EQ(test::Outcome([&] { reader.OpenPage(c.Path); }),
                  "EInOutError " + std::to_string(c.Code) + ": " + c.Message);
        EXPECT_FALSE(reader.IsOpen());
    }
}

#ifndef _WIN32
// File modes are POSIX; on Windows access is an ACL, which wine does not keep.
TEST(PageReader, FailsToOpenAPageItMayNotRead) {
    // Root may read any file whatever its permissions: the page is opened as an ordinary user.
    std::string reason;
    const std::optional<test::TOrdinaryUser> user = test::OrdinaryUser(reason);
    if (!user)
        GTEST_SKIP() << reason;
    TTempFolder temp;
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    const std::string page = temp / "page.html";
    test::WriteBytes(page, "a" + LF);
    ASSERT_EQ(::chmod(page.c_str(), 0200), 0);
    const test::TRunResult run = test::RunAsUser(*user, [&] {
        TPageReader reader;
        return test::Outcome([&] { reader.OpenPage(page); }) + (reader.IsOpen() ? ", open" : "");
    });
    EXPECT_EQ(run.Out, "EInOutError 5: File access denied");
}
#endif

TEST(PageReader, FailsToOpenAPageThatAnotherProgramHoldsForWriting) {
    TTempFolder temp;
    const std::string page = temp / "page.html";
    test::WriteBytes(page, "a" + LF);
    TForeignWriteLock writer(page);
    ASSERT_TRUE(writer.Held());
    TPageReader reader;
#ifdef _WIN32
    // Windows' own code for a sharing violation.
    EXPECT_EQ(test::Outcome([&] { reader.OpenPage(page); }), "EInOutError 32: I/O error 32");
#else
    EXPECT_EQ(test::Outcome([&] { reader.OpenPage(page); }), "EInOutError 32: Another program holds the page locked");
#endif
    EXPECT_FALSE(reader.IsOpen());
}

TEST(PageReader, RefusesAnEmptyPathBeforeOpeningAnything) {
    TPageReader reader;
    EXPECT_EQ(test::Outcome([&] { reader.OpenPage(""); }), "ENoInputError: No input file selected");
    EXPECT_FALSE(reader.IsOpen());
}

TEST(PageReader, PassesOnAReadFailureAndNeverTakesItForTheEnd) {
    struct TCase {
        std::string Name;
        std::string Bytes;
        std::size_t FailAfter;
    };
    // The page is read whole before its first line is handed out, so no line comes before the failure.
    const std::vector<TCase> cases = {
        {"at the first byte", "abc" + LF, 0},
        {"inside a line", "abc" + LF + "def" + LF, 5},
        {"between CR and LF", "abc" + CR + LF + "d", 4},
        {"after a whole line", "abc" + LF + "def" + LF, 4},
        {"inside a long line", LongLine(1000) + LF, 700},
    };
    for (const TCase& c : cases) {
        for (std::size_t blockSize : {std::size_t{1}, std::size_t{3}, DefaultBlockSize}) {
            SCOPED_TRACE(c.Name + ", blocks of " + std::to_string(blockSize));
            TPageReader reader(blockSize);
            auto source = std::make_unique<TPieceSource>(c.Bytes, std::vector<std::size_t>{2}, c.FailAfter, 74);
            reader.OpenSource(std::move(source));
            TLines lines;
            // Running to its end means the failure was taken for the end of the page.
            EXPECT_EQ(test::Outcome([&] {
                          while (!reader.PageEnded())
                              lines.emplace_back(reader.NextLine());
                      }),
                      "EInOutError 74: I/O error 74");
            EXPECT_EQ(lines, TLines{});
        }
    }
}

TEST(PageReader, PassesOnAFailureToClose) {
    class TCloseFails final : public test::TByteSource {
    public:
        std::size_t Read(char*, std::size_t) override { return 0; }
        void Close() override { throw EInOutError(5, "I/O error 5"); }
    };
    TPageReader reader;
    reader.OpenSource(std::make_unique<TCloseFails>());
    EXPECT_TRUE(reader.PageEnded());
    EXPECT_EQ(test::Outcome([&] { reader.ClosePage(); }), "EInOutError 5: I/O error 5");
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_NO_THROW(reader.ClosePage());
}

} // namespace
} // namespace datesort
