#include "Cli.h"

#include "datesort/Convert.h"
#include "datesort/Errors.h"
#include "datesort/PageFile.h"

#include <algorithm>
#include <cerrno>
#include <getopt.h>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifndef DATESORT_VERSION
#error "DATESORT_VERSION must be defined by the build"
#endif

namespace datesort {
namespace {

// The folder pages go to when no -o is given, made in the current folder when missing.
constexpr std::string_view DefaultOutFolder = "Sorted Files";
// The FILE that stands for standard input.
constexpr std::string_view StdinName = "-";

// Bytes of log text gathered before they are written.
constexpr std::size_t LogPiece = std::size_t{1} << 16;

constexpr std::string_view UsageText = "Usage: datesort [-o DIR] [-s TEXT] [--stdout] [-q] FILE...\n";

// Returns the help text; it names the default stopper from the engine so the two cannot drift apart.
std::string HelpText() {
    return std::string(UsageText) + R"(Put the dated sections of saved web pages into date order.

Each FILE is read as lines of bytes. A line that carries a date written as an
English month name, a day and a year, such as "June 13, 2009", starts a
section; when a "<p" stands in front of the date on that line, the line is cut
there and the section starts at the "<p". The lines before the first section
(the page head) stay at the top, the lines from the first later line that
holds the stopper text (the page foot) stay at the bottom, and the sections
between them are written in increasing date order. The sorted page, every
line ending in CR LF, is written into the output folder under FILE's own name,
replacing a file of that name, and a log of which lines went where is printed.

Options:
  -o, --output-dir DIR  write the sorted pages into DIR, which must exist
                        (default: "Sorted Files" in the current folder,
                        created when missing)
  -s, --stopper TEXT    a line holding TEXT (exactly, letter case included)
                        starts the page foot; an empty TEXT means no foot;
                        default:
                        )" +
           std::string(DefaultStopper) +
           R"(
      --stdout          write the sorted page to standard output instead of
                        a file, and the log to standard error; with it, the
                        FILE "-" reads the page from standard input
  -q, --quiet           print no log
  -h, --help            show this help and exit
      --version         show the version and exit

Use "--" to end the options before a FILE whose name begins with "-".
The dates in the log use the date separator of the locale (LC_TIME).

Exit status:
  0  every FILE was converted
  1  a FILE could not be converted (each failure is reported, and the other
     FILEs are still converted), or the default output folder could not be made
  2  the arguments were wrong

Examples:
  datesort news.html                   writes "Sorted Files/news.html"
  datesort -o out -q *.html            sorts every page into out/, quietly
  datesort --stdout - <news.html >sorted.html
)";
}

// Long options that have no short form.
enum : int { StdoutOption = 256, VersionOption };

const option LongOptions[] = {{"output-dir", required_argument, nullptr, 'o'},
                              {"stopper", required_argument, nullptr, 's'},
                              {"stdout", no_argument, nullptr, StdoutOption},
                              {"quiet", no_argument, nullptr, 'q'},
                              {"help", no_argument, nullptr, 'h'},
                              {"version", no_argument, nullptr, VersionOption},
                              {nullptr, 0, nullptr, 0}};

// Writes all of bytes to fd; false when the system takes fewer of them.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// What the arguments ask for.
struct TOptions {
    std::string OutFolder;
    bool OutFolderGiven = false;
    std::string Stopper{DefaultStopper};
    bool ToStdout = false;
    bool Quiet = false;
    std::vector<std::string> Files;
};

enum class TRequest { Convert, Help, Version, Usage };

class TProgram {
public:
    TProgram(int out, int err) : out_(out), err_(err) {}

    int Run(int argc, char* argv[]) {
        switch (ParseArguments(argc, argv)) {
        case TRequest::Help:
            return WriteAll(out_, HelpText()) ? ExitConverted : ExitFailed;
        case TRequest::Version:
            return WriteAll(out_, "datesort " DATESORT_VERSION "\n") ? ExitConverted : ExitFailed;
        case TRequest::Usage:
            return ExitUsage;
        case TRequest::Convert:
            break;
        }
        return ConvertAll();
    }

private:
    TRequest ParseArguments(int argc, char* argv[]) {
        optind = 0; // restarts getopt's scan, so the entry can run more than once in a process
        opterr = 0; // the messages below name the program as the user knows it
        for (;;) {
            const int option = ::getopt_long(argc, argv, ":o:s:qh", LongOptions, nullptr);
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
            case StdoutOption:
                options_.ToStdout = true;
                break;
            case 'q':
                options_.Quiet = true;
                break;
            case 'h':
                return TRequest::Help;
            case VersionOption:
                return TRequest::Version;
            case ':':
                return UsageError("option '" + OptionName(argv[optind - 1], optopt) + "' needs an argument");
            default:
                return UsageError(UnknownOption(argv[optind - 1]));
            }
        }
        options_.Files.assign(argv + optind, argv + argc);

        if (options_.Files.empty())
            return UsageError("no FILE given");
        const auto stdinCount = std::count(options_.Files.begin(), options_.Files.end(), StdinName);
        if (stdinCount > 0 && !options_.ToStdout)
            return UsageError("the FILE \"-\" (standard input) needs --stdout");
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
        switch (optopt) {
        case 0: // a long option that is not ours, or an abbreviation that fits more than one
            return "unknown or ambiguous option '" + OptionName(argument, 0) + "'";
        case 'q':
        case 'h':
        case StdoutOption:
        case VersionOption: // only the long forms can be given a value
            return "option '" + OptionName(argument, 0) + "' takes no argument";
        default:
            return "unknown option '" + OptionName("", optopt) + "'";
        }
    }

    TRequest UsageError(const std::string& message) {
        WriteAll(err_, "datesort: " + message + "\n" + std::string(UsageText) + "Try 'datesort --help'.\n");
        return TRequest::Usage;
    }

    void ReportFailure(std::string_view subject, std::string_view message) {
        WriteAll(err_, "datesort: " + std::string(subject) + ": " + WithFullStop(message) + "\n");
    }

    int ConvertAll() {
        if (!options_.ToStdout && !options_.OutFolderGiven) {
            options_.OutFolder = DefaultOutFolder;
            try {
                EnsureFolder(options_.OutFolder);
            } catch (const std::exception& error) {
                ReportFailure(DefaultOutFolder, error.what());
                return ExitFailed;
            }
        }

        const char separator = LocaleDateSeparator();
        const int logFd = options_.ToStdout ? err_ : out_;
        // The log is written in large pieces, and whole before the page is written: a run's log ends with
        // its empty line. A log that cannot be written fails the conversion rather than vanish unnoticed.
        std::string pending;
        const TLogSink log = options_.Quiet ? TLogSink{} : [&pending, logFd](std::string_view line) {
            pending.append(line);
            pending += '\n';
            if (line.empty() || pending.size() >= LogPiece) {
                const bool written = WriteAll(logFd, pending);
                pending.clear();
                if (!written)
                    throw EWriteError();
            }
        };

        int status = ExitConverted;
        for (const std::string& file : options_.Files) {
            try {
                if (options_.ToStdout)
                    ConvertToStdout(file, log, separator);
                else
                    ConvertFile(file, options_.OutFolder, options_.Stopper, log, separator);
            } catch (const std::bad_alloc&) {
                WriteLogLeft(logFd, pending);
                ReportFailure(file, "Out of memory");
                status = ExitFailed;
            } catch (const std::exception& error) {
                WriteLogLeft(logFd, pending);
                ReportFailure(file, error.what());
                status = ExitFailed;
            }
        }
        return status;
    }

    // Writes the log lines a failed run had handed over before it failed.
    static void WriteLogLeft(int logFd, std::string& pending) {
        if (!pending.empty())
            WriteAll(logFd, pending);
        pending.clear();
    }

    void ConvertToStdout(const std::string& file, const TLogSink& log, char separator) {
        TConvertOptions options;
        options.DateSeparator = separator;
        options.FromStandardInput = file == StdinName;
        options.ToStandardOutput = true;
        ConvertFile(file, std::string(), TStopper(options_.Stopper), log, options);
    }

    int out_;
    int err_;
    TOptions options_;
};

} // namespace

int RunDatesort(int argc, char* argv[], int out, int err) {
    return TProgram(out, err).Run(argc, argv);
}

} // namespace datesort
