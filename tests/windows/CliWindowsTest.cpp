// End-to-end tests of datesort.exe in what only Windows has: pages held by other programs, the system's
// codes in the messages, Unicode arguments and file names, the user's regional settings, and the real
// pages converted to the same bytes as the Linux build converts them to.
#include "ChildProcess.h"
#include "ForeignWriteLock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace datesort::test {
namespace {

namespace fs = std::filesystem;

const std::string Program = CliPath();

TEST(WindowsCli, FailuresCarryTheSystemsCodes) {
    const std::string page = FixtureBytes("cli-basic.html");
    struct TCase {
        std::string Name;
        std::vector<std::string> Args;
        bool HoldPage; // another program holds page.html open for writing
        bool FileInTheWay;
        std::string Err;
    };
    const std::vector<TCase> cases = {
        {"a page held for writing", {"page.html"}, true, false, "datesort: page.html: I/O error 32.\n"},
        {"a missing folder", {"nodir\\page.html"}, false, false, "datesort: nodir\\page.html: Invalid filename.\n"},
        {"a missing page", {"missing.html"}, false, false, "datesort: missing.html: File not found.\n"},
        {"a file in the way of the default folder",
         {"page.html"},
         false,
         true,
         "datesort: Sorted Files: I/O error 183.\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempFolder work;
        WriteBytes(work / "page.html", page);
        if (c.FileInTheWay)
            WriteBytes(work / "Sorted Files", "x");
        std::optional<TForeignWriteLock> held;
        if (c.HoldPage) {
            held.emplace(work / "page.html");
            ASSERT_TRUE(held->Held());
        }
        const TRunResult result = RunProgram(Program, {.Args = c.Args, .WorkFolder = work.Path().string()});
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(result.Err, c.Err);
        EXPECT_FALSE(fs::exists(work.Path() / "Sorted Files" / "page.html"));
    }
}

TEST(WindowsCli, AnyFileNameWorksInTheArgumentsTheLogAndTheOutput) {
    struct TCase {
        std::string Name;
        std::string Utf8;
        std::wstring Utf16;
    };
    const std::vector<TCase> cases = {
        {"Latin-1 letters",
         "Caf\xc3\xa9 \xc3\x9c"
         "bersicht.html",
         L"Caf\u00e9 \u00dcbersicht.html"},
        {"Japanese", "\xe6\x97\xa5\xe8\xa8\x98.html", L"\u65e5\u8a18.html"},
        {"outside the basic plane", "news \xf0\x9f\x98\x80.htm", L"news \U0001F600.htm"},
    };
    const std::string page = FixtureBytes("cli-basic.html");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempFolder work;
        const fs::path input = work.Path() / c.Utf16;
        WriteBytes(work / c.Utf8, page);
        ASSERT_TRUE(fs::exists(input));
        // The folder of -o stays ASCII: the front end checks it with std::filesystem in the ANSI code page.
        fs::create_directory(work.Path() / L"out");
        const TRunResult converted =
            RunProgram(Program, {.Args = {"-o", "out", c.Utf8}, .WorkFolder = work.Path().string()});
        EXPECT_EQ(converted.ExitStatus, 0) << converted.Err;
        EXPECT_EQ(converted.Err, "");
        const std::string log = FixtureBytes("cli-basic.log");
        EXPECT_TRUE(SameBytes("Converting file " + c.Utf8 + log.substr(log.find('\n')), converted.Out));
        EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.sorted"), ReadBytes(work / ("out\\" + c.Utf8))));
        EXPECT_TRUE(fs::exists(work.Path() / L"out" / c.Utf16));
    }
}

// Windows has no signal for a reader that has gone: the write fails, and that must be reported (the page
// itself still goes to its file).
// A sorted page whose reader has gone ends quietly, as at the head of a pipe; a log whose reader has gone
// stops nothing and is reported once.
TEST(WindowsCli, StandardOutputWhoseReaderHasGoneEndsThePageQuietlyAndOnlyLosesTheLog) {
    const TTempFolder work;
    WriteBytes(work / "page.html", FixtureBytes("cli-basic.html"));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    ASSERT_TRUE(::CreatePipe(&outRead, &outWrite, &inherit, 0));
    ASSERT_TRUE(::CreatePipe(&errRead, &errWrite, &inherit, 1 << 16));
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    ::CloseHandle(outRead); // the reader goes before a byte is written
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    const std::string fixture = FixtureBytes("cli-basic.log");
    const std::string log = "Converting file page.html" + fixture.substr(fixture.find('\n'));
    struct TCase {
        std::wstring Args;
        DWORD Status;
        std::string Err;
    };
    const std::vector<TCase> cases = {
        {L"--stdout page.html", 1, log},
        {L"page.html", 0, "datesort: The log could not be written to standard output.\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Args.begin(), c.Args.end()));
        std::wstring commandLine = L"datesort " + c.Args;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(::CreateProcessW(Wide(Program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                     CREATE_NO_WINDOW, nullptr, Wide(work.Path().string()).c_str(), &startup,
                                     &process));
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        ::GetExitCodeProcess(process.hProcess, &status);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
        EXPECT_EQ(status, c.Status);
        char buffer[4096];
        DWORD n = 0;
        ASSERT_TRUE(::ReadFile(errRead, buffer, sizeof buffer, &n, nullptr));
        EXPECT_EQ(std::string(buffer, n), c.Err);
    }
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    ::CloseHandle(errRead);
}

// The date separator of the log is the user's regional settings'. Wine takes them from the locale its
// process starts in (LC_ALL), so CTest runs this test on its own in the locale named by DATESORT_TEST_LOCALE.
TEST(WindowsCli, LogUsesTheUsersDateSeparator) {
    const char* locale = std::getenv("DATESORT_TEST_LOCALE");
    if (locale == nullptr)
        GTEST_SKIP() << "needs DATESORT_TEST_LOCALE, the user's locale this test runs in (see CMakeLists.txt)";
    wchar_t separator[8] = {};
    ASSERT_GT(::GetLocaleInfoEx(Wide(locale).c_str(), LOCALE_SDATE, separator, 8), 0);
    ASSERT_NE(separator[0], L'/') << "a locale whose separator is not the fallback tells more";
    const TTempFolder work;
    WriteBytes(work / "page.html", FixtureBytes("cli-basic.html"));
    const TRunResult result = RunProgram(Program, {.Args = {"page.html"}, .WorkFolder = work.Path().string()});
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    const std::string fixture = FixtureBytes("cli-basic.log");
    std::string log = "Converting file page.html" + fixture.substr(fixture.find('\n'));
    for (char& c : log)
        if (c == '/')
            c = static_cast<char>(separator[0]);
    EXPECT_TRUE(SameBytes(log, result.Out));
}

} // namespace
} // namespace datesort::test
