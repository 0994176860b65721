// Helpers of the fault tests: a small file system mounted for one test, a lock held by another process,
// and generated pages. Running code or a program in a child process with a deadline is ChildProcess.h's.
#pragma once

#include "ChildProcess.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace datesort::test {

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

// Returns whether the folder holds anything besides the named file: a run's temporary file.
bool HasTemporary(const std::string& folder, const std::string& keep);

// Returns a page of at least size bytes: a head line, dated sections in no particular date order, each
// opened by a "<p>" and a date, with text lines under them, and a foot with the default stopper.
std::string MakePage(std::size_t size, unsigned seed);

} // namespace datesort::test
