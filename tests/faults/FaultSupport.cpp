/*
 * Sets up the conditions the fault tests need: a small tmpfs, a file lock owned by another
 * process, and large generated pages. The mount and the lock follow the life of an object, and a
 * constructor that fails does not throw but leaves a flag that the test has to check before going
 * on. The lock lives in a forked child that reports over one pipe and waits on another, so closing
 * that second pipe is what ends it.
 */
#include "FaultSupport.h"
#include "MonthNames.h"
#include "TestSupport.h"

#include "datesort/Convert.h"
#include "datesort/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace datesort::test {

// The options are kept because RemountReadOnly has to pass them again.
TTmpfs::TTmpfs(const std::string& folder, const std::string& options) : folder_(folder), options_(options) {
    if (::geteuid() != 0) {
        reason_ = "mounting a small file system needs root";
        return;
    }
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

TTmpfs::~TTmpfs() {
    // A plain unmount fails while something on the disk is still open; the lazy one then detaches
    // it from the folder at once and finishes when the last user is gone.
    if (mounted_ && ::umount2(folder_.c_str(), 0) != 0)
        ::umount2(folder_.c_str(), MNT_DETACH);
}

bool TTmpfs::RemountReadOnly() {
    // A remount sets the flags anew, so the two from the first mount are repeated to keep them.
    return mounted_ && ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                               options_.c_str()) == 0;
}

const char* LockName(TLockKind kind) {
    switch (kind) {
    case TLockKind::OfdWrite:
        return "write lock on an open file description";
    case TLockKind::OfdRead:
        return "read lock on an open file description";
    case TLockKind::PosixWrite:
        return "classic process write lock";
    }
    // Reached just for a value outside the enumeration.
    return "?";
}

TLockHolder::TLockHolder(const std::string& path, TLockKind kind) {
    int ready[2], control[2];
    // Close-on-exec keeps a program started meanwhile from inheriting the control pipe's writing
    // end, which would keep the child waiting after Release.
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(control, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(control[1]);
        // A read lock needs a descriptor open for reading, a write lock one open for writing.
        const int fd = ::open(path.c_str(), kind == TLockKind::OfdRead ? O_RDONLY : O_RDWR);
        // The zeroed start and length mean from the first byte to the end, however far the file
        // grows. Locks on open file descriptions also require the zero process id.
        struct flock lock {};
        lock.l_type = kind == TLockKind::OfdRead ? F_RDLCK : F_WRLCK;
        lock.l_whence = SEEK_SET;
        // Neither command waits: if another lock conflicts, the child answers "n" at once.
        const bool held = fd >= 0 && ::fcntl(fd, kind == TLockKind::PosixWrite ? F_SETLK : F_OFD_SETLK, &lock) == 0;
        WriteAll(ready[1], held ? "y" : "n");
        char c;
        // Nothing is ever sent; the read returns 0 when the parent closes its end, and a signal
        // merely restarts it.
        while (::read(control[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(control[0]);
    control_ = control[1];
    // Stays "n" if the fork failed or the child died before answering, as the read then meets the
    // end of the pipe.
    char answer = 'n';
    while (::read(ready[0], &answer, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    held_ = answer == 'y';
}

TLockHolder::~TLockHolder() {
    Release();
}

void TLockHolder::Release() {
    // Must come before the wait, because the child ends only once this end is closed. Both members
    // are then reset, so the destructor may call Release again without harm.
    if (control_ >= 0)
        ::close(control_);
    control_ = -1;
    if (pid_ > 0)
        WaitChild(pid_, std::chrono::steady_clock::now() + HangLimit);
    pid_ = -1;
    held_ = false;
}

std::string ReadLarge(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string bytes = ReadRest(fd);
    ::close(fd);
    return bytes;
}

// Returns whether the folder holds anything besides the named file: a run's temporary file.
bool HasTemporary(const std::string& folder, const std::string& keep) {
    for (const std::string& name : FolderEntries(folder))
        if (name != keep)
            return true;
    return false;
}

std::string MakePage(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    // Both bounds are included.
    auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // Text lines are cut from a pool of letters, which is far quicker than drawing every letter.
    std::string pool(1 << 16, ' ');
    for (char& c : pool)
        c = static_cast<char>(pick('a', 'z'));
    std::string page = "<html><head><title>Generated page " + std::to_string(seed) + "</title></head><body>\r\n";
    // The last section can overshoot size by about 1.3 KB (8 lines of up to 162 bytes and a
    // heading), which the slack absorbs without a reallocation.
    page.reserve(size + 4096);
    while (page.size() < size) {
        // Days stop at 28 so that each date exists in every month. The page's current length
        // serves as item number, which makes every heading different.
        page += "<p>" + std::string(MonthNames[static_cast<std::size_t>(pick(0, 11))]) + " " +
                std::to_string(pick(1, 28)) + ", " + std::to_string(pick(1990, 2030)) + " item " +
                std::to_string(page.size()) + "\r\n";
        for (int line = pick(1, 8); line > 0; --line) {
            // The furthest cut ends at 60000 + 160 = 60160, inside the pool's 65536 letters, so no
            // line is cut short.
            page.append(pool, static_cast<std::size_t>(pick(0, 60000)), static_cast<std::size_t>(pick(0, 160)));
            page += "\r\n";
        }
    }
    // The foot comes on top of size, so a caller that needs an exact length has to trim the page.
    page += std::string(DefaultStopper) + "\r\n</body></html>\r\n";
    return page;
}

} // namespace datesort::test
