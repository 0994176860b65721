// What datesort.exe does in a console of its own: the text it shows there (every character, whatever the
// console's code page), and Ctrl-C and Ctrl-Break while an output is written (the temporary file goes, the
// target stays as it was, the exit status is Windows' for Ctrl-C). A runner program makes the console, runs
// the program on it and reads its screen back; wine gives a console only with a display, so CTest runs
// these on a virtual one.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include "ChildProcess.h"

#include <windows.h>

#include <string>
#include <vector>

#if !defined(DATESORT_INTERRUPTED_OUTPUT) || !defined(DATESORT_CONSOLE_RUNNER)
#error "DATESORT_INTERRUPTED_OUTPUT and DATESORT_CONSOLE_RUNNER must name the programs the tests run"
#endif

namespace datesort::test {
namespace {

const std::string Runner = DATESORT_CONSOLE_RUNNER;

// Returns what the runner says of running program with args on a console of its own in mode, split in lines.
std::vector<std::string> RunOnConsole(const std::string& mode, const std::string& program,
                                      const std::vector<std::string>& args, const std::string& folder) {
    std::vector<std::string> runnerArgs = {mode, program};
    runnerArgs.insert(runnerArgs.end(), args.begin(), args.end());
    const TRunResult run = RunProgram(Runner, {.Args = runnerArgs, .WorkFolder = folder});
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < run.Out.size();) {
        const std::size_t end = run.Out.find('\n', start);
        lines.push_back(run.Out.substr(start, end - start));
        start = end == std::string::npos ? run.Out.size() : end + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

TEST(Console, ShowsEveryCharacterOfTheLogAndTheMessages) {
    const TTempFolder work;
    const std::string name = "caf\xc3\xa9_\xd0\x96\xd0\xb8\xd0\xb7\xd0\xbd\xd1\x8c_\xe6\x97\xa5\xe8\xa8\x98.html";
    WriteBytes(work / name, FixtureBytes("cli-basic.html"));
    const std::string missing = "\xd0\x9d\xd0\xb5\xd1\x82.html";
    const std::vector<std::string> screen =
        RunOnConsole("screen", CliPath(), {"-o", ".", name, missing}, work.Path().string());
    const std::string fixture = FixtureBytes("cli-basic.log");
    std::vector<std::string> expected = {"exit 1", "Converting file " + name};
    for (std::size_t start = fixture.find('\n') + 1; start < fixture.size();) {
        const std::size_t end = fixture.find('\n', start);
        expected.push_back(fixture.substr(start, end - start));
        start = end + 1;
    }
    expected.push_back("datesort: " + missing + ": File not found.");
    EXPECT_EQ(screen, expected);
    EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.sorted"), ReadBytes(work / name)));
}

// A page written to the console shows as its text: UTF-8 as UTF-8, a page in an 8-bit code as Windows-1252,
// never as replacement signs; redirected, its bytes go out unchanged (WindowsCli's tests).
TEST(Console, APageOnTheConsoleShowsItsLettersInUtf8AndInWindows1252) {
    struct TCase {
        const char* Name;
        std::string Page;
        std::string Shown; // UTF-8
    };
    const TCase cases[] = {
        {"UTF-8", "<p>June 1, 2009 caf\xc3\xa9 \xe2\x82\xac\r\n", "<p>June 1, 2009 caf\xc3\xa9 \xe2\x82\xac"},
        {"Windows-1252", "<p>June 1, 2009 caf\xe9 \x80\r\n", "<p>June 1, 2009 caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempFolder work;
        WriteBytes(work / "page.html", c.Page);
        const std::vector<std::string> screen =
            RunOnConsole("screen", CliPath(), {"-q", "--stdout", "page.html"}, work.Path().string());
        EXPECT_EQ(screen, (std::vector<std::string>{"exit 0", c.Shown}));
    }
}

TEST(Console, CtrlCAndCtrlBreakRemoveTheTemporaryFileAndEndWithTheStatusOfCtrlC) {
    struct TCase {
        const char* Name;
        std::string Mode;
        bool TargetExists;
    };
    std::vector<TCase> cases = {
        {"Ctrl-C, a new target", "ctrl-c", false},
        {"Ctrl-C, an existing target", "ctrl-c", true},
    };
    // Ctrl-Break takes the same way through the program, but wine's server sends no event but Ctrl-C (it
    // answers Ctrl-Break with "not implemented"), so it is tried only on Windows itself.
    if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr)
        cases.push_back({"Ctrl-Break, an existing target", "ctrl-break", true});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempFolder work;
        const std::string old = "<p>the old page\r\n";
        if (c.TargetExists)
            WriteBytes(work / "page.html", old);
        // The program says when the first half is in its temporary file; the event goes then. 0xc000013a is
        // STATUS_CONTROL_C_EXIT.
        EXPECT_EQ(RunOnConsole(c.Mode, DATESORT_INTERRUPTED_OUTPUT, {work / "page.html"}, work.Path().string()),
                  (std::vector<std::string>{"exit c000013a", "half written"}));
        EXPECT_EQ(FolderEntries(work.Path()),
                  c.TargetExists ? std::vector<std::string>{"page.html"} : std::vector<std::string>{});
        if (c.TargetExists) {
            EXPECT_TRUE(SameBytes(old, ReadBytes(work / "page.html")));
        }
    }
}

TEST(Console, CtrlCAtTheMomentOfTheReplaceLeavesTheOldPageOrTheNewUnderItsName) {
    const std::string old = "head\r\n<p>June 2, 2009 two\r\n<p>June 1, 2009 one\r\n";
    const std::string sorted = "head\r\n<p>June 1, 2009 one\r\n<p>June 2, 2009 two\r\n";
    // The event reaches the program's handler while the run goes into the replacement of the page by its
    // output (through the step seam); whichever of the two comes first, the page's name holds a whole page.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const TTempFolder work;
        WriteBytes(work / "page.html", old);
        EXPECT_EQ(RunOnConsole("ctrl-c", DATESORT_INTERRUPTED_OUTPUT, {"--at-commit", work / "page.html"},
                               work.Path().string()),
                  (std::vector<std::string>{"exit c000013a", "flushed"}));
        EXPECT_EQ(FolderEntries(work.Path()), std::vector<std::string>{"page.html"});
        const std::string left = ReadBytes(work / "page.html");
        EXPECT_TRUE(left == old || left == sorted) << left;
    }
}

TEST(Console, CtrlCDuringARewriteInPlaceWaitsUntilTheNewPageIsWholeAndItsJournalGone) {
    const std::string old = "head\r\n<p>June 2, 2009 two\r\n<p>June 1, 2009 one\r\n<p>an earlier output's end\r\n";
    const std::string page = "head\r\n<p>June 2, 2009 two\r\n<p>June 1, 2009 one\r\n";
    const std::string sorted = "head\r\n<p>June 1, 2009 one\r\n<p>June 2, 2009 two\r\n";
    const TTempFolder work;
    ::CreateDirectoryW(Utf16(work / "out").c_str(), nullptr);
    WriteBytes(work / "page.html", page);
    WriteBytes(work / "out/other.html", old);
    ASSERT_TRUE(
        ::CreateHardLinkW(Utf16(work / "out/page.html").c_str(), Utf16(work / "out/other.html").c_str(), nullptr));
    // The event is handled while the run goes on from its journal into the rewrite of the target: the
    // program ends only once the rewrite is flushed and the journal removed.
    EXPECT_EQ(RunOnConsole("ctrl-c", DATESORT_INTERRUPTED_OUTPUT, {"--in-journal", work / "page.html", work / "out"},
                           work.Path().string()),
              (std::vector<std::string>{"exit c000013a", "journal written"}));
    EXPECT_EQ(FolderEntries(work.Path() / "out"), (std::vector<std::string>{"other.html", "page.html"}));
    EXPECT_TRUE(SameBytes(sorted, ReadBytes(work / "out/page.html")));
    EXPECT_TRUE(SameBytes(sorted, ReadBytes(work / "out/other.html")));
}

} // namespace
} // namespace datesort::test
