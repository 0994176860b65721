// Runs a program as a child process, the way a shell would, and collects what it wrote and how it ended.
// A child that does not end within its time limit is killed. On POSIX a program can also be started and
// waited for later, a forked child can be waited for with a limit, and code can run in a forked child.
#pragma once

#include "OrdinaryUser.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#ifndef _WIN32
#include <sys/types.h>
#endif

namespace datesort::test {

// How long a child may take before it counts as hanging.
inline constexpr std::chrono::seconds HangLimit{60};

// What a program's standard input is when no Input is given. Only Null is offered on Windows.
enum class TStdin {
    Null,      // /dev/null (NUL on Windows)
    Closed,    // no descriptor 0 at all
    Terminal,  // a terminal that never types anything
    SilentPipe // a pipe whose writer stays silent and open until the child ends
};

// Returns a readable name of a standard input kind.
constexpr const char* StdinName(TStdin kind) {
    switch (kind) {
    case TStdin::Null:
#ifdef _WIN32
        return "standard input NUL";
#else
        return "standard input /dev/null";
#endif
    case TStdin::Closed:
        return "standard input closed";
    case TStdin::Terminal:
        return "standard input a terminal";
    case TStdin::SilentPipe:
        return "standard input a pipe that stays silent";
    }
    return "?";
}

// What to run and in which surroundings.
struct TRunRequest {
    std::vector<std::string> Args{};     // the arguments after the program's name
    std::string WorkFolder{};            // the child's current folder; empty: the test's own
    std::optional<std::string> Input{};  // fed through a pipe as standard input; none: Stdin says what it is
    TStdin Stdin = TStdin::Null;         // standard input when there is no Input
    std::vector<std::string> Env{};      // NAME=VALUE settings over the test's environment (LC_ALL=C unless set)
    bool CloseStdout = false;            // start the child with standard output closed
    bool CloseStderr = false;            // start the child with standard error closed
    bool StderrTerminal = false;         // standard error a terminal, whose output comes back as Err (POSIX)
    std::string StdoutPath{};            // a file opened for writing as standard output (/dev/full, say), not cut short
    bool StdoutAppends = false;          // StdoutPath is opened to append, as ">>" opens it
    bool StdoutReaderGone = false;       // standard output a pipe whose reader went before the child started (POSIX)
    const TOrdinaryUser* User = nullptr; // run as this user (when the tests have root's rights to switch)
    std::chrono::seconds Limit = HangLimit; // killed when it has not ended this long after its start
};

// How the child ended and what it wrote.
struct TRunResult {
    bool TimedOut = false; // killed because it did not end within the limit
    int ExitStatus = -1;   // the exit status, or -1 when the child did not exit normally
    int Signal = 0;        // the signal that ended the child, 0 when it exited
    std::string Out;       // everything written to standard output (what the body returned, for RunInChild)
    std::string Err;       // everything written to standard error
    std::string InputLeft; // the bytes of Input the child did not read
};

// Runs program with request and waits for it to end. Fails the test when the child cannot be started.
TRunResult RunProgram(const std::string& program, const TRunRequest& request);

#ifndef _WIN32
// A program started as RunProgram starts it, waited for when the test asks (or when the object goes, after
// killing it).
class TRunningProgram {
public:
    TRunningProgram(const std::string& program, const TRunRequest& request);
    ~TRunningProgram();
    TRunningProgram(const TRunningProgram&) = delete;
    TRunningProgram& operator=(const TRunningProgram&) = delete;

    // Returns the child's process id, or -1 when it could not be started.
    pid_t Pid() const { return pid_; }
    // Returns whether the child has ended (it is reaped by Wait).
    bool Ended() const;
    // Waits until the child ends or its limit passes (then it is killed) and collects what it wrote.
    TRunResult Wait();

private:
    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point deadline_;
    int in_ = -1;   // the input pipe's reading end, kept to read what the child left of Input
    int keep_ = -1; // the test's end of a terminal or a silent pipe, open until the child ends
    int out_ = -1;
    int err_ = -1;
    int errTerminal_ = -1; // the test's end of the terminal that is the child's standard error
};

// Returns what can be read from fd until its end (or, on a non-blocking descriptor, until it is empty).
std::string ReadRest(int fd);

// Writes all of bytes to fd; stops early when a write fails. Async-signal-safe.
void WriteAll(int fd, std::string_view bytes);

// Waits for the child pid until deadline, kills it once the deadline has passed, and returns how it ended.
TRunResult WaitChild(pid_t pid, std::chrono::steady_clock::time_point deadline);

// Runs body in a forked child and returns what it returned (as Out), so that limits, descriptor changes and
// user ids taken there stay there. Exceptions thrown by body are reported as "body threw: MESSAGE".
TRunResult RunInChild(const std::function<std::string()>& body, std::chrono::seconds limit = HangLimit);

// Runs body as RunInChild does, with the user's ids and groups in the child (as root; otherwise as the
// current user).
TRunResult RunAsUser(const TOrdinaryUser& user, const std::function<std::string()>& body);
#endif

} // namespace datesort::test
