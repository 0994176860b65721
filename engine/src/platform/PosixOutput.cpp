// Outputs on POSIX systems. A target is replaced by a temporary file beside it that has been given the
// target's owner (where allowed), group, mode, ACL and extended attributes, flushed and renamed over it, so a
// failure leaves the previous target as it was. Where a rename would change what the file is (several hard
// links) or the folder refuses it, the target is rewritten in place with its new size reserved first and
// the new page kept whole in a journal until the rewrite is flushed (PosixJournal.cpp). A symbolic link is
// written through; a device, FIFO or socket is refused. Ctrl-C, SIGTERM and SIGHUP remove the temporary
// file before the program ends by the signal.
#include "OutputFailure.h"
#include "TempName.h"
#include "Platform.h"
#include "PosixFiles.h"
#include "PosixJournal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace datesort::platform {
namespace {

using posix::LockWhole;
using posix::ParentOf;

// Returns the refusal of a target that is no regular file.
EFCreateError SpecialFileFailure(const std::string& path, mode_t mode) {
    const char* kind = S_ISFIFO(mode) ? "a named pipe (FIFO)" : S_ISSOCK(mode) ? "a socket" : "a device";
    return CreateFailureWith(path, std::string("It is ") + kind + ", not a regular file");
}

// --- Removing the temporary file on an interrupt ---------------------------------------------------------
//
// Each temporary file's path stands in a fixed slot while it may need removing. The handler only unlinks
// the armed slots and then ends the program by the signal with its default action, as a shell expects; so
// it stays async-signal-safe. During an in-place rewrite the end is put off until the rewrite is complete,
// so the target holds the old or the new page. Signals the program ignores or handles itself are left as
// they are.

struct TCleanupSlot {
    std::atomic<int> State{0}; // Free, Filling or Armed
    char Path[PATH_MAX + 1] = {};
};

enum : int { Free = 0, Filling = 1, Armed = 2 };

constexpr int CleanupSlotCount = 16;
TCleanupSlot CleanupSlots[CleanupSlotCount];
std::atomic<int> InPlaceRewrites{0};
volatile std::sig_atomic_t DeferredSignal = 0;
std::atomic<int> DeferredExit{-1}; // the status EndProgram asked for while a rewrite in place ran
constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::once_flag HandlersInstalled;

void EndBySignal(int signal) {
    ::signal(signal, SIG_DFL);
    ::raise(signal); // delivered as soon as the handler returns, or at once outside it
}

void OnInterrupt(int signal) {
    const int savedErrno = errno;
    for (TCleanupSlot& slot : CleanupSlots)
        if (slot.State.load(std::memory_order_acquire) == Armed)
            ::unlink(slot.Path);
    if (InPlaceRewrites.load(std::memory_order_acquire) > 0) {
        DeferredSignal = signal;
        errno = savedErrno;
        return;
    }
    EndBySignal(signal);
    errno = savedErrno;
}

void InstallInterruptHandlers() {
    std::call_once(HandlersInstalled, [] {
        for (const int signal : InterruptSignals) {
            struct sigaction previous {};
            if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL ||
                (previous.sa_flags & SA_SIGINFO) != 0)
                continue;
            struct sigaction action {};
            action.sa_handler = OnInterrupt;
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            for (const int other : InterruptSignals)
                sigaddset(&action.sa_mask, other);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

// Takes a slot for path; returns its index, or -1 when every slot is taken or the path does not fit.
int ArmCleanup(const std::string& path) {
    if (path.size() > PATH_MAX)
        return -1;
    for (int k = 0; k < CleanupSlotCount; ++k) {
        int expected = Free;
        if (!CleanupSlots[k].State.compare_exchange_strong(expected, Filling))
            continue;
        std::memcpy(CleanupSlots[k].Path, path.c_str(), path.size() + 1);
        CleanupSlots[k].State.store(Armed, std::memory_order_release);
        return k;
    }
    return -1;
}

void DisarmCleanup(int& slot) {
    if (slot >= 0)
        CleanupSlots[slot].State.store(Free, std::memory_order_release);
    slot = -1;
}

// Puts off an interrupt while the target is rewritten in place, and ends the program by it afterwards.
class TInterruptDeferral {
public:
    TInterruptDeferral() { InPlaceRewrites.fetch_add(1, std::memory_order_acq_rel); }
    ~TInterruptDeferral() {
        if (InPlaceRewrites.fetch_sub(1) != 1)
            return;
        if (DeferredSignal != 0)
            EndBySignal(DeferredSignal);
        if (const int status = DeferredExit.load(); status >= 0)
            ::_exit(status);
    }
    TInterruptDeferral(const TInterruptDeferral&) = delete;
    TInterruptDeferral& operator=(const TInterruptDeferral&) = delete;
};

} // namespace

void EndProgram(int status) noexcept {
    // Sequentially consistent with the deferral's count: either this thread sees no rewrite running, or the
    // rewrite's end sees the status, so the program always ends.
    DeferredExit.store(status);
    for (TCleanupSlot& slot : CleanupSlots)
        if (slot.State.load(std::memory_order_acquire) == Armed)
            ::unlink(slot.Path);
    if (InPlaceRewrites.load() == 0)
        ::_exit(status);
    for (;;)
        ::pause();
}

namespace {

// --- The target -----------------------------------------------------------------------------------------------

// Follows a chain of symbolic links from path to the name it ends at, which need not exist (a dangling
// link). A relative link is taken from the link's own folder. Returns false with errno set when a link
// cannot be read or the chain is too long (ELOOP).
bool FollowLinks(const std::string& path, std::string& target, struct stat& st, bool& exists) {
    std::string current = path;
    for (int hop = 0; hop <= 40; ++hop) {
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return false;
            exists = false;
            target = current;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            target = current;
            return true;
        }
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) >= link.size() || n == 0) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string next(link.data(), static_cast<std::size_t>(n));
        current = next.front() == '/' ? next : ParentOf(current) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

// Returns whether a rename over the target may be done in its folder. In a sticky folder only the file's
// or the folder's owner may replace the file; the creation of the temporary file tells the rest.
bool FolderLetsReplace(const std::string& folder, const struct stat& target) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & S_ISVTX) == 0)
        return true;
    const uid_t me = ::geteuid();
    return me == 0 || me == target.st_uid || me == st.st_uid;
}

// Creates a new file next to target (same folder, name starting with "."), exclusively, with mode (the umask
// applies); its path is armed for removal on an interrupt before it exists. Returns its descriptor and sets
// tempPath and slot, or -1 with errno set.
int CreateTempBeside(const std::string& target, mode_t mode, std::string& tempPath, int& slot) {
    const std::string folder = ParentOf(target);
    // Kept short enough that the temporary name fits wherever the target's name fits.
    const std::string name(FileNameOf(target).substr(0, 200));
    // Seeded once a thread: opening the system's source of randomness costs more than a small page's scan.
    thread_local std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "/." + name + "." + RandomSuffix(random) + ".tmp";
        slot = ArmCleanup(tempPath);
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0)
            return fd;
        const int err = errno;
        DisarmCleanup(slot);
        tempPath.clear();
        errno = err;
        if (err != EEXIST)
            return -1;
    }
    return -1;
}

// Copies every extended attribute the user may read and set, the POSIX ACL (system.posix_acl_access)
// among them. Attributes the user may not set (security.*, trusted.*) stay behind.
void CopyAttributes(int from, int to) {
    std::vector<char> names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::flistxattr(from, nullptr, 0);
        if (size <= 0)
            return;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t n = ::flistxattr(from, names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<std::size_t>(n));
            break;
        }
        if (errno != ERANGE)
            return;
        names.clear();
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        ssize_t n = -1;
        for (int attempt = 0; attempt < 4 && n < 0; ++attempt) {
            const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
            if (size < 0)
                break;
            value.resize(static_cast<std::size_t>(size));
            n = ::fgetxattr(from, name, value.data(), value.size());
            if (n < 0 && errno != ERANGE)
                break;
        }
        if (n >= 0) {
            [[maybe_unused]] const int set = ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(n), 0);
        }
    }
}

// Gives the new file the old one's owner where the system allows; a member of the file's group who may not
// give the file away keeps at least its group. Then its mode (after the owner, since a change of owner
// clears the set-ID bits) and its attributes.
void CopyIdentity(int from, int to, const struct stat& st) {
    if (::fchown(to, st.st_uid, st.st_gid) != 0) {
        [[maybe_unused]] const int grouped = ::fchown(to, static_cast<uid_t>(-1), st.st_gid);
    }
    ::fchmod(to, st.st_mode & 07777);
    CopyAttributes(from, to);
}

// Writes the pieces whole with as few calls as the system allows. Returns false with errno set when the
// system takes no more.
bool WriteGathered(int fd, std::span<const std::string_view> pieces) {
    constexpr std::size_t batch = IOV_MAX;
    std::vector<iovec> vectors;
    vectors.reserve(std::min(pieces.size(), batch));
    std::size_t next = 0;
    while (next < pieces.size()) {
        vectors.clear();
        for (; next < pieces.size() && vectors.size() < batch; ++next)
            if (!pieces[next].empty())
                vectors.push_back({const_cast<char*>(pieces[next].data()), pieces[next].size()});
        std::size_t first = 0;
        while (first < vectors.size()) {
            const ssize_t n = ::writev(fd, vectors.data() + first, static_cast<int>(vectors.size() - first));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (n == 0) {
                errno = ENOSPC;
                return false;
            }
            auto taken = static_cast<std::size_t>(n);
            while (first < vectors.size() && taken >= vectors[first].iov_len)
                taken -= vectors[first++].iov_len;
            if (taken > 0) {
                vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + taken;
                vectors[first].iov_len -= taken;
            }
        }
    }
    return true;
}

bool IsDiskFull(int err) {
    return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

class TPosixOutputFile final : public TOutputFile {
public:
    // heldPage: the target is the page the run holds; letGo lets go of it for a rewrite in place.
    TPosixOutputFile(std::string path, bool heldPage, const std::function<void()>& letGo)
        : path_(std::move(path)), heldPage_(heldPage), letGo_(letGo) {}

    ~TPosixOutputFile() override {
        StopPrefill();
        if (tempFd_ >= 0)
            ::close(tempFd_);
        if (!committed_ && !tempPath_.empty())
            ::unlink(tempPath_.c_str());
        DisarmCleanup(cleanupSlot_);
        if (targetFd_ >= 0)
            ::close(targetFd_);
    }

    // Returns false, having changed nothing, where ahead asks for a temporary output and the target must
    // be rewritten in place.
    bool Start(std::uint64_t size, bool ahead = false) {
        InstallInterruptHandlers();
        struct stat st {};
        if (!FollowLinks(path_, target_, st, exists_))
            throw CreateFailure(path_, errno);
        if (exists_)
            OpenTarget(st);
        if (!inPlace_) {
            tempFd_ = CreateTempBeside(target_, exists_ ? 0600 : 0666, tempPath_, cleanupSlot_);
            if (tempFd_ < 0) {
                const int err = errno;
                // The user may write the file but not its folder: the file itself takes the new page.
                if (!exists_ || (err != EACCES && err != EPERM))
                    throw CreateFailure(target_, err);
                inPlace_ = true;
            }
        }
        if (inPlace_) {
            if (ahead)
                return false;
            OpenHeldPageForRewrite();
            ReserveInPlace(size);
            return true;
        }
        if (exists_)
            CopyIdentity(targetFd_, tempFd_, old_);
        // Reserving the whole size first fails a full disk at once, and the file system lays the file out
        // in one piece. Where it cannot reserve, the writes find out.
        if (size > 0 && IsDiskFull(::posix_fallocate(tempFd_, 0, static_cast<off_t>(size))))
            throw EWriteError();
        if (ahead && size >= PrefillFrom && (!exists_ || UsableProcessors() > FlushedPrefillAbove) &&
            !InMemory(tempFd_))
            prefill_ = std::thread([this, size] { Prefill(size); });
        return true;
    }

    void Write(std::span<const std::string_view> pieces) override {
        StopPrefill();
        if (inPlace_) {
            // Held until Commit: the pieces may be views of the very page being rewritten.
            for (std::string_view piece : pieces)
                held_.append(piece);
            return;
        }
        if (!WriteGathered(tempFd_, pieces))
            throw EWriteError();
        for (std::string_view piece : pieces)
            written_ += piece.size();
    }

    void Flush() override {
        StopPrefill();
        // An in-place rewrite holds its page until Commit; nothing is on the disk yet.
        if (inPlace_ || flushed_)
            return;
        flushed_ = true;
        // The reservation may have made the file longer than what was written.
        if (::ftruncate(tempFd_, static_cast<off_t>(written_)) != 0)
            throw EWriteError();
        if (exists_ && ::fsync(tempFd_) != 0)
            throw EWriteError();
        const int fd = tempFd_;
        tempFd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            throw EWriteError();
    }

    void Commit() override {
        if (inPlace_) {
            CommitInPlace();
            return;
        }
        Flush();
        if (::rename(tempPath_.c_str(), target_.c_str()) != 0)
            throw CreateFailure(target_, errno);
        committed_ = true;
        DisarmCleanup(cleanupSlot_);
    }

private:
    // A file's blocks written for the first time cost the kernel about twice what rewriting them costs (on
    // ext4 even when reserved by fallocate: the extents are still unwritten, the page cache empty). Zeros
    // written while the page is scanned make the output's own write a rewrite. The zeros go in from the
    // start so that the output's first Write, which stops them, finds them before it. On tmpfs fallocate
    // has already put zeroed pages in place, and the zeros would only be written twice.
    static constexpr std::uint64_t PrefillFrom = 1 << 20;
    // An output that replaces a file is flushed before its rename. There the zeros pay only where the
    // scan leaves cores to spare: the 256 MiB page replaced in its own place, 8 % faster with them on 15
    // cores, 5 % on 6, the same on 4, and 4-20 % slower on 2.
    static constexpr unsigned FlushedPrefillAbove = 4;

    static bool InMemory(int fd) {
        struct statfs fs {};
        return ::fstatfs(fd, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
    }

    void Prefill(std::uint64_t size) {
        static constexpr std::size_t chunk = 1 << 20;
        const std::vector<char> zeros(chunk);
        for (std::uint64_t at = 0; at < size && !stopPrefill_.load(std::memory_order_relaxed);) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - at));
            const ssize_t done = ::pwrite(tempFd_, zeros.data(), n, static_cast<off_t>(at));
            if (done <= 0) {
                if (done < 0 && errno == EINTR)
                    continue;
                return; // the output's own write meets the failure, if it is one
            }
            at += static_cast<std::uint64_t>(done);
        }
    }

    // Stops the zeros and waits for the last to be in, before a byte of the output is written.
    void StopPrefill() {
        if (!prefill_.joinable())
            return;
        stopPrefill_.store(true, std::memory_order_relaxed);
        prefill_.join();
    }

    // Opens the existing target for writing and takes the write lock on it, refusing what is no regular
    // file, and chooses between a rename and a rewrite in place.
    void OpenTarget(const struct stat& seen) {
        if (S_ISDIR(seen.st_mode))
            throw CreateFailure(target_, EISDIR);
        if (!S_ISREG(seen.st_mode))
            throw SpecialFileFailure(target_, seen.st_mode);
        // The page this run holds is read only: opened for writing, it would break the run's own lease, and
        // the run's read lock keeps other programs from writing it.
        targetFd_ = OpenTargetFor(heldPage_ ? O_RDONLY : O_WRONLY);
        if (::fstat(targetFd_, &old_) != 0)
            throw CreateFailure(target_, errno);
        if (!S_ISREG(old_.st_mode))
            throw SpecialFileFailure(target_, old_.st_mode);
        if (!heldPage_)
            LockTarget();
        // A rename would leave the other names of a file with several links holding the old page.
        inPlace_ = old_.st_nlink > 1 || !FolderLetsReplace(ParentOf(target_), old_);
    }

    // Opens the target with the access given, refusing to follow a link or to hang on a FIFO put in its
    // place since the check.
    int OpenTargetFor(int access) {
        const int fd = ::open(target_.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) {
            // Another program's lease on the file keeps a non-blocking open for writing out.
            if (errno == EWOULDBLOCK)
                throw CreateFailureWith(target_, "Another program has the file open");
            throw CreateFailure(target_, errno);
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return fd;
    }

    // Takes the write lock on the target, which keeps the programs that lock from it.
    void LockTarget() {
        if (!LockWhole(targetFd_, F_WRLCK) && (errno == EAGAIN || errno == EACCES))
            throw CreateFailureWith(target_, "Another program has the file open");
    }

    // The page this run holds is to be rewritten in place: the run lets go of it first, and the page is
    // then opened for writing and locked as any target.
    void OpenHeldPageForRewrite() {
        if (!heldPage_)
            return;
        letGo_();
        const int fd = OpenTargetFor(O_WRONLY);
        ::close(targetFd_);
        targetFd_ = fd;
        struct stat now {};
        if (::fstat(targetFd_, &now) != 0)
            throw CreateFailure(target_, errno);
        if (posix::IdentityOf(now) != posix::IdentityOf(old_))
            throw CreateFailureWith(target_, "Another program put a new file in its place");
        LockTarget();
    }

    // Reserves the new size in the target before a byte of it changes, so that a full disk fails here.
    // Where the file system cannot reserve (no fallocate), Commit writes zeros beyond the old size first.
    void ReserveInPlace(std::uint64_t size) {
        held_.reserve(static_cast<std::size_t>(size));
        if (size == 0)
            return;
        int result;
        do
            result = ::fallocate(targetFd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
        while (result != 0 && errno == EINTR);
        if (result != 0 && IsDiskFull(errno))
            throw EWriteError();
        zeroFill_ = result != 0 && (errno == EOPNOTSUPP || errno == ENOSYS);
    }

    // Writes the held page into the journal, then over the target from its start, cuts it to the new size
    // and flushes it (Journal.h). An interrupt meanwhile ends the program only afterwards.
    void CommitInPlace() {
        TInterruptDeferral deferral;
        const std::string_view content = held_;
        TJournalHeader header{posix::IdentityOf(old_), posix::CanonicalPath(target_),
                              static_cast<std::uint64_t>(old_.st_size), content.size()};
        if (header.TargetPath.empty())
            throw CreateFailure(target_, errno);
        posix::TPosixRewriteFiles files(targetFd_, header.TargetPath, header.OldSize, zeroFill_);
        RewriteInPlace(files, header, content, rewriteHook_);
        committed_ = true;
    }

    std::string path_;   // as the caller named it
    bool heldPage_;               // the target is the page the run holds
    std::function<void()> letGo_; // lets go of it
    std::string target_; // the file replaced: path_, or the name a chain of links at path_ ends at
    std::string tempPath_;
    std::string held_; // the new page, when the target is rewritten in place
    struct stat old_ {};
    std::uint64_t written_ = 0;
    int tempFd_ = -1;
    int targetFd_ = -1; // holds the write lock on the file being replaced
    int cleanupSlot_ = -1;
    bool exists_ = false;
    bool inPlace_ = false;
    bool zeroFill_ = false; // the file system cannot reserve: the rewrite takes the room with zeros
    bool flushed_ = false;
    bool committed_ = false;
    std::thread prefill_; // writes zeros into the temporary file while the page is scanned
    std::atomic<bool> stopPrefill_{false};
};

} // namespace

std::unique_ptr<TOutputFile> TOutputFile::Create(const std::string& path, std::uint64_t size,
                                               const std::function<void()>& letGo) {
    auto output = std::make_unique<TPosixOutputFile>(path, static_cast<bool>(letGo), letGo);
    output->Start(size);
    return output;
}

std::unique_ptr<TOutputFile> TOutputFile::CreateAhead(const std::string& path, std::uint64_t sizeHint,
                                                     bool heldPage) {
    try {
        // The held page is only read here: Start gives up before it would let go of the page (a rewrite in
        // place), so nothing lets go of it.
        auto output = std::make_unique<TPosixOutputFile>(path, heldPage, std::function<void()>{});
        if (output->Start(sizeHint, true))
            return output;
    } catch (const std::exception&) {
        // Create meets the failure again after the scan, where a run reports it.
    }
    return nullptr;
}

} // namespace datesort::platform
