// The platform layer on POSIX systems (Linux): pages opened with an open-file-description read lock and
// mapped, standard input read to its end, folders, the standard streams, the locale and the system's texts.
// Outputs are in PosixOutput.cpp.
#include "DateSeparator.h"
#include "Platform.h"
#include "PosixFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
#include <malloc.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace datesort::platform {
namespace {

using posix::IsFolder;
using posix::LockWhole;
using posix::ParentOf;

// Pages below this size are copied into the heap rather than mapped: a mapping and its removal each stop
// every thread of the process for a moment, which costs more than the copy when small pages are converted
// side by side; the heap's room is reused page after page.
constexpr std::size_t SmallMapping = std::size_t{1} << 20;

// --- The guard against mapped pages cut short -----------------------------------------------------------
//
// Reading a mapped page beyond the end of a file that another program has truncated raises SIGBUS. The
// handler below looks up whether the faulting address lies in a guarded mapping; if so it maps zero pages
// over the missing part (so the faulting read goes on and reads zeros) and marks the mapping cut, and the
// engine then fails the run with a clear message. Any other SIGBUS gets the previous action.

struct TGuardSlot {
    std::atomic<const char*> Begin{nullptr};
    std::atomic<std::size_t> Size{0};
    std::atomic<bool> Cut{false};
};

constexpr int GuardSlots = 16;
TGuardSlot Guards[GuardSlots];
std::mutex GuardMutex;              // serialises taking and giving back slots, never held in the handler
std::condition_variable GuardFreed; // a slot was given back
struct sigaction PreviousBusAction {};
bool HandlerInstalled = false;

void OnBusError(int signal, siginfo_t* info, void* context) {
    const char* address = static_cast<const char*>(info->si_addr);
    for (TGuardSlot& slot : Guards) {
        const char* begin = slot.Begin.load(std::memory_order_acquire);
        const std::size_t size = slot.Size.load(std::memory_order_acquire);
        if (begin == nullptr || address < begin || address >= begin + size)
            continue;
        const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        auto* page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(pageSize - 1));
        // One page at a time: the pages before may still be good, and each missing one faults in turn.
        if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            break;
        slot.Cut.store(true, std::memory_order_release);
        return;
    }
    // Not ours: as if the handler were not there.
    if (PreviousBusAction.sa_flags & SA_SIGINFO) {
        PreviousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (PreviousBusAction.sa_handler != SIG_DFL && PreviousBusAction.sa_handler != SIG_IGN) {
        PreviousBusAction.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

void InstallBusHandler() {
    if (HandlerInstalled)
        return;
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &PreviousBusAction);
    HandlerInstalled = true;
}

// --- The lease: a writer seen at once ---------------------------------------------------------------------
//
// Where the system grants it (the page's owner, or root, on a local file system), an open page holds a read
// lease: when another program opens it for writing or truncates it, the system signals this process first.
// The handler marks the page changed and gives the lease up at once, so that the other program is not kept
// waiting; the run then fails before its output takes the target's place. Leases are taken only while the
// program itself has no use for SIGIO, so every SIGIO is ours.

struct TLeaseSlot {
    std::atomic<int> Fd{-1};
    std::atomic<bool> Broken{false};
};

constexpr int LeaseSlots = 16;
TLeaseSlot Leases[LeaseSlots];
std::once_flag LeaseHandlerOnce;
bool LeaseHandlerInstalled = false;

void OnLeaseBreak(int, siginfo_t* info, void*) {
    const int savedErrno = errno;
    for (TLeaseSlot& slot : Leases) {
        if (info->si_fd >= 0 && slot.Fd.load(std::memory_order_acquire) == info->si_fd) {
            slot.Broken.store(true, std::memory_order_release);
            ::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
        }
    }
    errno = savedErrno;
}

bool InstallLeaseHandler() {
    std::call_once(LeaseHandlerOnce, [] {
        struct sigaction previous {};
        if (::sigaction(SIGIO, nullptr, &previous) != 0 || (previous.sa_flags & SA_SIGINFO) != 0 ||
            (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN))
            return;
        struct sigaction action {};
        action.sa_sigaction = OnLeaseBreak;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        LeaseHandlerInstalled = ::sigaction(SIGIO, &action, nullptr) == 0;
    });
    return LeaseHandlerInstalled;
}

// Takes a read lease on fd; returns its slot, or -1 where none was granted.
int TakeLease(int fd) {
    if (!InstallLeaseHandler())
        return -1;
    for (int k = 0; k < LeaseSlots; ++k) {
        int expected = -1;
        if (!Leases[k].Fd.compare_exchange_strong(expected, fd))
            continue;
        Leases[k].Broken.store(false);
        // The lease's signal carries the descriptor, so the handler knows which page it concerns.
        if (::fcntl(fd, F_SETSIG, SIGIO) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
            return k;
        Leases[k].Fd.store(-1, std::memory_order_release);
        return -1;
    }
    return -1;
}

// Gives the lease of slot up; returns whether it was broken meanwhile.
bool GiveUpLease(int& slot, int fd) noexcept {
    if (slot < 0)
        return false;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    const bool broken = Leases[slot].Broken.load(std::memory_order_acquire);
    Leases[slot].Fd.store(-1, std::memory_order_release);
    slot = -1;
    return broken;
}

// --- Page bytes --------------------------------------------------------------------------------------------

class TMappedBytes final : public TPageBytes {
public:
    TMappedBytes(void* data, std::size_t size) : data_(data), size_(size) {}
    ~TMappedBytes() override {
        if (data_ != nullptr)
            ::munmap(data_, size_);
    }
    std::string_view Bytes() const noexcept override { return {static_cast<const char*>(data_), size_}; }
    bool Mapped() const noexcept override { return data_ != nullptr; }

private:
    void* data_;
    std::size_t size_;
};

// A small page's bytes, copied (TPosixInputFile::Map).
class TCopiedBytes final : public TPageBytes {
public:
    explicit TCopiedBytes(std::size_t size) : data_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}
    std::string_view Bytes() const noexcept override { return {data_.get(), size_}; }
    bool Mapped() const noexcept override { return false; }
    char* Data() noexcept { return data_.get(); }
    void Shorten(std::size_t size) noexcept { size_ = size; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_;
};

long ReadSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

class TPosixInputFile final : public TInputFile {
public:
    TPosixInputFile(int fd, bool ownsFd, const struct stat& st, std::string path = {})
        : fd_(fd), ownsFd_(ownsFd), st_(st), path_(std::move(path)) {}
    ~TPosixInputFile() override {
        if (ownsFd_ && fd_ >= 0) {
            GiveUpLease(leaseSlot_, fd_);
            ::close(fd_);
        }
    }
    // Holds the page against writers: the lock for programs that lock, the lease to see the others.
    bool Hold() {
        if (!LockWhole(fd_, F_RDLCK) && (errno == EAGAIN || errno == EACCES))
            return false;
        leaseSlot_ = TakeLease(fd_);
        return true;
    }
    bool IsRegular() const noexcept override { return S_ISREG(st_.st_mode); }
    std::uint64_t Size() const noexcept override { return IsRegular() ? static_cast<std::uint64_t>(st_.st_size) : 0; }
    std::unique_ptr<TPageBytes> Map() override {
        // The page as it is now: it may have grown since it was opened.
        if (::fstat(fd_, &st_) != 0)
            throw ReadFailure(errno);
        const auto size = static_cast<std::size_t>(Size());
        if (size == 0)
            return std::make_unique<TMappedBytes>(nullptr, 0);
        if (size < SmallMapping)
            return Copy(size);
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (data == MAP_FAILED) {
            if (errno == ENOMEM)
                throw std::bad_alloc();
            throw ReadFailure(errno);
        }
        // The page is read front to back by the scan, and its sections gathered from anywhere afterwards.
        ::madvise(data, size, MADV_WILLNEED);
        return std::make_unique<TMappedBytes>(data, size);
    }
    // Returns the first size bytes of the file, copied; fewer where it was cut short meanwhile (which
    // ChangedSinceOpened then tells).
    std::unique_ptr<TPageBytes> Copy(std::size_t size) const {
        auto copy = std::make_unique<TCopiedBytes>(size);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd_, copy->Data() + got, size - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw ReadFailure(errno);
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        copy->Shorten(got);
        return copy;
    }
    std::unique_ptr<TPageBytes> MapAgain() override {
        const auto size = static_cast<std::size_t>(Size());
        if (size == 0)
            return std::make_unique<TMappedBytes>(nullptr, 0);
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
        if (data == MAP_FAILED) {
            if (errno == ENOMEM)
                throw std::bad_alloc();
            throw ReadFailure(errno);
        }
        return std::make_unique<TMappedBytes>(data, size);
    }
    bool Held() const noexcept override { return leaseSlot_ >= 0; }
    std::size_t Read(char* buffer, std::size_t size) override {
        const long n = ReadSome(fd_, buffer, size);
        if (n < 0) {
            // A pipe whose writer has gone counts as the end of the input.
            if (errno == EPIPE)
                return 0;
            throw ReadFailure(errno);
        }
        return static_cast<std::size_t>(n);
    }
    bool ChangedSinceOpened() const noexcept override {
        if (!IsRegular() || fd_ < 0)
            return false;
        if (leaseBroken_ || (leaseSlot_ >= 0 && Leases[leaseSlot_].Broken.load(std::memory_order_acquire)))
            return true;
        struct stat now {};
        if (::fstat(fd_, &now) != 0)
            return true;
        if (now.st_size != st_.st_size)
            return true;
        if (!ownTimes_ && (now.st_mtim.tv_sec != st_.st_mtim.tv_sec || now.st_mtim.tv_nsec != st_.st_mtim.tv_nsec ||
                           now.st_ctim.tv_sec != st_.st_ctim.tv_sec || now.st_ctim.tv_nsec != st_.st_ctim.tv_nsec))
            return true;
        // A program that saves by renaming a new file into the page's place leaves this one unchanged.
        const auto there = IdentityOf(path_);
        return !there || *there != posix::IdentityOf(now);
    }
    bool IsFileAt(const std::string& path) const noexcept override {
        struct stat mine {};
        const auto there = IdentityOf(path);
        return fd_ >= 0 && there && ::fstat(fd_, &mine) == 0 && *there == posix::IdentityOf(mine);
    }
    bool IsStandardOutput() const noexcept override {
        struct stat out {
        }, mine{};
        return fd_ >= 0 && ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && ::fstat(fd_, &mine) == 0 &&
               posix::IdentityOf(out) == posix::IdentityOf(mine);
    }
    void ReleaseLock() noexcept override {
        if (!ownsFd_ || fd_ < 0)
            return;
        leaseBroken_ = GiveUpLease(leaseSlot_, fd_) || leaseBroken_;
        LockWhole(fd_, F_UNLCK);
        ownTimes_ = true;
    }

private:
    int fd_;
    bool ownsFd_;
    struct stat st_;
    std::string path_;         // the page's path, which should go on naming this file
    int leaseSlot_ = -1;       // the lease's slot while one is held
    bool leaseBroken_ = false; // a writer came while a lease was held
    bool ownTimes_ = false;    // the lock is given up, and the times are this process's to change
};

// Takes the run lock of a page that a run replaces: an exclusive flock(2), which is apart from the
// open-file-description locks that other programs see as the page's sharing. Returns false when another
// run holds it; true when taken, or where the file system keeps no such locks.
bool TakeRunLock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        return errno != EWOULDBLOCK;
    }
}

} // namespace

EInOutError OpenFailure(TSystemCode code, const std::string& path) {
    switch (code) {
    case ENOENT:
        return EInOutError(IsFolder(ParentOf(path)) ? 2 : 3);
    case ENOTDIR:
    case ENAMETOOLONG:
        return EInOutError(3);
    case EMFILE:
    case ENFILE:
        return EInOutError(4);
    case EACCES:
    case EPERM:
    case EISDIR:
        return EInOutError(5);
    default:
        return ReadFailure(code);
    }
}

EInOutError ReadFailure(TSystemCode code) {
    if (code == EISDIR)
        return EInOutError(5);
    // The number may equal a table code (EIO is 5) without meaning that failure.
    return EInOutError(code, "I/O error " + std::to_string(code));
}

std::string SystemText(TSystemCode code) {
    return TrimmedSystemText(std::strerror(code));
}

std::string FullPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec)
        return path;
    return full.lexically_normal().string();
}

std::unique_ptr<TInputFile> TInputFile::Open(const std::string& path, bool exclusive) {
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            throw OpenFailure(errno, path);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            throw ReadFailure(err);
        }
        auto file = std::make_unique<TPosixInputFile>(fd, true, st, path);
        if (S_ISDIR(st.st_mode))
            throw EInOutError(5);
        // The run lock before the read lock and the lease: a run that waits for another holds nothing that
        // would keep that one from rewriting the page in place. A run that held it may have put its output
        // in the page's place meanwhile: that new file is the page then.
        if (exclusive && S_ISREG(st.st_mode)) {
            if (!TakeRunLock(fd) || (!file->IsFileAt(path) && attempt >= 100))
                throw EPageBusyError(FullPath(path));
            if (!file->IsFileAt(path))
                continue;
        }
        // Others may read the page but not write it while it is open. Where the file system keeps no
        // locks, the page is read without one.
        if (!file->Hold())
            throw EInOutError(32, "Another program holds the page locked");
        return file;
    }
}

std::unique_ptr<TInputFile> TInputFile::StandardInput() {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0)
        throw ReadFailure(errno);
    // Standard input is read as a stream even when it is a file: it may stand anywhere in that file.
    st.st_mode = (st.st_mode & ~S_IFMT) | S_IFIFO;
    return std::make_unique<TPosixInputFile>(STDIN_FILENO, false, st);
}

TGrowingBuffer::TGrowingBuffer() = default;

TGrowingBuffer::~TGrowingBuffer() {
    if (data_ != nullptr)
        ::munmap(data_, capacity_);
}

void TGrowingBuffer::Reserve(std::size_t size) {
    if (size <= capacity_)
        return;
    const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t rounded = (size + pageSize - 1) / pageSize * pageSize;
    void* data = data_ == nullptr
                     ? ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                     // The kernel moves the pages themselves: nothing is copied, and nothing is held twice.
                     : ::mremap(data_, capacity_, rounded, MREMAP_MAYMOVE);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Large pages where the system offers them: bringing in a fresh small page costs more than filling it.
    ::madvise(data, rounded, MADV_HUGEPAGE);
#endif
    data_ = static_cast<char*>(data);
    capacity_ = rounded;
}

TMappedReadGuard::TMappedReadGuard(std::string_view bytes, bool mapped) {
    if (!mapped || bytes.empty())
        return;
    std::unique_lock lock(GuardMutex);
    InstallBusHandler();
    // More pages read at once than the guard has slots for: this one waits for a slot rather than go
    // unguarded.
    for (;; GuardFreed.wait(lock)) {
        for (int k = 0; k < GuardSlots; ++k) {
            TGuardSlot& slot = Guards[k];
            if (slot.Begin.load() != nullptr)
                continue;
            slot.Cut.store(false);
            slot.Size.store(bytes.size());
            slot.Begin.store(bytes.data(), std::memory_order_release);
            slot_ = k;
            return;
        }
    }
}

TMappedReadGuard::~TMappedReadGuard() {
    if (slot_ < 0)
        return;
    {
        std::lock_guard lock(GuardMutex);
        Guards[slot_].Begin.store(nullptr, std::memory_order_release);
        Guards[slot_].Size.store(0);
    }
    GuardFreed.notify_one();
}

bool TMappedReadGuard::PageWasCut() const noexcept {
    return slot_ >= 0 && Guards[slot_].Cut.load(std::memory_order_acquire);
}

void PrepareMapped(std::string_view bytes) noexcept {
#ifdef MADV_POPULATE_READ
    if (bytes.size() < SmallMapping)
        return; // a small page is copied, not mapped
    const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data()) & ~(pageSize - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.size());
    // Fails on kernels without it, and for a mapping cut short: the reads then fault as usual.
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
#else
    (void)bytes;
#endif
}

void ReturnMemory(void* data, std::size_t size) noexcept {
    const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + pageSize - 1) & ~(pageSize - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(pageSize - 1);
    // The pages of private anonymous memory are dropped, as the allocator's own trim does with free room;
    // the allocator's bookkeeping lies outside them, before data.
    if (begin < end)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

bool WriteStandard(TStandardStream stream, std::span<const std::string_view> pieces) {
    const int fd = stream == TStandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            const ssize_t n = ::write(fd, piece.data(), std::min<std::size_t>(piece.size(), std::size_t{1} << 20));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (n == 0)
                return false;
            piece.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    return true;
}

bool StandardReaderGone(TStandardStream stream) noexcept {
    // A pipe without a reader reports an error condition to poll; a socket whose peer has gone, a hang-up.
    pollfd entry{stream == TStandardStream::Output ? STDOUT_FILENO : STDERR_FILENO, POLLOUT, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLERR | POLLHUP)) != 0;
}

void IgnoreBrokenPipes() noexcept {
    ::signal(SIGPIPE, SIG_IGN);
}

bool IsTerminal(TStandardStream stream) noexcept {
    return ::isatty(stream == TStandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

TPathKind PathKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? TPathKind::Folder : TPathKind::Other;
    return errno == ENOENT || errno == ENOTDIR ? TPathKind::Missing : TPathKind::Unknown;
}

void MakeFolder(const std::string& path) {
    if (IsFolder(path))
        return;
    if (::mkdir(path.c_str(), 0777) == 0)
        return;
    const int err = errno;
    // Another run may have made it at the same moment.
    if (err == EEXIST && IsFolder(path))
        return;
    throw OpenFailure(err, path);
}

char LocaleDateSeparator() {
    locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return '/';
    char separator = '/';
    const char* format = ::nl_langinfo_l(D_FMT, locale);
    for (const char* c = format; c != nullptr && *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte == '%') {
            // A conversion such as %d, %Ey or %Od.
            if (c[1] == 'E' || c[1] == 'O')
                ++c;
            if (c[1] != '\0')
                ++c;
            continue;
        }
        if (byte >= 128)
            break;
        if (IsAsciiPunctuation(byte)) {
            separator = static_cast<char>(byte);
            break;
        }
    }
    ::freelocale(locale);
    return separator;
}

void PrepareThreads() noexcept {
#if defined(__GLIBC__)
    // The workers allocate little and seldom: one shared arena is plenty. Room of up to 32 MiB comes from
    // the heap and stays there when freed, so that the next list of a run reuses pages already brought in
    // (bringing in a fresh page costs microseconds, most of all in a virtual machine); larger room still
    // goes back at once.
    static const int prepared =
        ::mallopt(M_ARENA_MAX, 1) + ::mallopt(M_MMAP_THRESHOLD, 32 << 20) + ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    (void)prepared;
#endif
}

unsigned UsableProcessors() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::uint64_t PhysicalMemory() noexcept {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

} // namespace datesort::platform

namespace datesort::platform {

bool ReserveStandardStreams() noexcept {
    // Opened read-only, writes to the stream fail just as they would on a closed one.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDONLY) < 0)
            return false;
    return true;
}

bool FolderWritable(const std::string& folder) {
    // access() asks the system itself, so lists of rights, read-only mounts and root are judged correctly.
    return platform::posix::IsFolder(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace datesort::platform

namespace datesort::platform::posix {

std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool LockWhole(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace datesort::platform::posix
