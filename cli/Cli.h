// The command-line front end: reads the arguments, converts each named page with the engine, and reports
// what happened. Holds no sorting logic of its own.
#pragma once

namespace datesort {

// Exit status when every page was converted.
inline constexpr int ExitConverted = 0;
// Exit status when any page failed to convert.
inline constexpr int ExitFailed = 1;
// Exit status for arguments that cannot be run.
inline constexpr int ExitUsage = 2;

// Runs datesort on its arguments (argv[0] is the program). The log, the help text and pages sent to
// standard output go to standard output, messages and the log beside such pages to standard error; the
// FILE "-" reads standard input. Returns ExitConverted, ExitFailed or ExitUsage. Not reentrant: it uses
// getopt_long.
int RunDatesort(int argc, char* argv[]);

} // namespace datesort
