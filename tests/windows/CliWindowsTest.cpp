// End-to-end tests of datesort.exe in what only Windows has: pages held by other programs, the system's
// codes in the messages, Unicode arguments and file names, the user's regional settings, and the real
// pages converted to the same bytes as the Linux build converts them to.
#include "ChildProcess.h"
#include "ForeignWriteLock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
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

// Returns path with the "\\?\" prefix, so that the system takes its last name exactly as it stands.
std::wstring Verbatim(const fs::path& path) {
    return L"\\\\?\\" + fs::absolute(path).wstring();
}

// Writes bytes as the file at path, whose name the system takes as it stands (a trailing dot or blank, a
// device's name).
void WriteVerbatim(const fs::path& path, std::string_view bytes) {
    HANDLE file = ::CreateFileW(Verbatim(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    DWORD n = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    ::CloseHandle(file);
}

// Returns the bytes of the file at path, whose name the system takes as it stands; "missing" when there is none.
std::string ReadVerbatim(const fs::path& path) {
    HANDLE file = ::CreateFileW(Verbatim(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "missing";
    std::string bytes(1 << 16, '\0');
    DWORD n = 0;
    ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    ::CloseHandle(file);
    bytes.resize(n);
    return bytes;
}

// The names in folder as the system lists them, in UTF-8 (a name ending in a dot or a blank included).
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Removes the files in a folder and its subfolders by their names as they stand, before the folder goes:
// std::filesystem cannot remove a name that ends in a dot or a blank (and would remove the trimmed one).
class TVerbatimCleanup {
public:
    explicit TVerbatimCleanup(fs::path folder) : folder_(std::move(folder)) {}
    ~TVerbatimCleanup() { RemoveFiles(Verbatim(folder_)); }
    TVerbatimCleanup(const TVerbatimCleanup&) = delete;
    TVerbatimCleanup& operator=(const TVerbatimCleanup&) = delete;

private:
    static void RemoveFiles(const std::wstring& folder) {
        WIN32_FIND_DATAW found{};
        HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return;
        do {
            const std::wstring name = found.cFileName;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                ::DeleteFileW((folder + L"\\" + name).c_str());
            else if (name != L"." && name != L"..")
                RemoveFiles(folder + L"\\" + name);
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }

    fs::path folder_;
};

// A batch never writes two outputs into one file: Windows folders ignore letter case, so page.html and
// PAGE.html are one file there, and the later page is refused however its name is spelt.
TEST(WindowsCli, PagesWhoseOutputsAreOneFileUnderAnotherSpellingAreRefused) {
    const std::string first = FixtureBytes("cli-basic.html");
    const std::string second = "<p>June 2, 2009 the other page\r\n<p>June 1, 2009 its first section\r\n";
    struct TCase {
        std::string Name;
        std::vector<std::string> Args;
        std::string Err;
    };
    const std::vector<TCase> cases = {
        {"the first page replaced by its own output",
         {"-q", "-o", "d1", "d1\\page.html", "d2\\PAGE.html"},
         "datesort: d2\\PAGE.html: Not converted: d1\\page.html was converted to the same file \"d1\\PAGE.html\" "
         "before.\n"},
        {"another folder, and a separator of the other kind",
         {"-q", "-o", "d1", "d2/PAGE.html", "d1/Page.HTML"},
         "datesort: d1/Page.HTML: Not converted: d2/PAGE.html was converted to the same file \"d1\\Page.HTML\" "
         "before.\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempFolder work;
        fs::create_directories(work.Path() / "d1");
        fs::create_directories(work.Path() / "d2");
        WriteBytes(work / "d1\\page.html", first);
        WriteBytes(work / "d2\\PAGE.html", second);
        const TRunResult result = RunProgram(Program, {.Args = c.Args, .WorkFolder = work.Path().string()});
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_EQ(result.Err, c.Err);
        // One output, from the page named first.
        ASSERT_EQ(NamesIn(work.Path() / "d1").size(), 1u);
        const std::string converted = ReadBytes((work.Path() / "d1" / NamesIn(work.Path() / "d1").front()).string());
        const std::string firstPage = c.Args[3].starts_with("d1") ? first : second;
        const TRunResult alone =
            RunProgram(Program, {.Args = {"-q", "--stdout", "-"}, .WorkFolder = work.Path().string(), .Input = firstPage});
        EXPECT_TRUE(SameBytes(alone.Out, converted));
    }
}

// The output's name is the page's name to the letter: a name that ends in a dot or a blank is written under
// that name, never over the file Windows would make of it by trimming; the folders and names of drive
// letters mean what they mean to Windows; a device's name is refused, naming the user's file.
TEST(WindowsCli, OutputsGoWhereTheirPathsSayAsWindowsReadsThem) {
    const std::string page = FixtureBytes("cli-basic.html");
    const std::string sorted = FixtureBytes("cli-basic.sorted");
    const std::string unrelated = "another program's file\r\n";
    struct TCase {
        std::string Name;
        std::vector<std::string> Args; // "@" stands for the work folder, "?" for its "\\?\" form, "X:" for its drive
        std::vector<std::string> Pages;
        std::string Target; // the output's path in the work folder
        std::string Err;
    };
    const std::vector<TCase> cases = {
        {"a name ending in a dot, given in full", {"-q", "-o", "@", "?\\page.html."}, {"page.html."}, "page.html.", ""},
        {"a name ending in a dot", {"-q", "-o", "out", "page.html."}, {"page.html."}, "out\\page.html.", ""},
        {"a name ending in a blank", {"-q", "-o", "out", "page.html "}, {"page.html "}, "out\\page.html ", ""},
        {"a drive alone: its current folder", {"-q", "-o", "X:", "in\\page.html"}, {"in\\page.html"}, "page.html", ""},
        {"a folder in the drive's current folder", {"-q", "-o", "X:out", "in\\page.html"},
         {"in\\page.html"},
         "out\\page.html",
         ""},
        {"a device's name",
         {"-q", "nul.html"},
         {"nul.html"},
         "",
         "datesort: nul.html: Cannot create file \"@\\Sorted Files\\nul.html\". Windows keeps this name for a device.\n"},
        {"a device's name with a blank and capitals",
         {"-q", "-o", "out", "Com1 .txt"},
         {"Com1 .txt"},
         "",
         "datesort: Com1 .txt: Cannot create file \"@\\out\\Com1 .txt\". Windows keeps this name for a device.\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempFolder work;
        const TVerbatimCleanup cleanup(work.Path());
        const std::string folder = work.Path().string();
        fs::create_directories(work.Path() / "out");
        fs::create_directories(work.Path() / "in");
        // Where trimming would lead: files of other programs, which must stay as they are.
        WriteBytes(work / "page.html", unrelated);
        WriteBytes(work / "out\\page.html", unrelated);
        for (const std::string& name : c.Pages)
            WriteVerbatim(work.Path() / fs::path(std::u8string(name.begin(), name.end())), page);
        auto placed = [&](std::string text) {
            if (text == "@")
                return folder;
            if (text.starts_with("?"))
                return "\\\\?\\" + folder + text.substr(1);
            if (text.starts_with("X:"))
                return folder.substr(0, 2) + text.substr(2);
            if (const std::size_t at = text.find('@'); at != std::string::npos)
                text.replace(at, 1, folder);
            return text;
        };
        std::vector<std::string> args;
        for (const std::string& arg : c.Args)
            args.push_back(placed(arg));
        const TRunResult result = RunProgram(Program, {.Args = args, .WorkFolder = folder});
        EXPECT_EQ(result.Err, placed(c.Err));
        EXPECT_EQ(result.ExitStatus, c.Err.empty() ? 0 : 1);
        if (!c.Target.empty()) {
            const fs::path target = work.Path() / fs::path(std::u8string(c.Target.begin(), c.Target.end()));
            EXPECT_TRUE(SameBytes(sorted, ReadVerbatim(target)));
        }
        for (const std::string other : {"page.html", "out\\page.html"}) {
            if (other != c.Target) {
                EXPECT_EQ(ReadBytes(work / other), unrelated) << other;
            }
        }
        if (fs::exists(work.Path() / "Sorted Files")) {
            EXPECT_EQ(NamesIn(work.Path() / "Sorted Files"), std::vector<std::string>{});
        }
    }
}

// A target that another program holds open gives the one message for that cause, the system's text for
// the sharing violation, however it holds it; the target stays as it was.
TEST(WindowsCli, ATargetHeldByAnotherProgramGivesTheSharingViolation) {
    struct TCase {
        std::string Name;
        DWORD Access;
        DWORD Share;
    };
    const std::vector<TCase> cases = {
        {"held for writing, shared for reading", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"held for reading, shared for reading", GENERIC_READ, FILE_SHARE_READ},
        {"held without sharing", GENERIC_READ, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempFolder work;
        WriteBytes(work / "page.html", FixtureBytes("cli-basic.html"));
        fs::create_directories(work.Path() / "out");
        const std::string old = "the old output\r\n";
        WriteBytes(work / "out\\page.html", old);
        std::string err;
        {
            const THeldFile held(Utf16(work / "out\\page.html"), c.Access, c.Share);
            ASSERT_TRUE(held.Held());
            const TRunResult result =
                RunProgram(Program, {.Args = {"-q", "-o", "out", "page.html"}, .WorkFolder = work.Path().string()});
            EXPECT_EQ(result.ExitStatus, 1);
            err = result.Err;
        }
        EXPECT_EQ(err, "datesort: page.html: Cannot create file \"" + (work / "out\\page.html") + "\". " +
                           SystemMessage(ERROR_SHARING_VIOLATION) + ".\n");
        EXPECT_EQ(ReadBytes(work / "out\\page.html"), old);
        EXPECT_EQ(NamesIn(work.Path() / "out"), std::vector<std::string>{"page.html"});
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
        ASSERT_TRUE(::CreateProcessW(Utf16(Program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                     CREATE_NO_WINDOW, nullptr, Utf16(work.Path().string()).c_str(), &startup,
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

// Neither cmd nor PowerShell expands wildcards, so datesort.exe does: "*" and "?" in a FILE's last name,
// letter case ignored, folders left out, the names in order; a pattern without a match is a missing page,
// and the pages around it are still converted. "/?" is the help.
TEST(WindowsCli, WildcardsInFileArgumentsStandForTheFilesThatFit) {
    const std::string page = FixtureBytes("cli-basic.html");
    struct TCase {
        std::string Name;
        std::vector<std::string> Args;
        std::vector<std::string> Converted; // the FILEs of the log's "Converting file" lines, in order
        int ExitStatus;
        std::string Err;
    };
    const std::vector<TCase> cases = {
        {"a star, letter case ignored, in name order", {"*.html"}, {"A.HTML", "b.html", "c.Html", "long name.html"}, 0, ""},
        {"a question mark stands for one character", {"?.htm"}, {"d.htm"}, 0, ""},
        {"stars on both sides", {"*.HTM*"}, {"A.HTML", "b.html", "c.Html", "d.htm", "long name.html"}, 0, ""},
        {"a pattern in a folder", {"sub\\*.html"}, {"e.html"}, 0, ""},
        {"the wildcard is the last name's alone, and no short name fits", {"?.htm", "b.*"}, {"d.htm", "b.html"}, 0, ""},
        {"no match is a missing page, and the rest is converted",
         {"*.xyz", "b.html"},
         {"b.html"},
         1,
         "datesort: *.xyz: File not found.\n"},
        {"a wildcard in a folder's name is left as it stands",
         {"s*\\e.html"},
         {},
         1,
         "datesort: s*\\e.html: I/O error 123.\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempFolder work;
        for (const char* name : {"A.HTML", "b.html", "c.Html", "d.htm", "long name.html", "notes.txt"})
            WriteBytes(work / name, page);
        fs::create_directories(work.Path() / "sub");
        fs::create_directories(work.Path() / "folder.html");
        WriteBytes(work / "sub\\e.html", page);
        std::vector<std::string> args = {"-o", "out"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        fs::create_directory(work.Path() / "out");
        const TRunResult result = RunProgram(Program, {.Args = args, .WorkFolder = work.Path().string()});
        EXPECT_EQ(result.ExitStatus, c.ExitStatus);
        EXPECT_EQ(result.Err, c.Err);
        std::vector<std::string> converted;
        for (std::size_t at = result.Out.find("Converting file "); at != std::string::npos;
             at = result.Out.find("Converting file ", at + 1)) {
            const std::size_t start = at + std::string_view("Converting file ").size();
            converted.push_back(result.Out.substr(start, result.Out.find('\n', start) - start));
        }
        EXPECT_EQ(converted, c.Converted);
        std::vector<std::string> outputs = NamesIn(work.Path() / "out");
        std::vector<std::string> expected = c.Converted;
        std::sort(outputs.begin(), outputs.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(outputs, expected);
        for (const std::string& name : c.Converted)
            EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.sorted"), ReadBytes(work / ("out\\" + name))));
    }
}

TEST(WindowsCli, SlashQuestionMarkShowsTheHelpThatSaysSlashIsNoOptionSign) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/?"}, {"page.html", "/?"}}) {
        const TTempFolder work;
        const TRunResult result = RunProgram(Program, {.Args = args, .WorkFolder = work.Path().string()});
        EXPECT_EQ(result.ExitStatus, 0);
        EXPECT_EQ(result.Err, "");
        EXPECT_TRUE(result.Out.starts_with("Usage: datesort ")) << result.Out;
        EXPECT_NE(result.Out.find("\"/\" is no option sign"), std::string::npos);
        EXPECT_FALSE(fs::exists(work.Path() / "Sorted Files"));
    }
}

// The date separator of the log is the user's regional settings'. Wine takes them from the locale its
// process starts in (LC_ALL), so CTest runs this test on its own in the locale named by DATESORT_TEST_LOCALE.
TEST(WindowsCli, LogUsesTheUsersDateSeparator) {
    const char* locale = std::getenv("DATESORT_TEST_LOCALE");
    if (locale == nullptr)
        GTEST_SKIP() << "needs DATESORT_TEST_LOCALE, the user's locale this test runs in (see CMakeLists.txt)";
    wchar_t separator[8] = {};
    ASSERT_GT(::GetLocaleInfoEx(Utf16(locale).c_str(), LOCALE_SDATE, separator, 8), 0);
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
