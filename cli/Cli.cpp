// The datesort command: parses the arguments, converts each page through ConvertFile and reports every
// failure in one line. Its own system needs (the standard streams, the folders, the machine's memory) go
// through the engine's public System.h.
#include "Cli.h"

#include "datesort/Convert.h"
#include "datesort/Errors.h"
#include "datesort/Progress.h"
#include "datesort/Stopper.h"
#include "datesort/System.h"
#include "datesort/Version.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <getopt.h>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace datesort {
namespace {

// The folder pages go to when no -o is given, made in the current folder when missing.
constexpr std::string_view DefaultOutFolder = "Sorted Files";
// The FILE that stands for standard input.
constexpr std::string_view StdinName = "-";

// Bytes of log text gathered before they are written.
constexpr std::size_t LogPiece = std::size_t{1} << 16;

constexpr std::string_view UsageText =
    "Usage: datesort [-o DIR] [-s TEXT] [-r] [--stdout] [--check] [-q] [--progress]\n"
    "                [--max-input-size SIZE] FILE...\n";

// Returns a size as the help shows it: whole MiB or GiB.
std::string SizeText(std::uint64_t bytes) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20, gib = std::uint64_t{1} << 30;
    if (bytes >= 16 * gib)
        return std::to_string(bytes / gib) + "G";
    return std::to_string(bytes / mib) + "M";
}

// Returns the text of the default read limit: a quarter of the machine's memory, or the engine's fixed
// limit where the memory is not known.
std::string DefaultReadLimitText() {
    if (PhysicalMemory() == 0)
        return SizeText(DefaultReadLimit()) + " (the machine's memory is not known)";
    return "a quarter of the machine's memory\n                        (here " + SizeText(DefaultReadLimit()) + ")";
}

// Returns the help text; it names the default stopper from the engine so the two cannot drift apart.
std::string HelpText() {
    return std::string(UsageText) + R"(Put the dated sections of saved web pages into date order.

Each FILE is read as lines of bytes. A line that carries a date written as an
English month name, a day and a year, such as "June 13, 2009", starts a
section; when a "<p" stands in front of the date on that line, the line is cut
there and the section starts at the "<p". The lines before the first section
(the page head) stay at the top, the lines from the first later line that
holds the stopper text (the page foot) stay at the bottom, and the sections
between them are written in increasing date order (with -r in decreasing
order), the head first and the foot last whatever the dates. The sorted page,
every line ending in CR LF, is written into the output folder under FILE's own
name, replacing a file of that name, and a log of which lines went where is
printed. Only the line ends change (LF and CR LF become CR LF; the last line,
and the part of a cut line in front of its "<p", get one), and a run of bytes
26 (Ctrl-Z) at the very end of FILE, the old DOS end mark, is dropped: every
other byte is written as it was, a CR inside a line and a byte 26 anywhere
else included.

Options:
  -o, --output-dir DIR  write the sorted pages into DIR, which must exist
                        (default: "Sorted Files" in the current folder,
                        created when missing)
  -s, --stopper TEXT    a line holding TEXT (exactly, letter case included)
                        starts the page foot; TEXT ends at its first line
                        end and is read as the window reads it (UTF-8, also
                        found in its Windows-1252 form); an empty TEXT means
                        no foot; default:
                        )" +
           std::string(DefaultStopper) +
           R"(
  -r, --newest-first    put the sections in decreasing date order: the newest
                        first, sections of one date in the reverse of their
                        increasing order
      --stdout          write the sorted page to standard output instead of
                        a file, and the log to standard error; with it, the
                        FILE "-" reads the page from standard input
      --check           write nothing, only tell whether each FILE already
                        stands in the order datesort would write (sections
                        of one date in either order); each FILE that does
                        not is named on standard error with its first
                        section out of place; with it, the FILE "-" reads
                        the page from standard input
      --max-input-size SIZE
                        read at most SIZE bytes of a page that is not a
                        regular file (standard input, a pipe, a device) and
                        fail beyond; K, M and G after SIZE multiply it by
                        1024, 1024^2 and 1024^3;
                        default: )" +
           DefaultReadLimitText() +
           R"(
  -q, --quiet           print no log
      --progress        show how far each page has come on standard error,
                        when it is a terminal
  -h, --help            show this help and exit
      --version         show the version and exit

Use "--" to end the options before a FILE whose name begins with "-".
The dates in the log use the date separator of )"
#ifdef _WIN32
           R"(the user's regional settings.

"/" is no option sign: "/?" shows this help, and any other argument that
begins with "/" is a FILE. A "*" or "?" in the last name of a FILE stands for
the files of that folder whose names fit it, letter case ignored, taken in
name order; a pattern that matches no file is reported as a missing FILE.
)"
#else
           R"(the locale (LC_TIME).
)"
#endif
           R"(
Several FILEs of one name go to one output file, and so do names that the
output folder takes for one file (letter case, where the folder ignores it):
the first of them is converted, and each later one is refused.
)"
#ifdef _WIN32
           R"(
An output with several hard links is rewritten in place, its new page first
written whole to a journal: ".NAME.datesort-journal" beside it, hidden, or in
%LOCALAPPDATA%\Datesort where its folder takes no new file. A run that finds a
complete journal for its FILE or its output (left by a run that was killed,
or a power cut) completes that rewrite first and says so.
)"
#else
           R"(
A file that keeps its identity (several hard links, or a folder that refuses
a rename) is rewritten in place, its new page first written whole to a
journal: ".NAME.datesort-journal" beside it, or in $XDG_STATE_HOME/datesort
(default ~/.local/state/datesort) where its folder may not be written. A run
that finds a complete journal for its FILE or its output (left by a run that
was killed, or a power cut) completes that rewrite first and says so.
)"
#endif
           R"(
Exit status:
  0  every FILE was converted (with --check: every FILE is in order)
  1  a FILE could not be converted (each failure is reported, and the other
     FILEs are still converted), or the output folder is missing or could
     not be made; with --check, a FILE is out of order or cannot be read
  2  the arguments were wrong

Control characters in a FILE's name are shown escaped (\n, \x1b, ...) in the
log and in the reports, so that a name can neither split a line nor send codes
to a terminal. A log that cannot be written (a closed pipe, a full disk) stops
nothing: every FILE is still converted, and the failure is reported once, at
the end. With --stdout, a sorted page whose reader goes away (as with
"| head") ends the run quietly, with status 1. A page that another program
changes before its output is in place is not converted, and the output is
left as it was; --stdout refuses a standard output that is the page itself.

Examples:
  datesort news.html                   writes "Sorted Files/news.html"
  datesort -o out -q *.html            sorts every page into out/, quietly
  datesort -r news.html                the newest section first
  datesort --stdout - <news.html >sorted.html
  datesort --check news.html || echo "news.html is out of date order"

A git pre-commit hook (.git/hooks/pre-commit, a bash script) that refuses
pages staged out of order:
  git diff --cached --name-only --diff-filter=ACMR -z -- '*.htm' '*.html' |
  while IFS= read -r -d '' page; do
      git show ":$page" | datesort --check - ||
          { echo "in $page" >&2; exit 1; }
  done
)";
}

// Long options that have no short form.
enum : int { StdoutOption = 256, VersionOption, MaxInputSizeOption, CheckOption, ProgressOption };

const option LongOptions[] = {{"output-dir", required_argument, nullptr, 'o'},
                              {"stopper", required_argument, nullptr, 's'},
                              {"newest-first", no_argument, nullptr, 'r'},
                              {"stdout", no_argument, nullptr, StdoutOption},
                              {"check", no_argument, nullptr, CheckOption},
                              {"max-input-size", required_argument, nullptr, MaxInputSizeOption},
                              {"quiet", no_argument, nullptr, 'q'},
                              {"progress", no_argument, nullptr, ProgressOption},
                              {"help", no_argument, nullptr, 'h'},
                              {"version", no_argument, nullptr, VersionOption},
                              {nullptr, 0, nullptr, 0}};

// Returns whether the option getopt_long answers with value (a letter, or a value of LongOptions) is one of
// ours that takes no argument. Every short option has its long form in LongOptions.
bool TakesNoArgument(int value) {
    for (const option* entry = LongOptions; entry->name != nullptr; ++entry)
        if (entry->val == value)
            return entry->has_arg == no_argument;
    return false;
}

// Returns whether c is a control character (below 32, or 127).
bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
}

// Returns text with every control character shown as an escape (\n, \t, \r, \xHH), so that a report
// stays one line whatever a file is called.
std::string Escaped(std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!IsControl(c)) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            shown += "\\x";
            shown += Hex[byte >> 4];
            shown += Hex[byte & 15];
        }
    }
    return shown;
}

// A size as --max-input-size gives it: Bytes above 0, or 0 with TooLarge telling a whole number past what
// 64 bits hold from anything else.
struct TSizeReading {
    std::uint64_t Bytes = 0;
    bool TooLarge = false;
};

// Reads a size: a whole number of bytes above 0, with K, M or G (in either case) after it for KiB, MiB,
// GiB.
TSizeReading ParseSize(std::string_view text) {
    int shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
        case 'k':
        case 'K':
            shift = 10;
            break;
        case 'm':
        case 'M':
            shift = 20;
            break;
        case 'g':
        case 'G':
            shift = 30;
            break;
        default:
            break;
        }
        if (shift != 0)
            text.remove_suffix(1);
    }
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return {.TooLarge = true};
        value = value * 10 + digit;
    }
    if (value > (UINT64_MAX >> shift))
        return {.TooLarge = true};
    return {.Bytes = value << shift};
}

// What the arguments ask for.
struct TOptions {
    std::string OutFolder;
    bool OutFolderGiven = false;
    std::string Stopper{DefaultStopper};
    bool ToStdout = false;
    bool Check = false;
    bool Quiet = false;
    bool Progress = false;
    bool NewestFirst = false;
    std::uint64_t ReadLimit = 0; // 0: the engine's default
    std::vector<std::string> Files;
    // The wildcard patterns that matched no file, with their failure's message.
    std::map<std::string, std::string> Unmatched;
};

enum class TRequest { Convert, Help, Version, Usage };

// The output files of the FILEs converted so far, and which FILE went to each. A later output is the same
// file when its name is the same, or when the system says it names the same file: in a folder that ignores
// letter case (on Windows, on a FAT or NTFS volume, in a case-folding folder) PAGE.html is page.html, and a
// link leads to the file it names.
class TConvertedOutputs {
public:
    // Notes that file was converted to output, which now exists.
    void Add(const std::string& output, const std::string& file) {
        byName_.emplace(output, file);
        if (const auto identity = FileIdentity(output))
            byIdentity_.emplace_back(*identity, file);
    }
    // Returns the FILE converted before to the file that output names, nullptr when none was.
    const std::string* FileConvertedTo(const std::string& output) const {
        if (const auto found = byName_.find(output); found != byName_.end())
            return &found->second;
        const auto identity = FileIdentity(output);
        if (!identity)
            return nullptr;
        for (const auto& [converted, file] : byIdentity_)
            if (converted == *identity)
                return &file;
        return nullptr;
    }

private:
    std::map<std::string, std::string> byName_;
    std::vector<std::pair<TFileIdentity, std::string>> byIdentity_;
};

// How far the page being converted has come, on one line of the terminal that standard error is: drawn
// over in place as the percentage grows, and wiped before anything else is written there or on a terminal
// beside it, so that it never mixes with the log or a report.
class TProgressLine {
public:
    // Shows file at permille of the way.
    void Show(std::string_view file, int permille) {
        const int percent = permille / 10;
        if (percent == percent_)
            return;
        percent_ = percent;
        std::string line(1, '\r');
        line.append("datesort: ").append(Escaped(file)).append(": ").append(std::to_string(percent)).append("%");
        const std::size_t width = line.size() - 1;
        if (width < width_)
            line.append(width_ - width, ' ');
        width_ = width;
        WriteStandard(TStandardStream::Error, line);
    }
    // Wipes the line, if it shows.
    void Clear() {
        if (percent_ < 0)
            return;
        std::string blank(width_ + 2, ' ');
        blank.front() = '\r';
        blank.back() = '\r';
        WriteStandard(TStandardStream::Error, blank);
        percent_ = -1;
        width_ = 0;
    }

private:
    int percent_ = -1; // -1: nothing shows
    std::size_t width_ = 0;
};

class TProgram {
public:
    int Run(int argc, char* argv[]) {
        switch (ParseArguments(argc, argv)) {
        case TRequest::Help:
            return WriteStandard(TStandardStream::Output, HelpText()) ? ExitConverted : ExitFailed;
        case TRequest::Version:
            return WriteStandard(TStandardStream::Output, std::string("datesort ") + Version + "\n") ? ExitConverted
                                                                                                     : ExitFailed;
        case TRequest::Usage:
            return ExitUsage;
        case TRequest::Convert:
            break;
        }
        return options_.Check ? CheckAll() : ConvertAll();
    }

private:
    TRequest ParseArguments(int argc, char* argv[]) {
        optind = 0; // restarts getopt's scan, so the entry can run more than once in a process
        opterr = 0; // the messages below name the program as the user knows it
        for (;;) {
            const int option = ::getopt_long(argc, argv, ":o:s:rqh", LongOptions, nullptr);
            if (option == -1)
                break;
            switch (option) {
            case 'o':
                options_.OutFolder = optarg;
                options_.OutFolderGiven = true;
                break;
            case 's':
                options_.Stopper = optarg;
                break;
            case 'r':
                options_.NewestFirst = true;
                break;
            case StdoutOption:
                options_.ToStdout = true;
                break;
            case CheckOption:
                options_.Check = true;
                break;
            case MaxInputSizeOption: {
                const TSizeReading size = ParseSize(optarg);
                if (size.TooLarge)
                    return UsageError("the SIZE of --max-input-size is too large: more than " +
                                      std::to_string(UINT64_MAX) + " bytes: '" + Escaped(optarg) + "'");
                if (size.Bytes == 0)
                    return UsageError("the SIZE of --max-input-size is no whole number of bytes above 0 (with K, M "
                                      "or G after it): '" +
                                      Escaped(optarg) + "'");
                options_.ReadLimit = size.Bytes;
                break;
            }
            case 'q':
                options_.Quiet = true;
                break;
            case ProgressOption:
                options_.Progress = true;
                break;
            case 'h':
                return TRequest::Help;
            case VersionOption:
                return TRequest::Version;
            case ':':
                // Some getopt_long also answer so for a value given to an option that takes none.
                if (TakesNoArgument(optopt))
                    return UsageError(UnknownOption(argv[optind - 1]));
                return UsageError("option '" + OptionName(argv[optind - 1], optopt) + "' needs an argument");
            default:
                return UsageError(UnknownOption(argv[optind - 1]));
            }
        }
        for (int i = optind; i < argc; ++i) {
#ifdef _WIN32
            // Windows' own sign for help; no other "/" is an option there.
            if (std::string_view(argv[i]) == "/?")
                return TRequest::Help;
#endif
            try {
                const std::vector<std::string> files = ExpandWildcards(argv[i]);
                options_.Files.insert(options_.Files.end(), files.begin(), files.end());
            } catch (const EInOutError& error) {
                // Reported in its turn, as a missing page is.
                options_.Files.emplace_back(argv[i]);
                options_.Unmatched.emplace(argv[i], error.what());
            }
        }

        if (options_.Files.empty())
            return UsageError("no FILE given");
        const auto stdinCount = std::count(options_.Files.begin(), options_.Files.end(), StdinName);
        if (options_.Check && options_.ToStdout)
            return UsageError("--check writes nothing; leave out --stdout");
        if (options_.Check && options_.OutFolderGiven)
            return UsageError("--check writes no files; leave out -o");
        if (stdinCount > 0 && !options_.ToStdout && !options_.Check)
            return UsageError("the FILE \"-\" (standard input) needs --stdout or --check");
        if (stdinCount > 1)
            return UsageError("the FILE \"-\" (standard input) can be given only once");
        if (options_.ToStdout && options_.OutFolderGiven)
            return UsageError("--stdout writes no files; leave out -o");
        if (options_.OutFolderGiven && options_.OutFolder.empty())
            return UsageError("the output folder of -o is empty");
        return TRequest::Convert;
    }

    // Returns how an option shows in a message: the long form as typed, else "-" and the letter.
    static std::string OptionName(std::string_view argument, int letter) {
        if (argument.starts_with("--"))
            return std::string(argument.substr(0, argument.find('=')));
        return std::string("-") + static_cast<char>(letter);
    }

    // Returns the message for an option getopt_long refused. argument is the last argument it took up.
    static std::string UnknownOption(std::string_view argument) {
        // optopt 0: a long option that is not ours, or an abbreviation that fits more than one.
        if (optopt == 0)
            return "unknown or ambiguous option '" + OptionName(argument, 0) + "'";
        // Only the long forms can be given a value.
        if (TakesNoArgument(optopt))
            return "option '" + OptionName(argument, 0) + "' takes no argument";
        return "unknown option '" + OptionName("", optopt) + "'";
    }

    TRequest UsageError(const std::string& message) {
        WriteStandard(TStandardStream::Error,
                      "datesort: " + message + "\n" + std::string(UsageText) + "Try 'datesort --help'.\n");
        return TRequest::Usage;
    }

    static void ReportFailure(std::string_view subject, std::string_view message) {
        WriteStandard(TStandardStream::Error,
                      "datesort: " + Escaped(subject) + ": " + Escaped(WithFullStop(message)) + "\n");
    }

    // Makes the default output folder, or checks that the folder of -o is one, before any page is read.
    bool PrepareOutFolder() {
        if (options_.ToStdout)
            return true;
        if (!options_.OutFolderGiven) {
            options_.OutFolder = DefaultOutFolder;
            try {
                EnsureFolder(options_.OutFolder);
            } catch (const std::exception& error) {
                ReportFailure(DefaultOutFolder, error.what());
                return false;
            }
            return true;
        }
        // A folder on a path the user may not look into may still take the pages; the conversion finds out.
        const TPathKind kind = PathKind(options_.OutFolder);
        if (kind == TPathKind::Folder || kind == TPathKind::Unknown)
            return true;
        ReportFailure(options_.OutFolder, kind == TPathKind::Missing ? "The output folder does not exist"
                                                                     : "The output folder is not a folder");
        return false;
    }

    int ConvertAll() {
        if (!PrepareOutFolder())
            return ExitFailed;
        // A log or page whose reader has gone fails its write instead of ending the program, so that every
        // page is still converted.
        IgnoreBrokenPipes();

        const TStandardStream logStream = options_.ToStdout ? TStandardStream::Error : TStandardStream::Output;
        // The log is written in large pieces, and whole before the page is written: a run's log ends with its
        // empty line. A log that cannot be written never stops or changes the pages: once a write of it
        // fails, the rest of the log is dropped, and the failure is reported once, after the last page.
        std::string pending;
        bool logLost = false;
        // Writes what is pending unless an earlier write failed; either way it is gone after.
        TProgressLine progress;
        const auto flush = [&] {
            if (!pending.empty())
                progress.Clear();
            if (!pending.empty() && !logLost && !WriteStandard(logStream, pending))
                logLost = true;
            pending.clear();
        };
        // A page's name in the log is shown as in the reports: its control characters escaped, so that it
        // can neither split a log line nor send codes to a terminal.
        const TLogSink log = options_.Quiet ? TLogSink{} : [&](std::string_view line) {
            if (std::any_of(line.begin(), line.end(), IsControl))
                pending += Escaped(line);
            else
                pending.append(line);
            pending += '\n';
            if (line.empty() || pending.size() >= LogPiece)
                flush();
        };

        TConvertOptions convert;
        convert.DateSeparator = LocaleDateSeparator();
        convert.NewestFirst = options_.NewestFirst;
        convert.ReadLimit = options_.ReadLimit;
        convert.ToStandardOutput = options_.ToStdout;
        // The window's rule: cut at a line end, then the UTF-8 text or, in an 8-bit page, its Windows-1252 bytes.
        const TStopper stopper = MakeTypedStopper(options_.Stopper);
        // Only for a person at a terminal: in a script's log the line would be noise.
        const std::string* converting = nullptr;
        if (options_.Progress && IsTerminal(TStandardStream::Error))
            convert.OnProgress = [&](const TConvertProgress& reached) {
                progress.Show(*converting, ProgressPermille(reached));
            };

        int status = ExitConverted;
        // Pages that cannot touch one another's files are converted side by side, and reported as below, in
        // their order. A page's recovery line comes before its outcome: the page reported next is at. The
        // progress line follows one page at a time, so a run that shows it converts them in turn.
        std::size_t at = 0;
        convert.OnRecovered = [&](std::string_view message) {
            flush();
            WriteStandard(TStandardStream::Error,
                          "datesort: " + Escaped(options_.Files[at]) + ": " + Escaped(message) + "\n");
        };
        if (options_.Unmatched.empty() && !convert.OnProgress &&
            ConvertFiles(options_.Files, options_.OutFolder, stopper, log, convert,
                         [&](std::size_t index, const std::exception_ptr& failure) {
                             at = index + 1;
                             if (!failure)
                                 return;
                             flush();
                             try {
                                 std::rethrow_exception(failure);
                             } catch (const std::bad_alloc&) {
                                 ReportFailure(options_.Files[index], "Out of memory");
                             } catch (const std::exception& error) {
                                 ReportFailure(options_.Files[index], error.what());
                             }
                             status = ExitFailed;
                         }))
            return ReportLogLost(logLost, status);

        TConvertedOutputs converted;
        for (const std::string& file : options_.Files) {
            if (const auto unmatched = options_.Unmatched.find(file); unmatched != options_.Unmatched.end()) {
                flush();
                ReportFailure(file, unmatched->second);
                status = ExitFailed;
                continue;
            }
            std::string output;
            if (!options_.ToStdout) {
                output = OutputPath(options_.OutFolder, file);
                if (const std::string* first = converted.FileConvertedTo(output)) {
                    ReportFailure(file, "Not converted: " + *first + " was converted to the same file \"" + output +
                                            "\" before");
                    status = ExitFailed;
                    continue;
                }
            }
            convert.FromStandardInput = file == StdinName;
            converting = &file;
            // Said even with -q: the page or its output was left half rewritten by a run that was killed.
            convert.OnRecovered = [&](std::string_view message) {
                flush();
                progress.Clear();
                WriteStandard(TStandardStream::Error, "datesort: " + Escaped(file) + ": " + Escaped(message) + "\n");
            };
            // A failed run's log lines that it had handed over come before its report.
            const auto fail = [&](std::string_view message) {
                flush();
                progress.Clear();
                ReportFailure(file, message);
                status = ExitFailed;
            };
            try {
                ConvertFile(file, options_.OutFolder, stopper, log, convert);
                if (!options_.ToStdout)
                    converted.Add(output, file);
            } catch (const EOutputClosedError&) {
                // The reader of the sorted pages has gone, as at the head of a pipe: the page ends quietly,
                // and so does the run, since no later page has anywhere to go either.
                flush();
                progress.Clear();
                status = ExitFailed;
                break;
            } catch (const std::bad_alloc&) {
                fail("Out of memory");
            } catch (const std::exception& error) {
                fail(error.what());
            }
            progress.Clear();
        }
        return ReportLogLost(logLost, status);
    }

    // Reports once, after the last page, that the log could not be written; returns status.
    int ReportLogLost(bool logLost, int status) const {
        if (logLost)
            WriteStandard(TStandardStream::Error, options_.ToStdout
                                                      ? "datesort: The log could not be written to standard error.\n"
                                                      : "datesort: The log could not be written to standard output.\n");
        return status;
    }

    // Tells of each FILE whether it is in order, reading it as a conversion would; nothing is written.
    int CheckAll() {
        TConvertOptions check;
        check.NewestFirst = options_.NewestFirst;
        check.ReadLimit = options_.ReadLimit;
        const TStopper stopper = MakeTypedStopper(options_.Stopper);
        int status = ExitConverted;
        for (const std::string& file : options_.Files) {
            check.FromStandardInput = file == StdinName;
            try {
                if (const std::optional<std::string> outOfOrder = CheckPageOrder(file, stopper, check)) {
                    // A report, not a failure: no full stop is added to it.
                    WriteStandard(TStandardStream::Error, "datesort: " + Escaped(file) + ": " + *outOfOrder + "\n");
                    status = ExitFailed;
                }
            } catch (const std::bad_alloc&) {
                ReportFailure(file, "Out of memory");
                status = ExitFailed;
            } catch (const std::exception& error) {
                ReportFailure(file, error.what());
                status = ExitFailed;
            }
        }
        return status;
    }

    TOptions options_;
};

} // namespace

int RunDatesort(int argc, char* argv[]) {
    return TProgram().Run(argc, argv);
}

} // namespace datesort
