// Hostile input end to end: bytes that are no text, byte 26, huge lines, binary files, awkward file names,
// long paths and standard input that must not be read. Every byte other than the line ends and a run of
// bytes 26 at the end must come through.
#include "FaultSupport.h"
#include "TestSupport.h"

#include "datesort/Convert.h"
#include "datesort/Errors.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace datesort::test {
namespace {

using namespace std::string_literals;

// Runs the engine in this process and turns its result into text, "ok" or the error's class and
// message, so that a case can compare success and failure alike. A null log drops the progress
// lines.
std::string RunOutcome(const std::string& input, const std::string& outFolder,
                       std::vector<std::string>* log = nullptr) {
    return Outcome([&] {
        ConvertFile(
            input, outFolder, DefaultStopper,
            [log](std::string_view line) {
                // The line is only a view, so it is copied into a string of its own before it is
                // kept.
                if (log)
                    log->emplace_back(line);
            },
            '/');
    });
}

// Yields 253 bytes, NUL among them. The three left out are those a page does not keep everywhere:
// line ends are rewritten, and a run of 26 at the end is dropped. The counter is an int because an
// unsigned char would never reach 256.
std::string EveryByteButLineEnds() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        if (b != '\n' && b != '\r' && b != 26)
            bytes += static_cast<char>(b);
    return bytes;
}

// A non-empty Error decides that the case must fail, and Expected is then not looked at.
struct TBytesCase {
    const char* Name;
    std::string Input;
    std::string Expected; // the sorted page, when Error is empty
    std::string Error;    // the failure's message
};

// The message for a page without a single line: an empty file or one of bytes 26 alone. A page of
// bare line ends does have lines, empty ones, and converts.
const std::string NoLines = "List index out of bounds (-1)";

// Texts holding NUL need the s suffix, since a plain literal would end at the first NUL. The last
// line gains CR LF if it had no end, so "\r\r\r" is one line of three CRs and comes out with CR LF
// behind them. A <p> inside a line opens a new line: the byte 26 before June 3 stays behind with
// the June 1 section while June 3 moves to the end.
std::vector<TBytesCase> BytesCases() {
    return {
        {"NUL bytes", "head\0line\r\n<p>June 13, 2009 \0b\r\n<p>May 1, 2009 \0a\r\n"s,
         "head\0line\r\n<p>May 1, 2009 \0a\r\n<p>June 13, 2009 \0b\r\n"s, ""},
        {"bytes 128 to 255 and a line of every byte",
         "head\r\n" + EveryByteButLineEnds() + "\r\n<p>June 2, 2009 \xe9\xff\r\n<p>June 1, 2009 \x80\r\n",
         "head\r\n" + EveryByteButLineEnds() + "\r\n<p>June 1, 2009 \x80\r\n<p>June 2, 2009 \xe9\xff\r\n", ""},
        {"bytes that are not UTF-8",
         "caf\xe9 \xc3\x28 \xa0\xa1\r\n<p>June 2, 2009 \xed\xa0\x80\r\n<p>June 1, 2009 \xf8\x88\x80\x80\x80\r\n",
         "caf\xe9 \xc3\x28 \xa0\xa1\r\n<p>June 1, 2009 \xf8\x88\x80\x80\x80\r\n<p>June 2, 2009 \xed\xa0\x80\r\n", ""},
        // Changed from the old reader, which ended the page at any byte 26 and dropped the rest: only a run
        // of bytes 26 that reaches the end is the end mark, and any other is a byte of its line.
        {"byte 26 inside a line is a byte of it (changed)",
         "a\r\n<p>June 2, 2009\r\nx\x1a"
         "y\r\n<p>June 1, 2009\r\n",
         "a\r\n<p>June 1, 2009\r\n<p>June 2, 2009\r\nx\x1ay\r\n", ""},
        {"byte 26 after a line end starts a line (changed)",
         "a\r\n<p>June 2, 2009\r\n<p>June 1, 2009\r\n\x1a<p>June 3, 2009\r\n",
         "a\r\n<p>June 1, 2009\r\n\x1a\r\n<p>June 2, 2009\r\n<p>June 3, 2009\r\n", ""},
        {"byte 26 between CR and LF, after a lone CR (changed)",
         "a\r\n<p>June 2, 2009\r\x1a\n<p>June 1, 2009\r\n", "a\r\n<p>June 2, 2009\r\x1a\r\n<p>June 1, 2009\r\n", ""},
        {"byte 26 first (changed)",
         "\x1a"
         "head\r\n<p>June 2, 2009\r\n",
         "\x1a"
         "head\r\n<p>June 2, 2009\r\n",
         ""},
        {"a run of bytes 26 at the end is the end mark",
         "a\r\n<p>June 2, 2009\r\n<p>June 1, 2009\x1a\x1a\x1a", "a\r\n<p>June 1, 2009\r\n<p>June 2, 2009\r\n", ""},
        {"bytes 26 alone", "\x1a\x1a", "", NoLines},
        {"empty file", "", "", NoLines},
        {"only line ends", "\r\n\n\r\n\n", "\r\n\r\n\r\n\r\n", ""},
        // Changed from the old reader, which dropped lone CRs: they stay where they stand.
        {"only carriage returns, kept (changed)", "\r\r\r", "\r\r\r\r\n", ""},
        {"lone carriage returns inside lines, kept (changed)", "a\rb\r\nc\r", "a\rb\r\nc\r\r\n", ""},
        {"LF line ends and no end on the last line", "head\n<p>June 2, 2009\n<p>June 1, 2009",
         "head\r\n<p>June 1, 2009\r\n<p>June 2, 2009\r\n", ""},
        {"byte-order mark stays with its line", "\xef\xbb\xbfJune 2, 2009\r\nJune 1, 2009\r\n",
         "June 1, 2009\r\n\xef\xbb\xbfJune 2, 2009\r\n", ""},
    };
}

// Each case goes through the engine and then, if the program is built, through the command line
// with an output folder of its own, so neither run can pass on the other's output.
TEST(BadInput, BytesComeThroughExactly) {
    const std::string cli = CliPath();
    for (const TBytesCase& c : BytesCases()) {
        SCOPED_TRACE(c.Name);
        TTempFolder temp;
        const std::string input = temp / "page.html";
        const std::string outFolder = temp / "out";
        std::filesystem::create_directory(outFolder);
        WriteBytes(input, c.Input);

        const std::string outcome = RunOutcome(input, outFolder);
        if (c.Error.empty()) {
            EXPECT_EQ(outcome, "ok");
            EXPECT_TRUE(SameBytes(c.Expected, ReadBytes(outFolder + "/page.html")));
        } else {
            EXPECT_EQ(outcome, "EStringListError: " + c.Error);
            // A failed conversion must leave nothing behind, neither an empty page nor a temporary
            // file.
            EXPECT_EQ(FolderEntries(outFolder), std::vector<std::string>{});
        }
        // Checked after failures too: the input must keep its bytes whatever the outcome.
        EXPECT_TRUE(SameBytes(c.Input, ReadBytes(input)));

        if (cli.empty())
            continue;
        const std::string cliFolder = temp / "cli";
        std::filesystem::create_directory(cliFolder);
        TRunRequest request;
        request.Args = {"-q", "-o", cliFolder, input};
        const TRunResult run = RunProgram(cli, request);
        // Stops here on a timeout, as the exit status and output of a run that was cut off would
        // say nothing about the case.
        ASSERT_FALSE(run.TimedOut);
        if (c.Error.empty()) {
            EXPECT_EQ(run.ExitStatus, 0) << run.Err;
            EXPECT_TRUE(SameBytes(c.Expected, ReadBytes(cliFolder + "/page.html")));
        } else {
            EXPECT_EQ(run.ExitStatus, 1);
            EXPECT_EQ(run.Err, "datesort: " + input + ": " + WithFullStop(c.Error) + "\n");
            EXPECT_EQ(FolderEntries(cliFolder), std::vector<std::string>{});
        }
    }
}

// Counts each byte value of a page as the output must hold it: without a run of bytes 26 at its end, its
// LFs and the CRs right before them.
std::array<std::size_t, 256> PageBytes(std::string_view bytes) {
    // Sorting moves lines, so input and output cannot be compared byte by byte. Counts of each
    // value do not depend on the order and still show a byte lost, added or changed.
    std::array<std::size_t, 256> counts{};
    // For a page that is empty or all bytes 26 the search returns npos, and npos + 1 wraps to 0,
    // which leaves an empty view.
    bytes = bytes.substr(0, bytes.find_last_not_of('\x1a') + 1);
    // A CR is skipped only when an LF follows directly. In "a\r\r\n" the "a" and the first CR are
    // counted, the second CR and the LF are not.
    for (std::size_t k = 0; k < bytes.size(); ++k)
        if (bytes[k] != '\n' && (bytes[k] != '\r' || k + 1 == bytes.size() || bytes[k + 1] != '\n'))
            ++counts[static_cast<unsigned char>(bytes[k])];
    return counts;
}

// Returns where the output is not lines each ended by CR LF, or an empty text.
std::string LineEndFault(std::string_view out) {
    // Looks for LFs alone, since a lone CR is a legal byte of a line. An LF at offset 0 has
    // nothing before it and is a fault as well.
    for (std::size_t k = 0; k < out.size(); ++k)
        if (out[k] == '\n' && (k == 0 || out[k - 1] != '\r'))
            return "an LF without CR at " + std::to_string(k);
    // An empty output fails here too.
    if (!out.ends_with("\r\n"))
        return "no CR LF at the end";
    return {};
}

// The C++ standard fixes the sequence of mt19937, so a seed gives the same bytes on each run and a
// failing case can be repeated. With without26 set, each byte 26 becomes "x", so the page has no
// end mark to drop.
std::string RandomBytes(std::size_t size, unsigned seed, bool without26) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
        if (without26 && c == '\x1a')
            c = 'x';
    }
    return bytes;
}

// Bytes made of pieces of dated sections, paragraph marks and line ends in random order.
std::string ShreddedPage(std::size_t size, unsigned seed) {
    // The piece "\0" is an empty string to code that looks for the terminator. It stands for one
    // NUL byte, which the loop below puts in by hand.
    static const char* const Pieces[] = {"<p>",
                                         "<P ",
                                         "</p>",
                                         "June ",
                                         "MAY ",
                                         "march",
                                         "13",
                                         ", ",
                                         "2009",
                                         "31",
                                         "$0D",
                                         "\r",
                                         "\n",
                                         "\r\n",
                                         "\0",
                                         "\xff\xfe",
                                         " ",
                                         "x",
                                         "<!--msnavigation-->",
                                         "Maybe",
                                         "February 29, 2000"};
    std::mt19937 random(seed);
    std::string bytes;
    // Whole pieces are added until the size is reached, so the result can be longer than asked by
    // part of the last piece.
    while (bytes.size() < size) {
        const char* piece = Pieces[random() % std::size(Pieces)];
        bytes += *piece == '\0' ? "\0"s : std::string(piece);
    }
    return bytes;
}

// There is no expected page here. The result is judged by two rules that complete each other: the
// line ends must be well formed, and the counts of all other bytes must match the input.
TEST(BadInput, BinaryFilesLoseNoByte) {
    // The array is not const because the fourth entry loses its CRs after it is built. That edit
    // goes by index, so a case put in before it would shift the target.
    struct TCase {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"random bytes", RandomBytes(64 << 10, 1, false)},
        {"random bytes without byte 26", RandomBytes(1 << 20, 2, true)},
        {"shredded dated sections", ShreddedPage(256 << 10, 3)},
        {"shredded dated sections, LF only", ShreddedPage(64 << 10, 4)},
        {"this test program", ReadBytes("/proc/self/exe")},
    };
    // One case with LF line ends only.
    std::erase(cases[3].Bytes, '\r');
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder temp;
        WriteBytes(temp / "page.bin", c.Bytes);
        std::filesystem::create_directory(temp / "out");
        const std::string outcome = RunOutcome(temp / "page.bin", temp / "out");
        // Holds for an empty page as well as for one of bytes 26 only, both of which have no lines
        // and must fail.
        if (c.Bytes.find_first_not_of('\x1a') == std::string::npos) {
            EXPECT_EQ(outcome, "EStringListError: " + NoLines);
            continue;
        }
        ASSERT_EQ(outcome, "ok");
        const std::string out = ReadBytes(temp / "out/page.bin");
        EXPECT_EQ(LineEndFault(out), "");
        EXPECT_TRUE(PageBytes(out) == PageBytes(c.Bytes)) << "bytes were lost or added";
    }
}

// The byte at offset k of the huge line: a date first, then every value but LF, CR and 26.
char HugeLineByte(std::size_t k) {
    // The content depends on the offset alone, so the test can write and later check 256 MiB one
    // piece at a time without keeping a copy.
    static constexpr std::string_view Start = "<p>June 13, 2009 ";
    if (k < Start.size())
        return Start[k];
    // As 7 is odd, 256 offsets in a row give each byte value once before the replacement. Offset
    // 17, the first after the date, gives 17 * 7 + 3 = 122, "z"; offset 257 gives 1802 & 255 = 10,
    // an LF, and so becomes "x".
    const auto b = static_cast<unsigned char>((k * 7 + 3) & 0xff);
    return b == '\n' || b == '\r' || b == 26 ? 'x' : static_cast<char>(b);
}

TEST(BadInput, LineOf256MiBIsWrittenWhole) {
    // The line is a whole number of chunks, 256 of them, so the loops below need no shorter last
    // piece.
    constexpr std::size_t LineSize = std::size_t{256} << 20;
    constexpr std::size_t Chunk = std::size_t{1} << 20;
    TTempFolder temp;
    const std::string input = temp / "huge.html";
    const std::string outFolder = temp / "out";
    std::filesystem::create_directory(outFolder);
    std::string chunk(Chunk, '\0');
    {
        // The inner block closes the stream, which writes out what it still buffers before the
        // conversion opens the page.
        std::ofstream out(input, std::ios::binary);
        for (std::size_t at = 0; at < LineSize; at += Chunk) {
            for (std::size_t k = 0; k < Chunk; ++k)
                chunk[k] = HugeLineByte(at + k);
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
        // The input ends in a bare LF and the output must end in CR LF, hence the line size plus 2
        // in the check of the file size.
        out.write("\n", 1);
        ASSERT_TRUE(out.good());
    }

    // The program keeps the page out of this process's memory; without it the engine runs here.
    const std::string cli = CliPath();
    if (cli.empty()) {
        ASSERT_EQ(RunOutcome(input, outFolder), "ok");
    } else {
        TRunRequest request;
        request.Args = {"-q", "-o", outFolder, input};
        // A generous limit for a page of this size, so that a slow machine does not count as a
        // hang.
        request.Limit = std::chrono::seconds(600);
        const TRunResult run = RunProgram(cli, request);
        ASSERT_FALSE(run.TimedOut);
        ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    }

    const std::string output = outFolder + "/huge.html";
    // Checked before the contents, so that the reads below cannot run past the end and compare
    // stale bytes of the chunk.
    ASSERT_EQ(std::filesystem::file_size(output), LineSize + 2);
    std::ifstream in(output, std::ios::binary);
    // LineSize, one past the last valid offset, means that no difference was found. Both loops
    // stop as soon as the value changes, so it keeps the first difference only.
    std::size_t firstDifference = LineSize;
    for (std::size_t at = 0; at < LineSize && firstDifference == LineSize; at += Chunk) {
        in.read(chunk.data(), static_cast<std::streamsize>(Chunk));
        for (std::size_t k = 0; k < Chunk && firstDifference == LineSize; ++k)
            if (chunk[k] != HugeLineByte(at + k))
                firstDifference = at + k;
    }
    EXPECT_EQ(firstDifference, LineSize) << "the line differs from offset " << firstDifference;
    // After a full comparison the stream stands right behind the line. If a difference ended the
    // loop early, these two bytes come from further up, and the message above is the one to read.
    char end[2] = {};
    in.read(end, 2);
    EXPECT_EQ(std::string(end, 2), "\r\n");
}

// The sections stand in the wrong order, so a page merely copied would not pass. "head" has no
// date and stays on top.
const std::string Page = "head\r\n<p>June 2, 2009 two\r\n<p>June 1, 2009 one\r\n";
const std::string Sorted = "head\r\n<p>June 1, 2009 one\r\n<p>June 2, 2009 two\r\n";

// 255 bytes is the longest name common Linux file systems take, so a writer that adds a suffix to
// the full name for a temporary file would fail on the last case.
TEST(BadInput, AwkwardFileNames) {
    const std::string cli = CliPath();
    const std::string names[] = {
        "with blanks.html",
        "a & b.html",
        "-leading dash.html",
        "--two dashes.html",
        "caf\xe9 \xff not utf8.html",
        "quote\"apostrophe'.html",
        "star*question?.html",
        "back\\slash.html",
        "semi;colon|pipe$dollar.html",
        std::string(255, 'n'),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TTempFolder temp;
        const std::string inFolder = temp / "in";
        const std::string outFolder = temp / "out";
        std::filesystem::create_directories(inFolder);
        std::filesystem::create_directories(outFolder);
        WriteBytes(inFolder + "/" + name, Page);

        std::vector<std::string> log;
        EXPECT_EQ(RunOutcome(inFolder + "/" + name, outFolder, &log), "ok");
        EXPECT_TRUE(SameBytes(Sorted, ReadBytes(outFolder + "/" + name)));
        // Stops the test on an empty log, since front() may not be called on one.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "Converting file " + name);
        EXPECT_EQ(FolderEntries(outFolder), std::vector<std::string>{name});

        if (cli.empty())
            continue;
        const std::string cliFolder = temp / "cli";
        std::filesystem::create_directories(cliFolder);
        TRunRequest request;
        // The program starts in the input folder so that it can be given the bare name. With a
        // folder in front, the names that begin with dashes would no longer look like options.
        request.WorkFolder = inFolder;
        // "--" ends the options, so "-leading dash.html" and "--two dashes.html" are taken as
        // files.
        request.Args = {"-q", "-o", cliFolder, "--", name};
        const TRunResult run = RunProgram(cli, request);
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitStatus, 0) << run.Err;
        EXPECT_TRUE(SameBytes(Sorted, ReadBytes(cliFolder + "/" + name)));
    }
}

TEST(BadInput, LongPaths) {
    TTempFolder temp;
    // Well over 259 characters, within what the system takes.
    std::string deepIn = temp.Path().string(), deepOut = deepIn;
    // Eight levels of 41 characters add 328 to each path. Lower-case names for the input and
    // upper-case ones for the output keep the two trees apart.
    for (int level = 0; level < 8; ++level) {
        deepIn += "/" + std::string(40, static_cast<char>('a' + level));
        deepOut += "/" + std::string(40, static_cast<char>('A' + level));
    }
    std::filesystem::create_directories(deepIn);
    std::filesystem::create_directories(deepOut);
    // The 10 is the length of "/page.html", so it is the page's whole path that must pass 259
    // characters.
    ASSERT_GT(deepIn.size() + 10, 259u);
    WriteBytes(deepIn + "/page.html", Page);
    EXPECT_EQ(RunOutcome(deepIn + "/page.html", deepOut), "ok");
    EXPECT_TRUE(SameBytes(Sorted, ReadBytes(deepOut + "/page.html")));

    // Beyond what the system takes.
    std::string tooLong = temp.Path().string();
    // Each folder name has 100 characters and is valid by itself, so it is the length of the whole
    // path, above Linux's limit of 4096, that fails. The name of 300 characters below breaks the
    // limit for a single name instead.
    while (tooLong.size() < 5000)
        tooLong += "/" + std::string(100, 'z');
    const std::string longName = temp / std::string(300, 'n');
    // Where the failure arises decides its class: a page that cannot be opened gives the table
    // text of code 3, an output that cannot be created gives the system's text. The last case uses
    // the good page, so that only the output can fail.
    struct TCase {
        const char* Name;
        std::string Input;
        std::string OutFolder;
        std::string Expected;
    } cases[] = {
        {"page path longer than the system takes", tooLong + "/page.html", temp.Path().string(),
         "EInOutError 3: Invalid filename"},
        {"page name longer than the system takes", longName, temp.Path().string(), "EInOutError 3: Invalid filename"},
        {"output folder longer than the system takes", deepIn + "/page.html", tooLong,
         "EFCreateError: Cannot create file \"" + tooLong + "/page.html\". File name too long"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(RunOutcome(c.Input, c.OutFolder), c.Expected);
    }
}

TEST(BadInput, StandardInputIsNeverReadUnlessAskedFor) {
    const std::string cli = CliPath();
    const TStdin kinds[] = {TStdin::Null, TStdin::Closed, TStdin::Terminal, TStdin::SilentPipe};

    // The engine, handed no page, refuses before it reads anything.
    for (const TStdin kind : {TStdin::Terminal, TStdin::SilentPipe}) {
        SCOPED_TRACE(StdinName(kind));
        // give becomes the child's standard input and keep is the other end. keep stays open and
        // silent, so a read would block until the time limit; were it closed, the read would end
        // at once and go unnoticed.
        int keep = -1, give = -1;
        if (kind == TStdin::Terminal) {
            // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
            // process.
            keep = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            // A skip leaves the whole test, so without a terminal the runs of the program below
            // are left out as well.
            if (keep < 0 || ::grantpt(keep) != 0 || ::unlockpt(keep) != 0)
                GTEST_SKIP() << "no terminal can be opened here";
            give = ::open(::ptsname(keep), O_RDWR | O_NOCTTY | O_CLOEXEC);
        } else {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            give = ends[0];
            keep = ends[1];
        }
        ASSERT_GE(give, 0);
        TTempFolder temp;
        // The input is replaced in a child process, which leaves this one's own standard input
        // alone and lets a hang be ended after 20 seconds.
        const TRunResult child = RunInChild(
            [&] {
                ::dup2(give, STDIN_FILENO);
                return Outcome([&] {
                    ConvertFile(
                        "", temp.Path().string(), DefaultStopper, [](std::string_view) {}, '/');
                });
            },
            std::chrono::seconds(20));
        EXPECT_FALSE(child.TimedOut) << "the engine waited for standard input";
        EXPECT_EQ(child.Out, "ENoInputError: No input file selected");
        EXPECT_EQ(FolderEntries(temp.Path().string()), std::vector<std::string>{});
        ::close(give);
        ::close(keep);
    }

    // Comes after the engine's half, which needs no program and has already run by now.
    if (cli.empty())
        GTEST_SKIP() << "the datesort program is not built";
    for (const TStdin kind : kinds) {
        SCOPED_TRACE(StdinName(kind));
        TTempFolder temp;
        WriteBytes(temp / "page.html", Page);
        TRunRequest request;
        request.Stdin = kind;
        std::filesystem::create_directory(temp / "out");
        // The page is named, so standard input has no part in this run, and even a closed one must
        // not disturb it.
        request.Args = {"-q", "-o", temp / "out", temp / "page.html"};
        request.Limit = std::chrono::seconds(20);
        const TRunResult run = RunProgram(cli, request);
        EXPECT_FALSE(run.TimedOut) << "the program waited for standard input";
        EXPECT_EQ(run.ExitStatus, 0) << run.Err;
        EXPECT_TRUE(SameBytes(Sorted, ReadBytes(temp / "out/page.html")));
    }

    // Asked for, an input that holds nothing (or none at all) is a page without lines.
    for (const TStdin kind : {TStdin::Null, TStdin::Closed}) {
        SCOPED_TRACE(std::string("\"-\" with ") + StdinName(kind));
        TRunRequest request;
        request.Stdin = kind;
        // "-" in place of a file name asks for standard input, and --stdout sends the page to
        // standard output, so a failed run must leave that empty.
        request.Args = {"--stdout", "-q", "-"};
        request.Limit = std::chrono::seconds(20);
        const TRunResult run = RunProgram(cli, request);
        EXPECT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitStatus, 1);
        EXPECT_EQ(run.Err, "datesort: -: " + NoLines + "\n");
        EXPECT_EQ(run.Out, "");
    }
}

} // namespace
} // namespace datesort::test
