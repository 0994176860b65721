// Helpers of the fault tests: running code or a program in a child process with a deadline, a small file
// system mounted for one test, a lock held by another process, folder listings and generated pages.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace datesort::test {

// How long a child may take before it counts as hanging.
inline constexpr std::chrono::seconds HangLimit{60};

// How a child process ended.
struct TChildResult {
    bool TimedOut = false; // killed because it did not end within the limit
    int ExitStatus = -1;   // the exit status, or -1 when it did not exit normally
    int Signal = 0;        // the signal that ended it, 0 when it exited
    std::string Report;    // what the body returned (RunInChild), or standard output (RunProgram)
    std::string Err;       // standard error (RunProgram)
};

// Runs body in a forked child and returns what it returned, so that limits and descriptor changes made
// there stay there. Exceptions thrown by body are reported through Outcome.
TChildResult RunInChild(const std::function<std::string()>& body, std::chrono::seconds limit = HangLimit);

// What a program's standard input is.
enum class TStdin { Null, Closed, Terminal, SilentPipe };

// Returns a readable name of a standard input kind.
const char* StdinName(TStdin kind);

// How to start a program.
struct TProgramRequest {
    std::vector<std::string> Args; // after the program's name
    std::string WorkFolder;        // empty: the test's current folder
    TStdin Stdin = TStdin::Null;
    std::string StdoutPath; // empty: captured
};

// Starts program with LC_ALL=C and returns its process id; standard output and error go to /dev/null.
// Terminal and silent-pipe inputs are not offered here.
pid_t StartProgram(const std::string& program, const TProgramRequest& request);

// Runs program with LC_ALL=C until it ends or limit passes (then it is killed) and collects its output.
TChildResult RunProgram(const std::string& program, const TProgramRequest& request,
                        std::chrono::seconds limit = HangLimit);

// Waits for a child and returns how it ended.
TChildResult WaitChild(pid_t pid);

// A tmpfs mounted on a folder for the life of the object (needs root). Mounted() says whether it worked;
// Reason() says why not.
class TTmpfs {
public:
    TTmpfs(const std::string& folder, const std::string& options);
    ~TTmpfs();
    TTmpfs(const TTmpfs&) = delete;
    TTmpfs& operator=(const TTmpfs&) = delete;

    // Returns whether the file system is mounted.
    bool Mounted() const { return mounted_; }
    // Returns why it could not be mounted.
    const std::string& Reason() const { return reason_; }
    // Makes the file system read-only; false when that fails.
    bool RemountReadOnly();

private:
    std::string folder_;
    std::string options_;
    std::string reason_;
    bool mounted_ = false;
};

// The kinds of lock another process can hold on a file.
enum class TLockKind { OfdWrite, OfdRead, PosixWrite };

// Returns a readable name of a lock kind.
const char* LockName(TLockKind kind);

// A lock on a whole file held by a forked child until the object goes.
class TLockHolder {
public:
    TLockHolder(const std::string& path, TLockKind kind);
    ~TLockHolder();
    TLockHolder(const TLockHolder&) = delete;
    TLockHolder& operator=(const TLockHolder&) = delete;

    // Returns whether the child holds the lock.
    bool Held() const { return held_; }
    // Ends the child, which releases the lock.
    void Release();

private:
    pid_t pid_ = -1;
    int control_ = -1;
    bool held_ = false;
};

// Returns the whole content of a file in one read (quick for pages of many MiB); empty when it is missing.
std::string ReadLarge(const std::string& path);

// Returns the names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

// Returns a page of at least size bytes: a head line, dated sections in no particular date order, each
// opened by a "<p>" and a date, with text lines under them, and a foot with the default stopper.
std::string MakePage(std::size_t size, unsigned seed);

// Returns the path of the datesort program, or an empty text when it is not built.
std::string CliPath();

} // namespace datesort::test
