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
#include <thread>
#include <tuple>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace datesort::test {
namespace {

namespace fs = std::filesystem;

// Path of the binary under test. RunCase and the tests that build their own requests pass it to
// RunProgram, so a change here moves the whole suite to another program.
const std::string Program = CliPath();
// The stopper the program uses when no -s is given: the --help case requires this text in the
// output, and CliNewestFirst sorts a page with this foot without naming a stopper. If the
// program's default changes, this text has to change with it.
const std::string Stopper = "<!--msnavigation--></td></tr><!--msnavigation--></table>";
// Handed to the program through both spellings, "-s TEXT" and "--stopper=TEXT", for
// cli-stopper.html, so that both must lead to the same sorted page.
const std::string OtherStopper = "<!-- end of entries -->";

// Files by relative path, with their bytes.
using TFiles = std::map<std::string, std::string>;

// One run of the program and what it must do.
struct TCase {
    // The text is borrowed, not copied, so it must live as long as the case; the log test passes
    // c_str() of a string in an array that outlives the call. The cases use designated
    // initializers, which C++20 takes in declaration order alone, so moving a field here stops
    // them from compiling.
    const char* Name = "";
    // A name with a folder in it, such as "a/index.html", goes together with that folder in
    // Folders.
    TFiles Files{};                     // written into the work folder first: name and bytes
    std::vector<std::string> Folders{}; // made in the work folder first, before the files
    std::vector<std::string> Args{};
    std::optional<std::string> Input{}; // fed through a pipe as standard input; none: /dev/null
    // False together with an Input is a check too: the whole Input must then come back unread in
    // InputLeft. The usage errors rely on this to show that the program gave up before touching
    // the pipe.
    bool ReadsInput = false;            // whether the program must consume the Input
    int Exit = 0;
    // Left empty, it demands that nothing at all is printed, which is how the -q and --check cases
    // state their silence.
    std::string Out{};                 // standard output, exactly
    // Meant for output that is too long or too changeable to spell out, such as --help; as soon as
    // one text is listed here, Out is not looked at.
    std::vector<std::string> OutHas{}; // when not empty: texts standard output holds, instead of Out
    // Compared in each case, also when left empty, so an unexpected warning fails a case that
    // otherwise succeeds.
    std::string Err{};                 // standard error, exactly; "{work}" stands for the work folder
    // What the run adds to the work folder: a file's path and bytes, or a folder's path ending in "/".
    TFiles Written{};
};

// Builds the whole standard error of a usage error: the message, the synopsis and the hint. The
// synopsis also stands in the --help case, so a new option has to be added in both places as well
// as in the program.
std::string Usage(const std::string& message) {
    return "datesort: " + message +
           "\nUsage: datesort [-o DIR] [-s TEXT] [-r] [--stdout] [--check] [-q] [--progress]\n"
           "                [--max-input-size SIZE] FILE...\n"
           "Try 'datesort --help'.\n";
}

// Returns a log fixture with the name in its first line ("Converting file NAME") replaced by name.
std::string LogNaming(std::string_view fixture, std::string_view name) {
    // The fixture must hold a line end: the text from the first "\n" on is kept, that "\n"
    // included, and only what stands before it is replaced. With the name "-" the result starts
    // "Converting file -" and goes on with the fixture's second line, so one fixture serves a page
    // under any name.
    const std::string log = FixtureBytes(fixture);
    const std::size_t lineEnd = log.find('\n');
    return "Converting file " + std::string(name) + log.substr(lineEnd);
}

// Replaces each occurrence in place. The search goes on behind the inserted text, so a replacement
// that holds the searched text is not replaced again: "a" by "aa" in "ab" gives "aab" and stops.
// The searched text must not be empty, since an empty text is found at every position and the loop
// would not end.
void Replace(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Returns every file and folder under root as a relative path, folders with a "/" after them.
std::set<std::string> TreeOf(const fs::path& root) {
    // A set, because the order in which a folder is walked is unspecified; two trees can then be
    // compared with a plain ==.
    std::set<std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // The generic form has "/" between the parts on Windows too, so the names match the paths
        // the cases write in Written.
        std::string relative = fs::relative(entry.path(), root).generic_string();
        if (entry.is_directory() && !entry.is_symlink())
            relative += '/';
        tree.insert(relative);
    }
    return tree;
}

// Lays out the case's folders and files, runs the program once and checks status, output, input
// and tree. The tree must equal the one before the run plus Written, so a stray file fails the
// case just as a missing one does. The bytes of a file that was there before are compared only
// when the case lists it in Written.
void RunCase(const TCase& c) {
    // All cases fail on the same few lines below, so the case's name has to be attached to each
    // message to tell them apart.
    SCOPED_TRACE(c.Name);
    TTempFolder work;
    // create_directory makes one level, so a folder inside another must come after its parent in
    // the list.
    for (const std::string& folder : c.Folders)
        fs::create_directory(work / folder);
    for (const auto& [name, bytes] : c.Files)
        WriteBytes(work / name, bytes);
    // Taken after the setup and before the run: the case's own inputs and ready-made folders then
    // count as expected, and Written needs to name only what the program adds.
    const std::set<std::string> before = TreeOf(work.Path());

    // The fields left out keep their defaults: all streams open, no added environment, the test's
    // own user. An Input that is not set stays unset, which gives the child /dev/null and not an
    // empty pipe.
    const TRunRequest request{.Args = c.Args, .WorkFolder = work.Path().string(), .Input = c.Input};
    const TRunResult result = RunProgram(Program, request);

    // A child ended by a signal has the status -1, so checking the signal first shows a crash as
    // what it is. These are EXPECTs, so one run reports every mismatch it has: status, both
    // outputs and the tree.
    EXPECT_EQ(result.Signal, 0);
    EXPECT_EQ(result.ExitStatus, c.Exit);
    if (c.OutHas.empty()) {
        EXPECT_TRUE(SameBytes(c.Out, result.Out)) << "standard output";
    } else {
        for (const std::string& text : c.OutHas)
            EXPECT_NE(result.Out.find(text), std::string::npos) << "standard output lacks " << text;
    }
    // Worked on as a copy because the case is const. The mark is filled in with the canonical
    // path, in which symbolic links are resolved; a text without the mark passes through
    // unchanged.
    std::string err = c.Err;
    Replace(err, "{work}", fs::canonical(work.Path()).string());
    EXPECT_TRUE(SameBytes(err, result.Err)) << "standard error";
    // Without an Input there is no pipe and so nothing to compare. With one, either nothing may be
    // left, or all of it: the case that sends "unread" beside a FILE expects those six bytes back.
    if (c.Input) {
        EXPECT_EQ(result.InputLeft, c.ReadsInput ? "" : *c.Input) << "standard input";
    }

    // Starts from the tree before the run. Inserting a path that is already there changes nothing,
    // so a case may list a file that the run overwrites and have its new bytes checked.
    std::set<std::string> expected = before;
    for (const auto& [path, bytes] : c.Written) {
        expected.insert(path);
        // A path ending in "/" stands for a folder: its presence is checked through the tree
        // below, and the empty text beside it in the map is not used.
        if (!path.ends_with('/')) {
            EXPECT_TRUE(SameBytes(bytes, ReadBytes(work / path))) << path;
        }
    }
    // Compares in both directions: a temporary file left behind and an input that disappeared both
    // show up here.
    EXPECT_EQ(TreeOf(work.Path()), expected) << "files and folders afterwards";
}

// Each case pins one option by its effect on files and streams. Most spellings are run on the same
// page and must give the same sorted bytes, so a difference points at the option and not at the
// sorting.
TEST(CliOptions, EachOptionDoesWhatItSays) {
    const std::string basic = FixtureBytes("cli-basic.html");
    const std::string basicSorted = FixtureBytes("cli-basic.sorted");
    const std::string basicLog = FixtureBytes("cli-basic.log");
    const TFiles basicPage{{"cli-basic.html", basic}};
    // Names the folder itself as well as the page, since the program has to make "Sorted Files/"
    // when it is missing. The case where the folder is there already lists the page alone.
    const TFiles intoDefault{{"Sorted Files/", ""}, {"Sorted Files/cli-basic.html", basicSorted}};
    // Has no entry for "out/": the program does not make the folder of -o, so each case that uses
    // this makes it through Folders.
    const TFiles intoOut{{"out/cli-basic.html", basicSorted}};

    // With --stdout the page takes standard output and the log moves to standard error, so Out and
    // Err swap roles in those cases. The suffix k means 1024, so the 200-byte page stays below
    // "1k"; twenty leading zeros before the 1 must not count as an overflow. No fixture exists for
    // the page cut at 200 bytes, so only its first line is looked for. Options are judged in turn:
    // -h before --bogus prints the help, while the reverse order is a usage error in the next
    // test.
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
         .OutHas = {"Usage: datesort [-o DIR] [-s TEXT] [-r] [--stdout] [--check] [-q] [--progress]\n"
                    "                [--max-input-size SIZE] FILE...\n",
                    "-o, --output-dir DIR", "-s, --stopper TEXT", "-r, --newest-first", "--stdout",
                    "--max-input-size SIZE", "default: a quarter of the machine's memory", "-q, --quiet", "--progress",
                    "-h, --help", "--version", "--check", "\"Sorted Files\"", Stopper, "Exit status", "Example",
                    "pre-commit"}},
        {.Name = "--max-input-size with a suffix, a page below it",
         .Args = {"--stdout", "-q", "--max-input-size", "1k", "-"},
         .Input = basic.substr(0, 200),
         .ReadsInput = true,
         .OutHas = {"<!DOCTYPE html>\r\n"}},
        {.Name = "--max-input-size of leading zeros past twenty digits",
         .Args = {"--stdout", "-q", "--max-input-size", "000000000000000000001k", "-"},
         .Input = basic.substr(0, 200),
         .ReadsInput = true,
         .OutHas = {"<!DOCTYPE html>\r\n"}},
        {.Name = "--max-input-size= of plain bytes",
         .Files = basicPage,
         .Args = {"--max-input-size=1000000", "--stdout", "-q", "cli-basic.html"},
         .Out = basicSorted},
        {.Name = "-h ahead of a wrong option", .Args = {"-h", "--bogus"}, .OutHas = {"Usage: datesort"}},
    };
    for (const TCase& c : cases)
        RunCase(c);
}

// Each command line must end with status 2, the message and synopsis on standard error, and an
// unchanged work folder. The page named on the command line is really there, so the failure can
// come from the options alone.
TEST(CliOptions, UsageErrorsWriteNothing) {
    struct TUsageCase {
        const char* Name;
        std::vector<std::string> Args;
        std::string Message;
        // Set for the cases that name "-": the error must come before the pipe is read, so RunCase
        // expects all of it to be left.
        std::optional<std::string> Input;
    };
    // The messages name the exact culprit: in "-qz" the q is fine, so the report is about -z;
    // "--st" could be --stopper or --stdout and is refused. The sizes probe both ways past 64
    // bits: 18446744073709551616 is one more than the largest value, while 99999999999 fits by
    // itself and passes the limit only when G multiplies it by 1073741824, giving about 1.07e20.
    const std::vector<TUsageCase> cases{
        {"unknown short option", {"-x", "cli-basic.html"}, "unknown option '-x'", {}},
        {"unknown letter in a group", {"-qz", "cli-basic.html"}, "unknown option '-z'", {}},
        {"unknown long option", {"--bogus", "cli-basic.html"}, "unknown or ambiguous option '--bogus'", {}},
        {"ambiguous abbreviation", {"--st", "x", "cli-basic.html"}, "unknown or ambiguous option '--st'", {}},
        {"a FILE named -x.html without --", {"-x.html"}, "unknown option '-x'", {}},
        {"value for an option that takes none",
         {"--quiet=yes", "cli-basic.html"},
         "option '--quiet' takes no argument",
         {}},
        {"no FILE", {}, "no FILE given", {}},
        {"options but no FILE", {"-q", "-o", "out"}, "no FILE given", {}},
        {"- without --stdout", {"-"}, "the FILE \"-\" (standard input) needs --stdout or --check", "page"},
        {"- twice", {"--stdout", "-", "-"}, "the FILE \"-\" (standard input) can be given only once", "page"},
        {"-o missing its argument", {"cli-basic.html", "-o"}, "option '-o' needs an argument", {}},
        {"--stopper missing its argument", {"cli-basic.html", "--stopper"}, "option '--stopper' needs an argument", {}},
        {"-o with --stdout", {"--stdout", "-o", "out", "cli-basic.html"}, "--stdout writes no files; leave out -o", {}},
        {"empty -o", {"-o", "", "cli-basic.html"}, "the output folder of -o is empty", {}},
        {"--check with --stdout",
         {"--check", "--stdout", "cli-basic.html"},
         "--check writes nothing; leave out --stdout",
         {}},
        {"--check with -o", {"--check", "-o", "out", "cli-basic.html"}, "--check writes no files; leave out -o", {}},
        {"--check given a value", {"--check=yes", "cli-basic.html"}, "option '--check' takes no argument", {}},
        {"-r given a value", {"--newest-first=yes", "cli-basic.html"}, "option '--newest-first' takes no argument", {}},
        {"--max-input-size 0",
         {"--max-input-size", "0", "cli-basic.html"},
         "the SIZE of --max-input-size is no whole number of bytes above 0 (with K, M or G after it): '0'",
         {}},
        {"--max-input-size with an unknown suffix",
         {"--max-input-size=12X", "cli-basic.html"},
         "the SIZE of --max-input-size is no whole number of bytes above 0 (with K, M or G after it): '12X'",
         {}},
        {"--max-input-size too large by its suffix",
         {"--max-input-size=99999999999G", "cli-basic.html"},
         "the SIZE of --max-input-size is too large: more than 18446744073709551615 bytes: '99999999999G'",
         {}},
        {"--max-input-size one past 64 bits",
         {"--max-input-size=18446744073709551616", "cli-basic.html"},
         "the SIZE of --max-input-size is too large: more than 18446744073709551615 bytes: "
         "'18446744073709551616'",
         {}},
        {"--max-input-size of many digits",
         {"--max-input-size", "123456789012345678901234567890", "cli-basic.html"},
         "the SIZE of --max-input-size is too large: more than 18446744073709551615 bytes: "
         "'123456789012345678901234567890'",
         {}},
        {"--max-input-size of a negative number",
         {"--max-input-size=-5", "cli-basic.html"},
         "the SIZE of --max-input-size is no whole number of bytes above 0 (with K, M or G after it): '-5'",
         {}},
        {"--max-input-size of a suffix alone",
         {"--max-input-size=M", "cli-basic.html"},
         "the SIZE of --max-input-size is no whole number of bytes above 0 (with K, M or G after it): 'M'",
         {}},
        {"--max-input-size missing its argument",
         {"cli-basic.html", "--max-input-size"},
         "option '--max-input-size' needs an argument",
         {}},
        {"a wrong option ahead of --help", {"--bogus", "--help"}, "unknown or ambiguous option '--bogus'", {}},
    };
    for (const TUsageCase& u : cases) {
        // Out, Written and ReadsInput stay at their defaults, which makes RunCase demand empty
        // standard output, no new file or folder, and an unread Input.
        RunCase({.Name = u.Name,
                 .Files = {{"cli-basic.html", FixtureBytes("cli-basic.html")}},
                 .Args = u.Args,
                 .Input = u.Input,
                 .Exit = 2,
                 .Err = Usage(u.Message)});
    }
}

// --check: the status tells whether every page is in order, each page out of order is named with its
// first section out of place, and nothing is written, not even the default output folder.
TEST(CliCheck, TellsWhetherEachPageIsInOrderAndWritesNothing) {
    const std::string basic = FixtureBytes("cli-basic.html");
    const std::string sorted = FixtureBytes("cli-basic.sorted");
    // The expected message for the unsorted page: it names the section that stands too early, with
    // its line, and the later one that should precede it.
    const std::string basicOutOfOrder = "the section of June 13, 2009 at line 4 stands before that of December 1, 2007";
    // Both pages lie in the folder whichever one is checked, so a case also shows that a page not
    // named is not reported.
    const TFiles pages{{"basic.html", basic}, {"sorted.html", sorted}};
    const std::vector<TCase> cases{
        {.Name = "a page in order", .Files = pages, .Args = {"--check", "sorted.html"}},
        {.Name = "a page out of order",
         .Files = pages,
         .Args = {"--check", "basic.html"},
         .Exit = 1,
         .Err = "datesort: basic.html: " + basicOutOfOrder + "\n"},
        {.Name = "every page is checked, in turn, a missing one reported as a failure",
         .Files = pages,
         .Args = {"--check", "basic.html", "missing.html", "sorted.html", "basic.html"},
         .Exit = 1,
         .Err = "datesort: basic.html: " + basicOutOfOrder + "\ndatesort: missing.html: File not found.\n" +
                "datesort: basic.html: " + basicOutOfOrder + "\n"},
        {.Name = "an empty page fails as a conversion does",
         .Files = {{"empty.html", ""}},
         .Args = {"--check", "empty.html"},
         .Exit = 1,
         .Err = "datesort: empty.html: List index out of bounds (-1)\n"},
        {.Name = "standard input",
         .Args = {"--check", "-"},
         .Input = basic,
         .ReadsInput = true,
         .Exit = 1,
         .Err = "datesort: -: " + basicOutOfOrder + "\n"},
        {.Name = "-r: the sorted page is out of order newest first",
         .Files = pages,
         .Args = {"--check", "-r", "sorted.html"},
         .Exit = 1,
         .Err = "datesort: sorted.html: the section of December 1, 2007 at line 4 stands before that of April 4, "
                "2010\n"},
        {.Name = "-s: the foot is found by the stopper given",
         .Files = {{"page.html", "head\nJune 1, 2009\nEND\nJune 2, 2009\n"}},
         .Args = {"--check", "-s", "END", "page.html"},
         .Exit = 1,
         .Err = "datesort: page.html: the page foot at line 3 stands before the section of June 2, 2009\n"},
        {.Name = "-s: without that stopper the page is in order",
         .Files = {{"page.html", "head\nJune 1, 2009\nEND\nJune 2, 2009\n"}},
         .Args = {"--check", "page.html"}},
        {.Name = "--max-input-size applies to standard input",
         .Args = {"--check", "--max-input-size=1", "-"},
         .Input = "ab",
         .ReadsInput = true,
         .Exit = 1,
         .Err = "datesort: -: Input larger than 1 byte: reading stopped.\n"},
    };
    for (const TCase& c : cases)
        RunCase(c);
}

// A page that fails gives status 1 and one message but leaves the others alone. Trouble with the
// output folder as a whole ends the run before any page is converted, with one message for the
// folder and no log.
TEST(CliFailures, EachFailureIsReportedAndTheOthersStillConvert) {
    const std::string basic = FixtureBytes("cli-basic.html");
    const std::string basicSorted = FixtureBytes("cli-basic.sorted");
    // The default folder is made before the pages are read, so it stays behind, empty, even when
    // the only page fails.
    const TFiles defaultFolder{{"Sorted Files/", ""}};

#ifdef _WIN32
    // The system's own codes (wine's are not Windows'), and its separator in the paths it joins.
    const std::string fileInTheWay = "I/O error " + std::to_string(ERROR_ALREADY_EXISTS);
    // Windows rejects the name itself, where a POSIX system merely finds no such file; hence two
    // expected messages for one case.
    const std::string badName = "I/O error " + std::to_string(ERROR_INVALID_NAME); // control characters
    // Used in the messages that quote an output path. The paths in Written keep "/" on both
    // systems, because TreeOf returns them that way.
    const std::string Separator = "\\";
#else
    // On Linux 17 is EEXIST, the counterpart of the ERROR_ALREADY_EXISTS used for Windows: making
    // the folder met a plain file of that name.
    const std::string fileInTheWay = "I/O error 17";
    const std::string badName = "File not found";
    const std::string Separator = "/";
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
        {.Name = "missing -o folder: one message before any page is read, no log",
         .Files = {{"a.html", basic}, {"b.html", basic}},
         .Args = {"-o", "nowhere", "a.html", "b.html"},
         .Exit = 1,
         .Err = "datesort: nowhere: The output folder does not exist.\n"},
        {.Name = "-o names a plain file",
         .Files = {{"cli-basic.html", basic}, {"afile", "x"}},
         .Args = {"-o", "afile", "cli-basic.html"},
         .Exit = 1,
         .Err = "datesort: afile: The output folder is not a folder.\n"},
        {.Name = "a missing folder on the way to -o",
         .Files = {{"cli-basic.html", basic}, {"afile", "x"}},
         .Args = {"-o", "afile/out", "cli-basic.html"},
         .Exit = 1,
         .Err = "datesort: afile/out: The output folder does not exist.\n"},
        {.Name = "two FILEs of one name: the first is converted, the second refused",
         .Files = {{"a/index.html", basic}, {"b/index.html", FixtureBytes("cli-stopper.html")}},
         .Folders = {"a", "b", "out"},
         .Args = {"-o", "out", "a/index.html", "b/index.html"},
         .Exit = 1,
         .Out = LogNaming("cli-basic.log", "index.html"),
         .Err = "datesort: b/index.html: Not converted: a/index.html was converted to the same file "
                "\"out" +
                Separator + "index.html\" before.\n",
         .Written = {{"out/index.html", basicSorted}}},
        {.Name = "one FILE twice into the default folder",
         .Files = {{"a.html", basic}},
         .Args = {"-q", "a.html", "./a.html"},
         .Exit = 1,
         .Err = "datesort: ./a.html: Not converted: a.html was converted to the same file "
                "\"Sorted Files" +
                Separator + "a.html\" before.\n",
         .Written = {{"Sorted Files/", ""}, {"Sorted Files/a.html", basicSorted}}},
        {.Name = "two FILEs of one name, the first failing: the second is converted",
         .Files = {{"b/index.html", basic}},
         .Folders = {"a", "b", "out"},
         .Args = {"-q", "-o", "out", "a/index.html", "b/index.html"},
         .Exit = 1,
         .Err = "datesort: a/index.html: File not found.\n",
         .Written = {{"out/index.html", basicSorted}}},
        {.Name = "control characters in a name are shown escaped, on one line",
         .Args = {"new\nline\t\x01\x7f\r.html"},
         .Exit = 1,
         .Err = "datesort: new\\nline\\t\\x01\\x7f\\r.html: " + badName + ".\n",
         .Written = defaultFolder},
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
        {.Name = "--max-input-size: a longer input through a pipe stops",
         .Args = {"--stdout", "-q", "--max-input-size", "1K", "-"},
         .Input = basic + basic,
         .ReadsInput = true,
         .Exit = 1,
         .Err = "datesort: -: Input larger than 1024 bytes: reading stopped.\n"},
        {.Name = "--max-input-size: a limit of one byte says so",
         .Args = {"--stdout", "-q", "--max-input-size=1", "-"},
         .Input = "ab",
         .ReadsInput = true,
         .Exit = 1,
         .Err = "datesort: -: Input larger than 1 byte: reading stopped.\n"},
#ifndef _WIN32 // no endless device among Windows' files
        {.Name = "--max-input-size: an endless device stops",
         .Args = {"--stdout", "-q", "--max-input-size=64k", "/dev/zero"},
         .Exit = 1,
         .Err = "datesort: /dev/zero: Input larger than 65536 bytes: reading stopped.\n"},
#endif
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

#ifndef _WIN32 // making a symbolic link on Windows needs a privilege
// A later output that is the same file as an earlier one under another name (a symbolic link to it, which
// the output is written through) is refused as one of the same name is: a batch never writes two pages
// into one file.
TEST(CliFailures, ALaterOutputThatIsAnEarlierOneUnderAnotherNameIsRefused) {
    const TTempFolder work;
    fs::create_directories(work.Path() / "out");
    WriteBytes(work / "page.html", FixtureBytes("cli-basic.html"));
    WriteBytes(work / "other.html", FixtureBytes("cli-stopper.html"));
    // The link's text is taken relative to the folder it lies in, so it points at out/page.html.
    // That file does not exist yet: the link dangles until the first page has been converted.
    fs::create_symlink("page.html", work.Path() / "out" / "other.html");
    // The order of the two pages matters: page.html must be written first, so that the output of
    // other.html then turns out to be the same file. A comparison of names alone would not see
    // this, as out/page.html and out/other.html differ.
    const TRunResult result =
        RunProgram(Program, {.Args = {"-q", "-o", "out", "page.html", "other.html"}, .WorkFolder = work.Path().string()});
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Err, "datesort: other.html: Not converted: page.html was converted to the same file "
                          "\"out/other.html\" before.\n");
    // The first page's result must survive: had the second been written through the link, the
    // sorted stopper page would stand here.
    EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.sorted"), ReadBytes(work / "out/page.html")));
    // The refused output must not have been replaced by a plain file either.
    EXPECT_TRUE(fs::is_symlink(work.Path() / "out" / "other.html"));
}
#endif

// Separates two kinds of loss. A log that cannot be written costs at most a warning: the page is
// still converted and the status stays 0. A page that cannot be written to standard output is a
// failure with status 1.
TEST(CliFailures, ALogThatCannotBeWrittenNeverStopsThePages) {
    struct TClosedCase {
        const char* Name;
        std::vector<std::string> Args; // the pages are a.html, b.html and c.html, all the basic page
        bool CloseStdout;
        bool CloseStderr;
        std::string StdoutPath;
        // Standard output is a pipe that nobody reads any more. For the log this gives the usual
        // warning; for pages the run ends with status 1 and no message, as a filter in a shell
        // pipeline does.
        bool StdoutReaderGone;
        int Exit;
        std::string Err;
        bool Written;   // every page given, into "Sorted Files"
        bool PageOnOut; // the sorted page on standard output
    };
    // Expected once per run, also when three pages each had a log to write: the case with the
    // reader gone converts all three and compares the whole of standard error with this single
    // line.
    const std::string lostLog = "datesort: The log could not be written to standard output.\n";
    // Which stream is lost matters less than what it carried. Standard output closed under a log
    // gives status 0 and the warning, under a page status 1 and a write error; with -q and no
    // --stdout nothing was to be written there, so the closed stream goes unnoticed. A lost
    // standard error cannot carry a warning, so that case expects none.
    const std::vector<TClosedCase> cases{
        {"log to a closed standard output", {"a.html"}, true, false, "", false, 0, lostLog, true, false},
#ifndef _WIN32 // no device of a full disk on Windows
        {"log to a full disk", {"a.html"}, false, false, "/dev/full", false, 0, lostLog, true, false},
#endif
        {"log to a closed standard error beside the page",
         {"--stdout", "a.html"},
         false,
         true,
         "",
         false,
         0,
         "",
         false,
         true},
        {"page to a closed standard output",
         {"-q", "--stdout", "a.html"},
         true,
         false,
         "",
         false,
         1,
         "datesort: a.html: Stream write error.\n",
         false,
         false},
#ifndef _WIN32 // the Windows pipes: WindowsCli's tests
        {"log of three pages to a pipe whose reader has gone, as with | head",
         {"a.html", "b.html", "c.html"},
         false,
         false,
         "",
         true,
         0,
         lostLog,
         true,
         false},
        {"pages to a pipe whose reader has gone end quietly",
         {"-q", "--stdout", "a.html", "b.html"},
         false,
         false,
         "",
         true,
         1,
         "",
         false,
         false},
#endif
        {"no log: the page is written", {"-q", "a.html"}, true, false, "", false, 0, "", true, false},
    };
    // All three are written for each case, whatever its arguments, so the loop below can also
    // check that a page not given produced no output and kept its bytes.
    const std::vector<std::string> pages{"a.html", "b.html", "c.html"};
    for (const TClosedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder work;
        for (const std::string& page : pages)
            WriteBytes(work / page, FixtureBytes("cli-basic.html"));
        const TRunRequest request{.Args = c.Args,
                                  .WorkFolder = work.Path().string(),
                                  .CloseStdout = c.CloseStdout,
                                  .CloseStderr = c.CloseStderr,
                                  .StdoutPath = c.StdoutPath,
                                  .StdoutReaderGone = c.StdoutReaderGone};
        const TRunResult result = RunProgram(Program, request);
        EXPECT_EQ(result.ExitStatus, c.Exit);
        EXPECT_EQ(result.Err, c.Err);
        // Whatever took the place of standard output, no stray bytes may land in the pages.
        for (const std::string& page : pages) {
            const std::string output = work / ("Sorted Files/" + page);
            // The arguments double as the list of pages: a page was given when its name is among
            // them. Options never equal a page's name, so they do not disturb the search.
            const bool given = std::find(c.Args.begin(), c.Args.end(), page) != c.Args.end();
            // An ASSERT, because reading an output that is not there would only add confusing
            // follow-up failures. It works in both directions: an output that should not exist
            // fails as well.
            ASSERT_EQ(fs::exists(output), c.Written && given) << page;
            if (c.Written && given) {
                EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.sorted"), ReadBytes(output)));
            }
            // On POSIX a newly opened file gets the lowest free descriptor. With standard output
            // closed, the page the program opens could become descriptor 1, and log lines meant
            // for standard output would land in it; the input must therefore be unchanged too.
            EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.html"), ReadBytes(work / page)));
        }
        // When standard output was closed, full or without a reader, nothing can have been
        // collected and the expected text is empty.
        EXPECT_TRUE(SameBytes(c.PageOnOut ? FixtureBytes("cli-basic.sorted") : "", result.Out));
    }
}

// Reading a page while writing the result over it would destroy it, so the program has to notice
// that both are one file and stop before the first byte is written.
TEST(CliFailures, AStandardOutputThatIsThePageIsRefused) {
    struct TSelfCase {
        const char* Name;
        std::vector<std::string> Args;
        // Neither way empties the file on opening, which a plain ">" would do before the program
        // even starts, leaving no page to protect.
        bool Appends; // standard output opens the page as ">>" does, else as "1<>" does
    };
    const std::string page = "w.html";
    const std::vector<TSelfCase> cases{
        {"standard output over the page", {"--stdout", page}, false},
        {"standard output appending to the page", {"-q", "--stdout", page}, true},
    };
    for (const TSelfCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder work;
        const std::string path = work / page;
        WriteBytes(path, FixtureBytes("cli-basic.html"));
        const TRunResult result = RunProgram(
            Program,
            {.Args = c.Args, .WorkFolder = work.Path().string(), .StdoutPath = path, .StdoutAppends = c.Appends});
        EXPECT_EQ(result.ExitStatus, 1);
#ifdef _WIN32
        // Windows refuses to open a page that standard output holds for writing: its sharing violation.
        EXPECT_EQ(result.Err, "datesort: w.html: I/O error 32.\n");
#else
        // The page was given as "w.html", yet the quoted path is the full one, so the expected
        // text is built from path and not from the argument.
        EXPECT_EQ(result.Err, "datesort: w.html: The page \"" + path +
                                  "\" is also the standard output: writing there would overwrite it.\n");
#endif
        EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.html"), ReadBytes(path)));
        // Also rules out a temporary file or a "Sorted Files" folder left by the refused run.
        EXPECT_EQ(FolderEntries(work.Path()), std::vector<std::string>{page});
    }
}

// Returns the lines of a text that ends in "\n", without their line ends.
std::vector<std::string> LinesOf(const std::string& text) {
    // The "\n" at the very end opens no further line, but an empty line before it counts: "a\nb\n"
    // gives a and b, and "a\n\n" gives a and an empty text. The log ends in an empty line, so its
    // last element here is "".
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        // Without the check for npos, end + 1 would wrap around to 0 and the loop would start
        // over. A last line without a line end is thus kept as it is.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Returns each section of a sorted page by the stretch of lines its log line names ("A to B"): the page
// holds the sections in the log's order, each of B - A + 1 lines ending in CR LF.
std::map<std::string, std::string> SectionsOf(const std::vector<std::string>& log, const std::string& page) {
    // Matches the two numbers at the end of a log line, as in "copy recs 2 to 5". The whole match
    // with its leading blank, " 2 to 5", is the key of the section, so callers must look it up by
    // the same pattern.
    static const std::regex stretch(" (\\d+) to (\\d+)$");
    std::map<std::string, std::string> sections;
    std::size_t at = 0;
    for (const std::string& line : log) {
        std::smatch match;
        // Lines that name no stretch, the "Converting file" line and the empty last one, take no
        // lines of the page.
        if (!std::regex_search(line, match, stretch))
            continue;
        const std::size_t begin = at;
        // The numbers are positions in the input, not in this page; only their count is used. For
        // "2 to 5" the loop runs four times and moves at past four line ends, wherever the section
        // now stands. The log must therefore be the one of this very page, or each section after
        // the first difference is cut wrongly.
        for (std::size_t k = std::stoul(match[1]); k <= std::stoul(match[2]) && at != std::string::npos; ++k) {
            at = page.find("\r\n", at);
            // Steps over both bytes of the line end, so the section cut out below includes its
            // last CR LF and sections can be joined again as they are.
            at = at == std::string::npos ? at : at + 2;
        }
        EXPECT_NE(at, std::string::npos) << "the page is shorter than its log says";
        // at can no longer serve as a position, so the rest of the log is given up and the
        // sections found so far are returned.
        if (at == std::string::npos)
            break;
        sections[match[0]] = page.substr(begin, at - begin);
    }
    return sections;
}

// Checks -r against the program's own oldest-first run: the expected log and page are built by
// reversing that run's sections, leaving head and foot where they are. Where the outcome is known
// outright, it is compared with fixed text as well, so that an error shared by both runs is still
// found.
TEST(CliNewestFirst, PutsTheSectionsInTheExactReverseBetweenHeadAndFoot) {
    // The dates run 2009, 1900, 2060, 2009, so no section is in place already. The 1900 section
    // has a second line without a date, which has to travel with it.
    const std::string dated = "<h1>head</h1>\n"
                              "<p>June 2, 2009 second\n"
                              "<p>March 3, 1900 long before the head's date\n"
                              "text of 1900\n"
                              "<p>May 5, 2060 long after the foot's date\n"
                              "<p>June 1, 2009 first\n" +
                              Stopper + "\n</body>\n";
    // The order by hand: 2060, June 2, June 1, 1900, with the two lines of 1900 still in their own
    // order. The input has LF line ends, the output CR LF.
    const std::string datedNewest = "<h1>head</h1>\r\n"
                                    "<p>May 5, 2060 long after the foot's date\r\n"
                                    "<p>June 2, 2009 second\r\n"
                                    "<p>June 1, 2009 first\r\n"
                                    "<p>March 3, 1900 long before the head's date\r\n"
                                    "text of 1900\r\n" +
                                    Stopper + "\r\n</body>\r\n";
    struct TPageCase {
        const char* Name;
        std::string Page;
        std::optional<std::string> Expected; // the page with -r where the case knows it outright
    };
    const TPageCase cases[] = {
        {"distinct dates, some before 1950 and after 2050", dated, datedNewest},
        {"sections that share a date", FixtureBytes("cli-basic.html"), std::nullopt},
    };
    for (const TPageCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder work;
        WriteBytes(work / "page.html", c.Page);
        // One reference run per page; it serves both spellings of the option. With --stdout its
        // page arrives in Out and its log in Err.
        const TRunResult oldestFirst =
            RunProgram(Program, {.Args = {"--stdout", "page.html"}, .WorkFolder = work.Path().string()});
        ASSERT_EQ(oldestFirst.ExitStatus, 0) << oldestFirst.Err;
        for (const char* option : {"-r", "--newest-first"}) {
            SCOPED_TRACE(option);
            const TRunResult newestFirst =
                RunProgram(Program, {.Args = {option, "--stdout", "page.html"}, .WorkFolder = work.Path().string()});
            ASSERT_EQ(newestFirst.ExitStatus, 0) << newestFirst.Err;

            // The log: the name and the head first, the foot and the empty line last, and between them the
            // sections in the exact reverse of the increasing order.
            const std::vector<std::string> increasing = LinesOf(oldestFirst.Err);
            // The name, at least two stretches and the empty last line; with fewer, there would be
            // nothing to reverse and the check below would prove little.
            ASSERT_GE(increasing.size(), 4u);
            std::vector<std::string> head, sections, foot;
            // Leaves out the first line, which names the page, and the empty last one. What is
            // neither header nor trailer is taken for a section, in the order of the increasing
            // log.
            for (std::size_t k = 1; k + 1 < increasing.size(); ++k)
                (increasing[k].find("Add Header") != std::string::npos    ? head
                 : increasing[k].find("Add Trailer") != std::string::npos ? foot
                                                                          : sections)
                    .push_back(increasing[k]);
            std::vector<std::string> expectedLog{increasing.front()};
            expectedLog.insert(expectedLog.end(), head.begin(), head.end());
            // An exact reverse, stricter than falling dates: when A stands before B of the same
            // date in the increasing log, B must stand before A here. The page with shared dates
            // is there to tell the two apart.
            expectedLog.insert(expectedLog.end(), sections.rbegin(), sections.rend());
            expectedLog.insert(expectedLog.end(), foot.begin(), foot.end());
            expectedLog.push_back("");
            const std::vector<std::string> log = LinesOf(newestFirst.Err);
            EXPECT_EQ(log, expectedLog);
            // The page holds the sections of the increasing page in the order of the log.
            const std::map<std::string, std::string> byStretch = SectionsOf(increasing, oldestFirst.Out);
            std::string expectedPage;
            static const std::regex stretch(" (\\d+) to (\\d+)$");
            // Puts the page together from pieces of the oldest-first page, following the
            // newest-first log. As each stretch keeps its numbers in both logs, the text matched
            // in one log finds the piece cut by the other.
            for (const std::string& line : log) {
                std::smatch match;
                if (std::regex_search(line, match, stretch) && byStretch.contains(match[0]))
                    expectedPage += byStretch.at(match[0]);
            }
            EXPECT_TRUE(SameBytes(expectedPage, newestFirst.Out));
            if (c.Expected) {
                EXPECT_TRUE(SameBytes(*c.Expected, newestFirst.Out));
            }
        }
    }
}

// Sixteen processes start together where "Sorted Files" does not exist yet, so several may find it
// missing and try to make it. The ones that come too late must accept the folder made by another
// and not fail.
TEST(CliParallel, RunsAtOnceIntoAFreshDefaultFolderAllSucceed) {
    const std::string basic = FixtureBytes("cli-basic.html");
    constexpr int runs = 16;
    // The loser of the race to make the folder met it only now and then: many rounds give it its chances.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A new folder in each round, because the race is over once the default folder exists.
        TTempFolder work;
        for (int k = 0; k < runs; ++k)
            WriteBytes(work / ("page" + std::to_string(k) + ".html"), basic);
        // Sized before the threads start: each thread writes its own element, so no lock is
        // needed, and the vector must not grow while they run.
        std::vector<TRunResult> results(runs);
        std::vector<std::thread> threads;
        // k is copied into each thread, since the loop has moved on by the time the thread runs;
        // the rest is shared by reference and outlives the joins below.
        for (int k = 0; k < runs; ++k)
            threads.emplace_back([&, k] {
                results[k] = RunProgram(Program, {.Args = {"-q", "page" + std::to_string(k) + ".html"},
                                                  .WorkFolder = work.Path().string()});
            });
        // All threads must have ended before the results are read and before the work folder goes
        // out of scope.
        for (std::thread& thread : threads)
            thread.join();
        for (int k = 0; k < runs; ++k) {
            EXPECT_EQ(results[k].ExitStatus, 0) << "run " << k << ": " << results[k].Err;
            EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.sorted"),
                                  ReadBytes(work / ("Sorted Files/page" + std::to_string(k) + ".html"))));
        }
    }
}

#ifndef _WIN32 // file modes and users are POSIX
// Folders the user may not write or enter: the run goes on to each page, which fails with the system's
// reason, the log of each page printed before it.
TEST(CliPermissions, AFolderTheUserMayNotWriteFailsEachPage) {
    std::string reason;
    const std::optional<TOrdinaryUser> user = OrdinaryUser(reason);
    // Root is not held back by the mode bits, so the case needs a user for whom the folder is
    // really closed. Without one the test is skipped with the reason given and not passed.
    if (!user)
        GTEST_SKIP() << "no ordinary user to run as: " << reason;
    struct TPermissionCase {
        const char* Name;
        std::string Folder; // -o, made in the work folder
        // 0555 lets the user enter and list the folder but create nothing in it; 0 does not even
        // let them through to "closed/out".
        mode_t Mode;        // of the folder "closed"
    };
    const TPermissionCase cases[] = {
        {"an output folder the user may not write", "closed", 0555},
        {"an output folder inside one the user may not enter", "closed/out", 0},
    };
    for (const TPermissionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder work;
        // The program runs as another user, who has to get into the work folder and read the page;
        // a folder open to its owner alone would make the run fail for a different reason.
        fs::permissions(work.Path(), fs::perms(0755));
        WriteBytes(work / "cli-basic.html", FixtureBytes("cli-basic.html"));
        fs::create_directories(work / c.Folder);
        // Comes last: once the folder is closed, "closed/out" could no longer be made in it by an
        // ordinary owner.
        fs::permissions(work / "closed", fs::perms(c.Mode));

        const TRunResult result = RunProgram(
            Program, {.Args = {"-o", c.Folder, "cli-basic.html"}, .WorkFolder = work.Path().string(), .User = &*user});
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.log"), result.Out));
        // The path in the message is absolute although -o was given as a relative one, and free of
        // links; hence the canonical work folder in front of the arguments' own text.
        EXPECT_EQ(result.Err, "datesort: cli-basic.html: Cannot create file \"" + fs::canonical(work.Path()).string() +
                                  "/" + c.Folder + "/cli-basic.html\". Permission denied.\n");
        // Opened again, so that the folder can be looked into on the next line.
        fs::permissions(work / "closed", fs::perms(0755));
        EXPECT_TRUE(fs::is_empty(work / c.Folder));
    }
}
#endif

#ifndef _WIN32 // file modes, users and links are POSIX
// Pages sorted into their own folder by an ordinary user where a rename would not do: the page itself is
// rewritten, read from its own mapping while its new bytes are written.
TEST(CliPermissions, APageSortedInPlaceKeepsItsLinksAndItsFolder) {
    std::string reason;
    const std::optional<TOrdinaryUser> user = OrdinaryUser(reason);
    if (!user)
        GTEST_SKIP() << "no ordinary user to run as: " << reason;
    struct TInPlaceCase {
        const char* Name;
        // A rename over the page would give one name a new file and leave the other with the old
        // bytes, so the page has to be rewritten where it is.
        bool SecondLink;   // the page has a second hard link in the folder
        // 0777 lets the ordinary user create files beside the page; 0555 does not, so neither a
        // temporary page nor the journal can stand there.
        mode_t FolderMode; // of the page's folder
    };
    const TInPlaceCase cases[] = {
        {"a page with a second hard link", true, 0777},
        {"a writable page in a folder the user may not write", false, 0555},
    };
    for (const TInPlaceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder work;
        fs::permissions(work.Path(), fs::perms(0755));
        const std::string folder = work / "pages";
        fs::create_directory(folder);
        WriteBytes(folder + "/cli-basic.html", FixtureBytes("cli-basic.html"));
        // The page was written by the user running the tests, so it needs write permission for all
        // before the ordinary user can rewrite it.
        fs::permissions(folder + "/cli-basic.html", fs::perms(0666));
        if (c.SecondLink)
            fs::create_hard_link(folder + "/cli-basic.html", folder + "/other.html");
        // Set after the page and its second link are made, as nothing can be added to a 0555
        // folder by an ordinary owner.
        fs::permissions(folder, fs::perms(c.FolderMode));
        // The journal's place when the page's folder does not take it.
        const std::string state = work / "state";
        fs::create_directory(state);
        // The program has to create its own folder in here while running as this user, which the
        // ownership allows.
        ASSERT_EQ(::chown(state.c_str(), user->Uid, user->Gid), 0);

        const TRunResult result = RunProgram(Program, {.Args = {"-q", "-o", "pages", "pages/cli-basic.html"},
                                                       .WorkFolder = work.Path().string(),
                                                       .Env = {"XDG_STATE_HOME=" + state},
                                                       .User = &*user});
        EXPECT_EQ(result.ExitStatus, 0) << result.Err;
        EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.sorted"), ReadBytes(folder + "/cli-basic.html")));
        if (c.SecondLink) {
            // Reading the new bytes through the other name shows that both names still lead to one
            // file.
            EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.sorted"), ReadBytes(folder + "/other.html")));
        }
        // Gives the folder back a mode in which it can be listed and its files removed.
        fs::permissions(folder, fs::perms(0755));
        EXPECT_EQ(FolderEntries(folder), (c.SecondLink ? std::vector<std::string>{"cli-basic.html", "other.html"}
                                                       : std::vector<std::string>{"cli-basic.html"}));
        // The journal stood in the state folder only when the page's folder did not take it, and is gone.
        EXPECT_EQ(FolderEntries(state),
                  c.SecondLink ? std::vector<std::string>{} : std::vector<std::string>{"datesort"});
        // What remains after the closed-folder run is the program's empty folder "datesort"; the
        // journal itself must have been removed at the end.
        if (!c.SecondLink) {
            EXPECT_TRUE(FolderEntries(state + "/datesort").empty());
        }
    }
}
#endif

#ifndef _WIN32 // symbolic links need a privilege on Windows
// The output name is a link in each case. The sorted page must arrive in the file at the end of
// the links, the links must stay as they were, and that file is made when it does not exist.
TEST(CliLinks, ALinkAsTargetIsWrittenThroughAndStays) {
    struct TLinkCase {
        const char* Name;
        // A relative text counts from the folder the link lies in: "../elsewhere/page.html" in
        // out/ leads to elsewhere/page.html, and "second.html" to out/second.html.
        std::vector<std::pair<std::string, std::string>> Links; // path in the work folder, the link's text
        bool FileExists; // the file the links end at, elsewhere/page.html, is there already
    };
    const TLinkCase cases[] = {
        {"a link to a page in another folder", {{"out/cli-basic.html", "../elsewhere/page.html"}}, true},
        {"a dangling link", {{"out/cli-basic.html", "../elsewhere/page.html"}}, false},
        {"a chain of two links",
         {{"out/cli-basic.html", "second.html"}, {"out/second.html", "../elsewhere/page.html"}},
         false},
    };
    for (const TLinkCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder work;
        fs::create_directory(work / "out");
        fs::create_directory(work / "elsewhere");
        WriteBytes(work / "cli-basic.html", FixtureBytes("cli-basic.html"));
        // The old text is a different page, so leftovers of it in the result would show.
        if (c.FileExists)
            WriteBytes(work / "elsewhere/page.html", "<p>an older sorted page\r\n");
        // Whether the file was there before or not, the expected names are the same: the final
        // target and each link.
        std::set<std::string> names{"elsewhere/page.html"};
        for (const auto& [path, text] : c.Links) {
            // The first argument is the link's text, the second the place of the link. The text is
            // not checked, so a link to a missing file can be made.
            fs::create_symlink(text, work / path);
            names.insert(path);
        }

        const TRunResult result =
            RunProgram(Program, {.Args = {"-q", "-o", "out", "cli-basic.html"}, .WorkFolder = work.Path().string()});
        EXPECT_EQ(result.ExitStatus, 0) << result.Err;
        EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.sorted"), ReadBytes(work / "elsewhere/page.html")));
        // Reads the link's own text without following it; a link replaced by a plain file or
        // pointed elsewhere fails here.
        for (const auto& [path, text] : c.Links)
            EXPECT_EQ(fs::read_symlink(work / path).string(), text) << path;
        // Nothing else is left in either folder (a link's name is taken as it stands, not resolved).
        std::set<std::string> left;
        // Gathers both folders, as a temporary file could be left beside the link or beside its
        // target.
        for (const char* folder : {"out", "elsewhere"})
            for (const std::string& name : FolderEntries(work / folder))
                left.insert(std::string(folder) + "/" + name);
        EXPECT_EQ(left, names);
    }
}
#endif

#ifndef _WIN32 // the locale from LC_ALL is POSIX; Windows: tests/windows
TEST(CliLocale, LogUsesTheLocalesDateSeparatorAndPageBytesStayAsTheyAre) {
    TTempFolder locales;
    // Builds the locale in a folder of the test's own, so it need not be installed on the machine.
    // The path is quoted for the shell, and the tool's warnings are thrown away; its exit status
    // alone decides whether the test goes on.
    const std::string make = "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot make the de_DE.UTF-8 locale here";

    // glibc's newlocale keeps the list it makes of LOCPATH; a sanitizer build is told so, and only that.
    WriteBytes(locales / "leaks.supp", "leak:__argz_add_sep\n");

    TTempFolder work;
    WriteBytes(work / "cli-basic.html", FixtureBytes("cli-basic.html"));
    // LOCPATH makes glibc look for locales in the test's folder, and LC_ALL given here takes the
    // place of the C locale that the child gets otherwise.
    const TRunRequest request{.Args = {"--stdout", "cli-basic.html"},
                              .WorkFolder = work.Path().string(),
                              .Env = {"LOCPATH=" + locales.Path().string(), "LC_ALL=de_DE.UTF-8",
                                      "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (locales / "leaks.supp")}};
    const TRunResult result = RunProgram(Program, request);
    std::string log = FixtureBytes("cli-basic.log");
    // A date such as 2009/06/01 is then expected as 2009.06.01, and the rest of the log stays as
    // in the fixture.
    std::replace(log.begin(), log.end(), '/', '.'); // the log's only slashes are the date separators
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_TRUE(SameBytes(log, result.Err));
    // The page holds bytes that are no UTF-8; the locale must not touch them.
    EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.sorted"), result.Out));
}
#endif

// The dates of an output page in line order, read by a pattern of the test's own.
struct TDatedLine {
    // Counts from 0, as an index into the lines; add 1 for a line number to show.
    std::size_t Line;
    int Year, Month, Day;
};

// Takes the first date in each line and skips lines without one, so an index into the result is
// not a line number; that is what Line is for.
std::vector<TDatedLine> DatesIn(const std::vector<std::string>& lines) {
    // Wants the month in full, a one- or two-digit day, a comma with a blank and four digits of
    // the year. From "June 13, 2009" it captures June, 13 and 2009.
    static const std::regex date(
        "(January|February|March|April|May|June|July|August|September|October|November|December) ([0-9]{1,2}), "
        "([0-9]{4})");
    static const std::vector<std::string> months{"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
    std::vector<TDatedLine> dates;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        if (std::regex_search(lines[i], match, date)) {
            // The position in the list, counted from 0; 1 is added below, so "June" at position 5
            // becomes month 6. The pattern and the list must hold the same names, or a month found
            // by the one and missing in the other would come out as 13.
            const int month =
                static_cast<int>(std::find(months.begin(), months.end(), match[1].str()) - months.begin());
            dates.push_back({i, std::stoi(match[3].str()), month + 1, std::stoi(match[2].str())});
        }
    }
    return dates;
}

// --progress draws how far each page has come on standard error when that is a terminal, over and over on
// one line, and wipes it when the page is done; the log and the pages are as without it. Anywhere else it
// writes nothing.
TEST(CliProgress, ShowsOnATerminalOnlyAndIsWipedAfterEachPage) {
#ifdef _WIN32
    GTEST_SKIP() << "a console is not given to a child here";
#else
    struct TProgressCase {
        const char* name;
        std::vector<std::string> args;
        bool terminal; // standard error a terminal
        // True where the option is given and standard error is a terminal; either one alone must
        // leave standard error empty.
        bool shows;
    };
    const TProgressCase cases[] = {
        {"asked, on a terminal", {"--progress", "-q", "a.html", "b.html"}, true, true},
        {"asked, into a file", {"--progress", "-q", "a.html", "b.html"}, false, false},
        {"not asked, on a terminal", {"-q", "a.html", "b.html"}, true, false},
        {"asked, with the log", {"--progress", "a.html", "b.html"}, true, true},
    };
    // Put in front of each case's own arguments, because the small page's foot does not use the
    // default stopper.
    const std::vector<std::string> stopper = {"-s", "End of news"};
    for (const TProgressCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder work;
        WriteBytes(work / "a.html", SmallNewsPage);
        WriteBytes(work / "b.html", SmallNewsPage);
        std::vector<std::string> args = stopper;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TRunResult result =
            RunProgram(Program, {.Args = args, .WorkFolder = work.Path().string(), .StderrTerminal = c.terminal});
        EXPECT_EQ(result.ExitStatus, 0);
        // The second page is the one checked: it shows that progress for the first did not disturb
        // what follows.
        EXPECT_TRUE(SameBytes(SmallNewsPageSorted, ReadBytes(work / "Sorted Files/b.html")));
        // The log goes to standard output whole, whatever the terminal shows.
        const bool quiet = std::find(args.begin(), args.end(), "-q") != args.end();
        // Compares two truth values: the log line must be there without -q and must be missing
        // with it.
        EXPECT_EQ(result.Out.find("Converting file b.html\n") != std::string::npos, !quiet);
        if (!c.shows) {
            EXPECT_EQ(result.Err, "");
            continue;
        }
        for (const char* name : {"a.html", "b.html"}) {
            SCOPED_TRACE(name);
            // Each drawing starts with "\r", which takes the cursor back to the start of the line,
            // so the next drawing covers the last. The first and the final figure are looked for,
            // since the steps between depend on how the work is cut up.
            EXPECT_NE(result.Err.find(std::string("\rdatesort: ") + name + ": 0%"), std::string::npos) << result.Err;
            EXPECT_NE(result.Err.find(std::string("\rdatesort: ") + name + ": 100%"), std::string::npos) << result.Err;
        }
        // Wiped at the end: blanks over the last line, and the cursor back at its start.
        ASSERT_FALSE(result.Err.empty());
        EXPECT_EQ(result.Err.back(), '\r');
        // Starts one byte before the final "\r" to find the one that opens the wipe. For "\r", 22
        // blanks and "\r" at the end, the text between the two is 22 bytes long.
        const std::size_t wipe = result.Err.find_last_of('\r', result.Err.size() - 2);
        ASSERT_NE(wipe, std::string::npos);
        const std::string blanks = result.Err.substr(wipe + 1, result.Err.size() - wipe - 2);
        EXPECT_EQ(blanks, std::string(blanks.size(), ' '));
        // The wipe must cover the longest line drawn for this page: "datesort: b.html: 100%" has
        // 22 characters, so fewer blanks would leave part of it on the screen.
        EXPECT_GE(blanks.size(), std::string("datesort: b.html: 100%").size());
        EXPECT_EQ(result.Err.find('\n'), std::string::npos) << "a line of its own";
    }
#endif
}

// Judges the example by rules and not by a stored result: dates never fall from line to line, head
// and foot stand in place, and no byte is lost. The page can thus be edited without making a new
// fixture.
TEST(CliExample, NewsPageComesOutInDateOrderWithHeadAndFootInPlace) {
    const std::string page = std::string(DATESORT_EXAMPLES) + "/news.html";
    const TTempFolder work;
    const TRunResult result = RunProgram(Program, {.Args = {"--stdout", page}, .WorkFolder = work.Path().string()});
    ASSERT_EQ(result.ExitStatus, 0) << result.Err;

    std::vector<std::string> lines;
    // Cuts at CR LF and stops the test at a piece without one. A final line with no line end is
    // therefore a failure too.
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
        // tie compares year, then month, then day, so December 1, 2007 comes before June 13, 2009.
        // Equal dates are allowed, as sections may share one.
        EXPECT_LE(std::tie(dates[i - 1].Year, dates[i - 1].Month, dates[i - 1].Day),
                  std::tie(dates[i].Year, dates[i].Month, dates[i].Day));
    }
    EXPECT_LT(dates.back().Line, static_cast<std::size_t>(foot - lines.begin()))
        << "the foot comes after every section";

    // Nothing lost, nothing added: the same bytes, only the line ends and the order differ.
    std::string in = ReadBytes(page);
    // The example has LF line ends alone, which the next test guards; taking them out leaves the
    // same bytes as the output lines without their CR LF.
    std::erase(in, '\n');
    std::string out;
    for (const std::string& line : lines)
        out += line;
    // Sorting the bytes removes the order, so the two pages compare as collections of bytes: one
    // character lost, doubled or changed makes them differ.
    std::sort(in.begin(), in.end());
    std::sort(out.begin(), out.end());
    EXPECT_TRUE(in == out) << "the sorted page holds other bytes than the example";
}

// Guards the example itself and does not run the program. Without these properties the test above
// would still pass but would prove less, for instance if the page were already in order.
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
    // With strict < as the order, equal neighbours count as sorted, so at least one date must be
    // really earlier than the one before it.
    EXPECT_FALSE(std::is_sorted(dates.begin(), dates.end(), [](const TDatedLine& a, const TDatedLine& b) {
        return std::tie(a.Year, a.Month, a.Day) < std::tie(b.Year, b.Month, b.Day);
    })) << "sections out of order";
    // A date that occurs twice is stored once, so fewer entries than dated lines means that some
    // date is shared.
    std::set<std::tuple<int, int, int>> distinct;
    int afterText = 0;
    for (const TDatedLine& d : dates) {
        distinct.insert({d.Year, d.Month, d.Day});
        // A dated line that does not open with a paragraph tag stands for a date that follows
        // other text.
        if (!lines[d.Line].starts_with("<p"))
            ++afterText;
    }
    EXPECT_LT(distinct.size(), dates.size()) << "two sections share a date";
    EXPECT_GE(afterText, 2) << "lines where the date follows other text";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with(Stopper);
    })) << "a foot that begins with the default stopper";
}

// The pages of the reported faults: the head stays on top and the foot at the bottom whatever the dates (a
// history's 1945, day ranges read as the years 13 and 15), a byte 26 in the middle is kept with all after
// it, and a lone CR stays where it stands, so that every byte of the page comes out but its line ends.
TEST(CliPageShape, KeepsTheHeadOnTopTheFootAtTheBottomAndEveryByte) {
    // Record numbers in the log are those of the input, from 0: the first page's sections come out
    // as records 2, 4 and 3, for the years 13, 15 and 1945. The pages without a stopper get no
    // "Add Trailer" line. A lone CR ends no line, so the page with CR alone is a single record
    // holding a date; it is its own section, with no header, and gains one CR LF at the end.
    const std::vector<TCase> cases{
        {.Name = "dates before 1950 and day ranges",
         .Files = {{"page.html", "<!DOCTYPE html>\n<html><body>\n<p>June 12-13, 1965 C\n<p>May 8, 1945 B\n"
                                 "<p>April 12-15, 2007 A\n</body></html>\n"}},
         .Args = {"--stdout", "-s", "</body>", "page.html"},
         .Out = "<!DOCTYPE html>\r\n<html><body>\r\n<p>June 12-13, 1965 C\r\n<p>April 12-15, 2007 A\r\n"
                "<p>May 8, 1945 B\r\n</body></html>\r\n",
         .Err = "Converting file page.html\n   Add Header records 0 to 1\n   For date 0013/06/12, copy recs 2 to 2\n"
                "   For date 0015/04/12, copy recs 4 to 4\n   For date 1945/05/08, copy recs 3 to 3\n"
                "   Add Trailer records 5 to 5\n\n"},
        {.Name = "a byte 26 in the middle",
         .Files = {{"page.html", "head\nJune 2, 2009 b\nJune 1, 2009 a\n\032June 3, 2009 c\nmore\n"}},
         .Args = {"--stdout", "page.html"},
         .Out = "head\r\nJune 1, 2009 a\r\nJune 2, 2009 b\r\n\032June 3, 2009 c\r\nmore\r\n",
         .Err = "Converting file page.html\n   Add Header records 0 to 0\n   For date 2009/06/01, copy recs 2 to 2\n"
                "   For date 2009/06/02, copy recs 1 to 1\n   For date 2009/06/03, copy recs 3 to 4\n\n"},
        {.Name = "a lone CR in a line",
         .Files = {{"page.html", "head\nJune 1, 2009 a\rb\n"}},
         .Args = {"--stdout", "page.html"},
         .Out = "head\r\nJune 1, 2009 a\rb\r\n",
         .Err = "Converting file page.html\n   Add Header records 0 to 0\n   For date 2009/06/01, copy recs 1 to 1\n\n"},
        {.Name = "lines ended by CR alone",
         .Files = {{"page.html", "head\rJune 2, 2009 b\rJune 1, 2009 a\r"}},
         .Args = {"--stdout", "page.html"},
         .Out = "head\rJune 2, 2009 b\rJune 1, 2009 a\r\r\n",
         .Err = "Converting file page.html\n   For date 2009/06/02, copy recs 0 to 0\n\n"},
    };
    for (const TCase& c : cases)
        RunCase(c);
}

#ifndef _WIN32
// Windows takes no control characters in file names.
TEST(CliLog, ShowsControlCharactersOfAPageNameEscapedAsTheReportsDo) {
    // A single line without a date: the page is all head, so the log has just one stretch and the
    // name is the part that varies.
    const std::string page = "only\n";
    const TFiles folder{{"Sorted Files/", ""}};
    // File is the name on disk and on the command line, Shown the form expected in the log.
    struct TName {
        std::string File, Shown;
    };
    // Newline, tab and CR have short escapes, other control bytes such as 0x1b are shown in hex,
    // and the two UTF-8 bytes of the accented letter pass unchanged. An escape sequence in a name
    // thus cannot colour the terminal, nor a newline fake a second log line.
    const TName names[] = {{"a\nb.html", "a\\nb.html"},
                           {"red\x1b[31m.html", "red\\x1b[31m.html"},
                           {"tab\tand\rcr.html", "tab\\tand\\rcr.html"},
                           {"caf\xc3\xa9.html", "caf\xc3\xa9.html"}};
    for (const TName& name : names) {
        const std::string log = "Converting file " + name.Shown + "\n   Add Header records 0 to 0\n\n";
        // The output file keeps the raw name; escaping applies to what is shown and not to what is
        // written.
        RunCase({.Name = name.Shown.c_str(),
                 .Files = {{name.File, page}},
                 .Args = {name.File},
                 .Out = log,
                 .Written = {{"Sorted Files/", ""}, {"Sorted Files/" + name.File, "only\r\n"}}});
        // The same log has to appear on standard error, so the escaping must not depend on which
        // stream the log goes to.
        RunCase({.Name = name.Shown.c_str(),
                 .Files = {{name.File, page}},
                 .Args = {"--stdout", name.File},
                 .Out = "only\r\n",
                 .Err = log});
    }
}
#endif

} // namespace
} // namespace datesort::test
