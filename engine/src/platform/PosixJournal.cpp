// The files of a rewrite in place on POSIX systems, and the completion of an interrupted one; see
// PosixJournal.h and Journal.h.
#include "PosixJournal.h"

#include "OutputFailure.h"
#include "PosixFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace datesort::platform {
namespace {

using posix::ParentOf;

// Returns the journal's path beside the target.
std::string JournalBeside(const std::string& canonical) {
    return ParentOf(canonical) + "/" + JournalNameBeside(FileNameOf(canonical));
}

// Returns the user's state folder for journals: $XDG_STATE_HOME/datesort, else ~/.local/state/datesort
// (the home from $HOME, else the user's entry); empty when there is no home. Relative settings are ignored,
// as the XDG base directory rules say.
std::string StateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        return std::string(state) + "/datesort";
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && env[0] == '/')
        home = env;
    else if (const passwd* entry = ::getpwuid(::geteuid());
             entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        home = entry->pw_dir;
    return home.empty() ? std::string() : home + "/.local/state/datesort";
}

// Returns the journal's path in the state folder.
std::string JournalInState(const std::string& stateFolder, const std::string& canonical) {
    return stateFolder + "/" + JournalNameInState(canonical);
}

// Makes folder and the missing folders above it, private to the user. Returns 0 when folder is then a
// folder of the user's own that no one else may write (a journal there names the user's files), else the
// system's code of the failure.
int MakePrivateFolder(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0 ? 0 : EACCES;
}

// Creates a new journal at path, exclusively and never through a link, replacing a stale one of the user's.
int CreateJournal(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return -1;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Writes bytes whole at offset. Returns false with errno set when the system takes no more.
bool WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t{1} << 30),
                                   static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Flushes the folder's entries to the disk. A file system that cannot flush a folder (EINVAL) keeps its
// entries its own way.
bool FlushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return flushed;
}

// Reads the whole journal open at fd, of size bytes.
bool ReadWhole(int fd, std::string& bytes, std::size_t size) {
    bytes.resize(size);
    for (std::size_t at = 0; at < size;) {
        const ssize_t n = ::pread(fd, bytes.data() + at, size - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// The outcome of one journal's place.
enum class TFound { Nothing, Completed, Locked };

// Completes the rewrite of the target at canonical from the journal at journalPath, when it is one.
TFound CompleteFrom(const std::string& journalPath, const std::string& canonical) {
    const int journalFd = ::open(journalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (journalFd < 0)
        return TFound::Nothing;
    struct stat journalStat {};
    // Only a journal of the user's own, with no other name, is ever read: another user's file under that
    // name says nothing about this user's page.
    if (::fstat(journalFd, &journalStat) != 0 || !S_ISREG(journalStat.st_mode) || journalStat.st_uid != ::geteuid() ||
        journalStat.st_nlink != 1) {
        ::close(journalFd);
        return TFound::Nothing;
    }
    // The target is taken with the write lock that a run holds from its journal's creation to its removal:
    // a journal of a run still under way is never touched.
    const int targetFd = ::open(canonical.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat targetStat {};
    if (targetFd < 0 || ::fstat(targetFd, &targetStat) != 0 || !S_ISREG(targetStat.st_mode) ||
        !posix::LockWhole(targetFd, F_WRLCK)) {
        const bool locked = targetFd >= 0 && S_ISREG(targetStat.st_mode) && (errno == EAGAIN || errno == EACCES);
        if (targetFd >= 0)
            ::close(targetFd);
        ::close(journalFd);
        return locked ? TFound::Locked : TFound::Nothing;
    }
    std::string bytes;
    const bool read = ReadWhole(journalFd, bytes, static_cast<std::size_t>(journalStat.st_size));
    ::close(journalFd);
    const std::optional<TJournal> journal = read ? ReadJournal(bytes) : std::nullopt;
    TFound found = TFound::Nothing;
    try {
        if (!journal) {
            // Cut short while it was written: the target was never touched.
            if (read && ::unlink(journalPath.c_str()) == 0)
                FlushFolder(ParentOf(journalPath));
        } else if (journal->Header.TargetPath == canonical && journal->Header.Target == posix::IdentityOf(targetStat) &&
                   SizeFitsRewrite(journal->Header, static_cast<std::uint64_t>(targetStat.st_size))) {
            // The very file the journal was written for, as the rewrite left it.
            posix::TPosixRewriteFiles files(targetFd, canonical, journalPath);
            RedoRewrite(files, journal->Content, {});
            found = TFound::Completed;
        }
    } catch (...) {
        ::close(targetFd);
        throw;
    }
    ::close(targetFd);
    return found;
}

} // namespace

bool CompleteInterruptedRewrite(const std::string& path) {
    const std::string canonical = posix::CanonicalPath(path);
    if (canonical.empty())
        return false;
    // A journal stands beside its target or, where that folder did not take it, in the state folder.
    std::vector<std::string> places{JournalBeside(canonical)};
    if (const std::string state = StateFolder(); !state.empty())
        places.push_back(JournalInState(state, canonical));
    bool completed = false;
    for (const std::string& place : places) {
        const TFound found = CompleteFrom(place, canonical);
        if (found == TFound::Locked)
            break;
        completed = completed || found == TFound::Completed;
    }
    return completed;
}

namespace posix {

std::string CanonicalPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string canonical(resolved);
    std::free(resolved);
    return canonical;
}

TPosixRewriteFiles::TPosixRewriteFiles(int targetFd, std::string canonical, std::uint64_t oldSize, bool zeroFill)
    : targetFd_(targetFd), canonical_(std::move(canonical)), oldSize_(oldSize), zeroFill_(zeroFill) {}

TPosixRewriteFiles::TPosixRewriteFiles(int targetFd, std::string canonical, std::string journalPath)
    : targetFd_(targetFd), canonical_(std::move(canonical)), journalPath_(std::move(journalPath)) {}

TPosixRewriteFiles::~TPosixRewriteFiles() {
    if (journalFd_ >= 0)
        ::close(journalFd_);
}

void TPosixRewriteFiles::WriteJournal(std::span<const std::string_view> pieces) {
    // Beside the target where its folder takes it; else (a folder the user may not write, or a name there
    // that is not the user's) in the state folder.
    const std::string beside = JournalBeside(canonical_);
    std::string path = beside;
    int fd = FolderWritable(ParentOf(canonical_)) ? CreateJournal(path) : -1;
    if (fd < 0) {
        const std::string state = StateFolder();
        if (state.empty())
            throw CreateFailureWith(beside, "There is no home folder for the journal");
        if (const int err = MakePrivateFolder(state); err != 0)
            throw CreateFailure(state, err);
        path = JournalInState(state, canonical_);
        fd = CreateJournal(path);
        if (fd < 0)
            throw CreateFailure(path, errno);
    }
    journalFd_ = fd;
    journalPath_ = path;
    std::uint64_t at = 0;
    for (const std::string_view piece : pieces) {
        if (!WriteAllAt(journalFd_, piece, at))
            throw EWriteError();
        at += piece.size();
    }
}

void TPosixRewriteFiles::FlushJournal() {
    if (::fsync(journalFd_) != 0)
        throw EWriteError();
}

void TPosixRewriteFiles::FlushJournalFolder() {
    if (!FlushFolder(ParentOf(journalPath_)))
        throw EWriteError();
}

void TPosixRewriteFiles::PrepareTarget(std::uint64_t size) {
    // Zeros beyond the old size take the room, and are cut off again when the disk is full: the old page
    // stays as it was either way.
    if (!zeroFill_)
        return;
    static const std::string zeros(std::size_t{1} << 16, '\0');
    for (std::uint64_t at = oldSize_; at < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), size - at));
        if (!WriteAllAt(targetFd_, std::string_view(zeros).substr(0, n), at)) {
            [[maybe_unused]] const int cut = ::ftruncate(targetFd_, static_cast<off_t>(oldSize_));
            throw EWriteError();
        }
        at += n;
    }
}

void TPosixRewriteFiles::WriteTarget(std::uint64_t offset, std::string_view bytes) {
    if (!WriteAllAt(targetFd_, bytes, offset))
        throw EWriteError();
}

void TPosixRewriteFiles::CutTarget(std::uint64_t size) {
    if (::ftruncate(targetFd_, static_cast<off_t>(size)) != 0)
        throw EWriteError();
}

void TPosixRewriteFiles::FlushTarget() {
    if (::fsync(targetFd_) != 0)
        throw EWriteError();
}

void TPosixRewriteFiles::RemoveJournal() noexcept {
    if (journalPath_.empty())
        return;
    if (journalFd_ >= 0) {
        ::close(journalFd_);
        journalFd_ = -1;
    }
    // A removal lost to a power cut would let a later run take the journal for an interrupted rewrite.
    if (::unlink(journalPath_.c_str()) == 0)
        FlushFolder(ParentOf(journalPath_));
    journalPath_.clear();
}

} // namespace posix
} // namespace datesort::platform
