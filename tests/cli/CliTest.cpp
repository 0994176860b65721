// End-to-end tests of the datesort program: each case runs the built binary in a fresh folder, then checks
// its exit status, what it printed, and every file and folder it left behind.
#include "ChildProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace datesort::test {
namespace {

namespace fs = std::filesystem;

const std::string Program = DATESORT_PROGRAM;
const std::string Stopper = "<!--msnavigation--></td></tr><!--msnavigation--></table>";
const std::string OtherStopper = "<!-- end of entries -->";

// Files by relative path, with their bytes.
using TFiles = std::map<std::string, std::string>;

// One run of the program and what it must do.
struct TCase {
    const char* Name = "";
    TFiles Files{};                     // written into the work folder first: name and bytes
    std::vector<std::string> Folders{}; // made in the work folder first
    std::vector<std::string> Args{};
    std::optional<std::string> Input{}; // fed through a pipe as standard input; none: /dev/null
    bool ReadsInput = false;            // whether the program must consume the Input
    int Exit = 0;
    std::string Out{};                 // standard output, exactly
    std::vector<std::string> OutHas{}; // when not empty: texts standard output holds, instead of Out
    std::string Err{};                 // standard error, exactly; "{work}" stands for the work folder
    // What the run adds to the work folder: a file's path and bytes, or a folder's path ending in "/".
    TFiles Written{};
};

std::string Usage(const std::string& message) {
    return "datesort: " + message +
           "\nUsage: datesort [-o DIR] [-s TEXT] [--stdout] [-q] FILE...\nTry 'datesort --help'.\n";
}

// Returns a log fixture with the name in its first line ("Converting file NAME") replaced by name.
std::string LogNaming(std::string_view fixture, std::string_view name) {
    const std::string log = FixtureBytes(fixture);
    const std::size_t lineEnd = log.find('\n');
    return "Converting file " + std::string(name) + log.substr(lineEnd);
}

void Replace(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Returns every file and folder under root as a relative path, folders with a "/" after them.
std::set<std::string> TreeOf(const fs::path& root) {
    std::set<std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(entry.path(), root).generic_string();
        if (entry.is_directory() && !entry.is_symlink())
            relative += '/';
        tree.insert(relative);
    }
    return tree;
}

void RunCase(const TCase& c) {
    SCOPED_TRACE(c.Name);
    TTempFolder work;
    for (const auto& [name, bytes] : c.Files)
        WriteBytes(work / name, bytes);
    for (const std::string& folder : c.Folders)
        fs::create_directory(work / folder);
    const std::set<std::string> before = TreeOf(work.Path());

    const TRunRequest request{.Args = c.Args, .WorkFolder = work.Path().string(), .Input = c.Input};
    const TRunResult result = RunProgram(Program, request);

    EXPECT_EQ(result.Signal, 0);
    EXPECT_EQ(result.ExitStatus, c.Exit);
    if (c.OutHas.empty()) {
        EXPECT_TRUE(SameBytes(c.Out, result.Out)) << "standard output";
    } else {
        for (const std::string& text : c.OutHas)
            EXPECT_NE(result.Out.find(text), std::string::npos) << "standard output lacks " << text;
    }
    std::string err = c.Err;
    Replace(err, "{work}", fs::canonical(work.Path()).string());
    EXPECT_TRUE(SameBytes(err, result.Err)) << "standard error";
    if (c.Input) {
        EXPECT_EQ(result.InputLeft, c.ReadsInput ? "" : *c.Input) << "standard input";
    }

    std::set<std::string> expected = before;
    for (const auto& [path, bytes] : c.Written) {
        expected.insert(path);
        if (!path.ends_with('/')) {
            EXPECT_TRUE(SameBytes(bytes, ReadBytes(work / path))) << path;
        }
    }
    EXPECT_EQ(TreeOf(work.Path()), expected) << "files and folders afterwards";
}

TEST(CliOptions, EachOptionDoesWhatItSays) {
    const std::string basic = FixtureBytes("cli-basic.html");
    const std::string basicSorted = FixtureBytes("cli-basic.sorted");
    const std::string basicLog = FixtureBytes("cli-basic.log");
    const TFiles basicPage{{"cli-basic.html", basic}};
    const TFiles intoDefault{{"Sorted Files/", ""}, {"Sorted Files/cli-basic.html", basicSorted}};
    const TFiles intoOut{{"out/cli-basic.html", basicSorted}};

    const std::vector<TCase> cases{
        {.Name = "default folder made in the current folder",
         .Files = basicPage,
         .Args = {"cli-basic.html"},
         .Out = basicLog,
         .Written = intoDefault},
        {.Name = "default folder already there is used",
         .Files = basicPage,
         .Folders = {"Sorted Files"},
         .Args = {"cli-basic.html"},
         .Out = basicLog,
         .Written = {{"Sorted Files/cli-basic.html", basicSorted}}},
        {.Name = "-o",
         .Files = basicPage,
         .Folders = {"out"},
         .Args = {"-o", "out", "cli-basic.html"},
         .Out = basicLog,
         .Written = intoOut},
        {.Name = "--output-dir=",
         .Files = basicPage,
         .Folders = {"out"},
         .Args = {"--output-dir=out", "cli-basic.html"},
         .Out = basicLog,
         .Written = intoOut},
        {.Name = "-o after the FILE",
         .Files = basicPage,
         .Folders = {"out"},
         .Args = {"cli-basic.html", "-o", "out"},
         .Out = basicLog,
         .Written = intoOut},
        {.Name = "-s",
         .Files = {{"cli-stopper.html", FixtureBytes("cli-stopper.html")}},
         .Args = {"-s", OtherStopper, "cli-stopper.html"},
         .Out = FixtureBytes("cli-stopper.log"),
         .Written = {{"Sorted Files/", ""}, {"Sorted Files/cli-stopper.html", FixtureBytes("cli-stopper.sorted")}}},
        {.Name = "--stopper=",
         .Files = {{"cli-stopper.html", FixtureBytes("cli-stopper.html")}},
         .Args = {"--stopper=" + OtherStopper, "--stdout", "cli-stopper.html"},
         .Out = FixtureBytes("cli-stopper.sorted"),
         .Err = FixtureBytes("cli-stopper.log")},
        {.Name = "-s \"\" gives no foot",
         .Files = basicPage,
         .Args = {"-s", "", "cli-basic.html"},
         .Out = FixtureBytes("cli-basic-nofoot.log"),
         .Written = {{"Sorted Files/", ""}, {"Sorted Files/cli-basic.html", FixtureBytes("cli-basic-nofoot.sorted")}}},
        {.Name = "--stdout: page out, log to standard error, no folder made",
         .Files = basicPage,
         .Args = {"--stdout", "cli-basic.html"},
         .Out = basicSorted,
         .Err = basicLog},
        {.Name = "- with --stdout reads the pipe",
         .Args = {"--stdout", "-"},
         .Input = basic,
         .ReadsInput = true,
         .Out = basicSorted,
         .Err = LogNaming("cli-basic.log", "-")},
        {.Name = "a FILE leaves standard input unread",
         .Files = basicPage,
         .Args = {"-q", "cli-basic.html"},
         .Input = "unread",
         .Written = intoDefault},
        {.Name = "-q", .Files = basicPage, .Args = {"-q", "cli-basic.html"}, .Written = intoDefault},
        {.Name = "--quiet with --stdout",
         .Files = basicPage,
         .Args = {"--quiet", "--stdout", "cli-basic.html"},
         .Out = basicSorted},
        {.Name = "-- then a FILE named -x.html",
         .Files = {{"-x.html", basic}},
         .Args = {"--", "-x.html"},
         .Out = LogNaming("cli-basic.log", "-x.html"),
         .Written = {{"Sorted Files/", ""}, {"Sorted Files/-x.html", basicSorted}}},
        {.Name = "--version", .Args = {"--version"}, .Out = "datesort " DATESORT_VERSION "\n"},
        {.Name = "--help",
         .Args = {"--help"},
         .OutHas = {"Usage: datesort [-o DIR] [-s TEXT] [--stdout] [-q] FILE...\n", "-o, --output-dir DIR",
                    "-s, --stopper TEXT", "--stdout", "-q, --quiet", "-h, --help", "--version", "\"Sorted Files\"",
                    Stopper, "Exit status", "Example"}},
        {.Name = "-h ahead of a wrong option", .Args = {"-h", "--bogus"}, .OutHas = {"Usage: datesort"}},
    };
    for (const TCase& c : cases)
        RunCase(c);
}

TEST(CliOptions, UsageErrorsWriteNothing) {
    struct TUsageCase {
        const char* Name;
        std::vector<std::string> Args;
        std::string Message;
        std::optional<std::string> Input;
    };
    const std::vector<TUsageCase> cases{
        {"unknown short option", {"-x", "cli-basic.html"}, "unknown option '-x'", {}},
        {"unknown letter in a group", {"-qz", "cli-basic.html"}, "unknown option '-z'", {}},
        {"unknown long option", {"--bogus", "cli-basic.html"}, "unknown or ambiguous option '--bogus'", {}},
        {"ambiguous abbreviation", {"--st", "x", "cli-basic.html"}, "unknown or ambiguous option '--st'", {}},
        {"a FILE named -x.html without --", {"-x.html"}, "unknown option '-x'", {}},
#ifndef _WIN32 // mingw's getopt_long reports this as a missing argument: the front end must tell them apart
        {"value for an option that takes none",
         {"--quiet=yes", "cli-basic.html"},
         "option '--quiet' takes no argument",
         {}},
#endif
        {"no FILE", {}, "no FILE given", {}},
        {"options but no FILE", {"-q", "-o", "out"}, "no FILE given", {}},
        {"- without --stdout", {"-"}, "the FILE \"-\" (standard input) needs --stdout", "page"},
        {"- twice", {"--stdout", "-", "-"}, "the FILE \"-\" (standard input) can be given only once", "page"},
        {"-o missing its argument", {"cli-basic.html", "-o"}, "option '-o' needs an argument", {}},
        {"--stopper missing its argument", {"cli-basic.html", "--stopper"}, "option '--stopper' needs an argument", {}},
        {"-o with --stdout", {"--stdout", "-o", "out", "cli-basic.html"}, "--stdout writes no files; leave out -o", {}},
        {"empty -o", {"-o", "", "cli-basic.html"}, "the output folder of -o is empty", {}},
        {"a wrong option ahead of --help", {"--bogus", "--help"}, "unknown or ambiguous option '--bogus'", {}},
    };
    for (const TUsageCase& u : cases) {
        RunCase({.Name = u.Name,
                 .Files = {{"cli-basic.html", FixtureBytes("cli-basic.html")}},
                 .Args = u.Args,
                 .Input = u.Input,
                 .Exit = 2,
                 .Err = Usage(u.Message)});
    }
}

TEST(CliFailures, EachFailureIsReportedAndTheOthersStillConvert) {
    const std::string basic = FixtureBytes("cli-basic.html");
    const std::string basicSorted = FixtureBytes("cli-basic.sorted");
    const TFiles defaultFolder{{"Sorted Files/", ""}};

#ifdef _WIN32
    // The system's own codes and texts (wine's are not Windows'), and its separator in full paths.
    const std::string missingFolder = "{work}\\nowhere\\cli-basic.html\". " + test::SystemMessage(ERROR_PATH_NOT_FOUND);
    const std::string fileForFolder = "{work}\\afile\\cli-basic.html\". " + test::SystemMessage(ERROR_PATH_NOT_FOUND);
    const std::string fileInTheWay = "I/O error " + std::to_string(ERROR_ALREADY_EXISTS);
#else
    const std::string missingFolder = "{work}/nowhere/cli-basic.html\". No such file or directory";
    const std::string fileForFolder = "{work}/afile/cli-basic.html\". Not a directory";
    const std::string fileInTheWay = "I/O error 17";
#endif
    const std::vector<TCase> cases{
        {.Name = "missing file",
         .Args = {"missing.html"},
         .Exit = 1,
         .Err = "datesort: missing.html: File not found.\n",
         .Written = defaultFolder},
        {.Name = "missing folder on the path",
         .Args = {"nodir/page.html"},
         .Exit = 1,
         .Err = "datesort: nodir/page.html: Invalid filename.\n",
         .Written = defaultFolder},
        {.Name = "a folder as input",
         .Folders = {"adir"},
         .Args = {"adir"},
         .Exit = 1,
         .Err = "datesort: adir: File access denied.\n",
         .Written = defaultFolder},
        {.Name = "an empty page (the message ends in \")\", so no full stop)",
         .Files = {{"empty.html", ""}},
         .Args = {"empty.html"},
         .Exit = 1,
         .Err = "datesort: empty.html: List index out of bounds (-1)\n",
         .Written = defaultFolder},
        {.Name = "an empty FILE name",
         .Args = {""},
         .Exit = 1,
         .Err = "datesort: : No input file selected.\n",
         .Written = defaultFolder},
        {.Name = "missing -o folder: the log is out, the file is not",
         .Files = {{"cli-basic.html", basic}},
         .Args = {"-o", "nowhere", "cli-basic.html"},
         .Exit = 1,
         .Out = FixtureBytes("cli-basic.log"),
         .Err = "datesort: cli-basic.html: Cannot create file \"" + missingFolder + ".\n"},
        {.Name = "-o names a plain file",
         .Files = {{"cli-basic.html", basic}, {"afile", "x"}},
         .Args = {"-o", "afile", "cli-basic.html"},
         .Exit = 1,
         .Out = FixtureBytes("cli-basic.log"),
         .Err = "datesort: cli-basic.html: Cannot create file \"" + fileForFolder + ".\n"},
        {.Name = "a plain file where the default folder goes: nothing is converted",
         .Files = {{"cli-basic.html", basic}, {"Sorted Files", "x"}},
         .Args = {"cli-basic.html"},
         .Exit = 1,
         .Err = "datesort: Sorted Files: " + fileInTheWay + ".\n"},
        {.Name = "one of three fails",
         .Files = {{"a.html", basic}, {"c.html", basic}},
         .Args = {"a.html", "missing.html", "c.html"},
         .Exit = 1,
         .Out = LogNaming("cli-basic.log", "a.html") + LogNaming("cli-basic.log", "c.html"),
         .Err = "datesort: missing.html: File not found.\n",
         .Written = {{"Sorted Files/", ""},
                     {"Sorted Files/a.html", basicSorted},
                     {"Sorted Files/c.html", basicSorted}}},
        {.Name = "one of three fails on --stdout: pages and messages in order",
         .Files = {{"a.html", basic}, {"empty.html", ""}, {"c.html", basic}},
         .Args = {"--stdout", "a.html", "empty.html", "c.html"},
         .Exit = 1,
         .Out = basicSorted + basicSorted,
         .Err = LogNaming("cli-basic.log", "a.html") + "datesort: empty.html: List index out of bounds (-1)\n" +
                LogNaming("cli-basic.log", "c.html")},
        {.Name = "all of several converted",
         .Files = {{"a.html", basic}, {"c.html", basic}},
         .Args = {"-q", "a.html", "c.html"},
         .Written = {{"Sorted Files/", ""},
                     {"Sorted Files/a.html", basicSorted},
                     {"Sorted Files/c.html", basicSorted}}},
    };
    for (const TCase& c : cases)
        RunCase(c);
}

TEST(CliFailures, LogThatCannotBeWrittenFailsTheConversion) {
    struct TClosedCase {
        const char* Name;
        std::vector<std::string> Args;
        int Exit;
        std::string Err;
        bool Written;
    };
    const std::vector<TClosedCase> cases{
        {"log to a closed standard output",
         {"cli-basic.html"},
         1,
         "datesort: cli-basic.html: Stream write error.\n",
         false},
        {"page to a closed standard output",
         {"-q", "--stdout", "cli-basic.html"},
         1,
         "datesort: cli-basic.html: Stream write error.\n",
         false},
        {"no log: the page is written", {"-q", "cli-basic.html"}, 0, "", true},
    };
    for (const TClosedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder work;
        WriteBytes(work / "cli-basic.html", FixtureBytes("cli-basic.html"));
        const TRunRequest request{.Args = c.Args, .WorkFolder = work.Path().string(), .CloseStdout = true};
        const TRunResult result = RunProgram(Program, request);
        EXPECT_EQ(result.ExitStatus, c.Exit);
        EXPECT_EQ(result.Err, c.Err);
        // Whatever took the place of standard output, no stray bytes may land in the page.
        const std::string output = work / "Sorted Files/cli-basic.html";
        ASSERT_EQ(fs::exists(output), c.Written);
        if (c.Written) {
            EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.sorted"), ReadBytes(output)));
        }
        EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.html"), ReadBytes(work / "cli-basic.html")));
    }
}

TEST(CliLocale, LogUsesTheLocalesDateSeparatorAndPageBytesStayAsTheyAre) {
    TTempFolder locales;
    const std::string make = "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot make the de_DE.UTF-8 locale here";

    // glibc's newlocale keeps the list it makes of LOCPATH; a sanitizer build is told so, and only that.
    WriteBytes(locales / "leaks.supp", "leak:__argz_add_sep\n");

    TTempFolder work;
    WriteBytes(work / "cli-basic.html", FixtureBytes("cli-basic.html"));
    const TRunRequest request{.Args = {"--stdout", "cli-basic.html"},
                              .WorkFolder = work.Path().string(),
                              .Env = {"LOCPATH=" + locales.Path().string(), "LC_ALL=de_DE.UTF-8",
                                      "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (locales / "leaks.supp")}};
    const TRunResult result = RunProgram(Program, request);
    std::string log = FixtureBytes("cli-basic.log");
    std::replace(log.begin(), log.end(), '/', '.'); // the log's only slashes are the date separators
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_TRUE(SameBytes(log, result.Err));
    // The page holds bytes that are no UTF-8; the locale must not touch them.
    EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.sorted"), result.Out));
}

// The dates of an output page in line order, read by a pattern of the test's own.
struct TDatedLine {
    std::size_t Line;
    int Year, Month, Day;
};

std::vector<TDatedLine> DatesIn(const std::vector<std::string>& lines) {
    static const std::regex date(
        "(January|February|March|April|May|June|July|August|September|October|November|December) ([0-9]{1,2}), "
        "([0-9]{4})");
    static const std::vector<std::string> months{"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
    std::vector<TDatedLine> dates;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        if (std::regex_search(lines[i], match, date)) {
            const int month =
                static_cast<int>(std::find(months.begin(), months.end(), match[1].str()) - months.begin());
            dates.push_back({i, std::stoi(match[3].str()), month + 1, std::stoi(match[2].str())});
        }
    }
    return dates;
}

TEST(CliExample, NewsPageComesOutInDateOrderWithHeadAndFootInPlace) {
    const std::string page = std::string(DATESORT_EXAMPLES) + "/news.html";
    const TTempFolder work;
    const TRunResult result = RunProgram(Program, {.Args = {"--stdout", page}, .WorkFolder = work.Path().string()});
    ASSERT_EQ(result.ExitStatus, 0) << result.Err;

    std::vector<std::string> lines;
    for (std::size_t from = 0; from < result.Out.size();) {
        const std::size_t end = result.Out.find("\r\n", from);
        ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
        lines.push_back(result.Out.substr(from, end - from));
        from = end + 2;
    }
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "<!DOCTYPE html>");
    EXPECT_EQ(lines.back(), "</html>");
    const auto foot = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.find(Stopper) != std::string::npos; });
    ASSERT_NE(foot, lines.end());

    const std::vector<TDatedLine> dates = DatesIn(lines);
    ASSERT_GE(dates.size(), 12u) << "a dozen dated sections";
    for (std::size_t i = 1; i < dates.size(); ++i) {
        SCOPED_TRACE("output line " + std::to_string(dates[i].Line + 1));
        EXPECT_LE(std::tie(dates[i - 1].Year, dates[i - 1].Month, dates[i - 1].Day),
                  std::tie(dates[i].Year, dates[i].Month, dates[i].Day));
    }
    EXPECT_LT(dates.back().Line, static_cast<std::size_t>(foot - lines.begin()))
        << "the foot comes after every section";

    // Nothing lost, nothing added: the same bytes, only the line ends and the order differ.
    std::string in = ReadBytes(page);
    std::erase(in, '\n');
    std::string out;
    for (const std::string& line : lines)
        out += line;
    std::sort(in.begin(), in.end());
    std::sort(out.begin(), out.end());
    EXPECT_TRUE(in == out) << "the sorted page holds other bytes than the example";
}

TEST(CliExample, ExamplePageHoldsTheCasesItShows) {
    // The page is there to show the tool's cases; each must stay in it when it is edited.
    const std::string page = ReadBytes(std::string(DATESORT_EXAMPLES) + "/news.html");
    EXPECT_EQ(page.find('\r'), std::string::npos) << "LF line ends";
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < page.size();) {
        const std::size_t end = page.find('\n', from);
        lines.push_back(page.substr(from, end - from));
        from = end == std::string::npos ? page.size() : end + 1;
    }
    std::vector<TDatedLine> dates = DatesIn(lines);
    EXPECT_FALSE(std::is_sorted(dates.begin(), dates.end(), [](const TDatedLine& a, const TDatedLine& b) {
        return std::tie(a.Year, a.Month, a.Day) < std::tie(b.Year, b.Month, b.Day);
    })) << "sections out of order";
    std::set<std::tuple<int, int, int>> distinct;
    int afterText = 0;
    for (const TDatedLine& d : dates) {
        distinct.insert({d.Year, d.Month, d.Day});
        if (!lines[d.Line].starts_with("<p"))
            ++afterText;
    }
    EXPECT_LT(distinct.size(), dates.size()) << "two sections share a date";
    EXPECT_GE(afterText, 2) << "lines where the date follows other text";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with(Stopper);
    })) << "a foot that begins with the default stopper";
}

} // namespace
} // namespace datesort::test
