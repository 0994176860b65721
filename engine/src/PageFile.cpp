#include "datesort/PageFile.h"

#include "FileLayer.h"
#include "TextScan.h"
#include "datesort/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace datesort {
namespace {

constexpr char CtrlZ = 26;

class TFileSource final : public TByteSource {
public:
    explicit TFileSource(int fd) : fd_(fd) {}
    ~TFileSource() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::size_t Read(char* buffer, std::size_t size) override {
        const long n = filelayer::ReadSome(fd_, buffer, size);
        if (n < 0)
            throw filelayer::ReadFailure(errno);
        return static_cast<std::size_t>(n);
    }
    std::uint64_t SizeHint() const override { return size_; }
    void SetSizeHint(std::uint64_t size) { size_ = size; }
    void Close() override {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            throw filelayer::ReadFailure(errno);
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

class TStdinSource final : public TByteSource {
public:
    std::size_t Read(char* buffer, std::size_t size) override {
        const long n = filelayer::ReadSome(STDIN_FILENO, buffer, size);
        if (n < 0) {
            // A pipe whose writer has gone counts as the end of the input.
            if (errno == EPIPE)
                return 0;
            throw filelayer::ReadFailure(errno);
        }
        return static_cast<std::size_t>(n);
    }
};

class TMemorySource final : public TByteSource {
public:
    explicit TMemorySource(std::string_view bytes) : bytes_(bytes), size_(bytes.size()) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, bytes_.size());
        std::memcpy(buffer, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return n;
    }
    std::uint64_t SizeHint() const override { return size_; }

private:
    std::string_view bytes_;
    std::uint64_t size_;
};

// Collects the output's bytes, each line followed by CR LF, into large writes.
class TPageWriter {
public:
    explicit TPageWriter(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(Capacity)) {}

    void AddLine(std::string_view line) {
        if (line.size() + 2 > Capacity - used_) {
            Flush();
            if (line.size() + 2 > Capacity) {
                Write(line.data(), line.size());
                Write("\r\n", 2);
                return;
            }
        }
        char* at = buffer_.get() + used_;
        std::memcpy(at, line.data(), line.size());
        at[line.size()] = '\r';
        at[line.size() + 1] = '\n';
        used_ += line.size() + 2;
    }
    void Flush() {
        Write(buffer_.get(), used_);
        used_ = 0;
    }

private:
    static constexpr std::size_t Capacity = std::size_t{1} << 20;

    // Writes in pieces of at most the buffer's size: the system takes very large single writes slower.
    void Write(const char* data, std::size_t size) {
        for (std::size_t done = 0; done < size; done += Capacity)
            if (!filelayer::WriteAll(fd_, data + done, std::min(Capacity, size - done)))
                throw EWriteError();
    }

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

void WriteRuns(int fd, const TLineRuns& runs) {
    TPageWriter writer(fd);
    // Runs start anywhere in the page. Asking early for the lines of the runs ahead, and a little later for
    // their bytes, hides most of the wait for memory.
    constexpr std::size_t linesAhead = 16, bytesAhead = 8;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (k + linesAhead < runs.size())
            __builtin_prefetch(runs[k + linesAhead].data());
        if (k + bytesAhead < runs.size() && !runs[k + bytesAhead].empty()) {
            const char* bytes = runs[k + bytesAhead].front().data();
            __builtin_prefetch(bytes);
            __builtin_prefetch(bytes + 64);
        }
        for (std::string_view line : runs[k])
            writer.AddLine(line);
    }
    writer.Flush();
}

// Removes a half-written temporary file and releases descriptors unless the replacement went through.
struct TReplacement {
    std::string TempPath;
    int TempFd = -1;
    int TargetFd = -1; // holds the write lock on the file being replaced
    bool Committed = false;

    ~TReplacement() {
        if (TempFd >= 0)
            ::close(TempFd);
        if (!Committed && !TempPath.empty())
            ::unlink(TempPath.c_str());
        if (TargetFd >= 0)
            ::close(TargetFd);
    }
};

// Returns room for size bytes. Large chunks ask for huge pages: the sorted page is gathered from all over
// the chunk, and with small pages most of that time goes to address translation.
// The room is released with std::free.
char* AllocateChunk(std::size_t size) {
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    void* bytes = nullptr;
    if (size >= hugePage) {
        const std::size_t rounded = (size + hugePage - 1) / hugePage * hugePage;
        bytes = std::aligned_alloc(hugePage, rounded);
        if (bytes != nullptr)
            ::madvise(bytes, rounded, MADV_HUGEPAGE);
    } else {
        bytes = std::malloc(size);
    }
    if (bytes == nullptr)
        throw std::bad_alloc();
    return static_cast<char*>(bytes);
}

} // namespace

std::unique_ptr<TByteSource> OpenFileSource(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw filelayer::OpenFailure(errno, path);
    auto source = std::make_unique<TFileSource>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw filelayer::ReadFailure(errno);
    if (S_ISDIR(st.st_mode))
        throw EInOutError(5);
    if (!filelayer::LockWhole(fd, F_RDLCK) && (errno == EAGAIN || errno == EACCES))
        throw EInOutError(32);
    // Where the file system keeps no locks, the page is read without one.
    if (S_ISREG(st.st_mode))
        source->SetSizeHint(static_cast<std::uint64_t>(st.st_size));
    return source;
}

std::unique_ptr<TByteSource> OpenStdinSource() {
    return std::make_unique<TStdinSource>();
}

std::unique_ptr<TByteSource> OpenMemorySource(std::string_view bytes) {
    return std::make_unique<TMemorySource>(bytes);
}

void TPageReader::TFree::operator()(char* bytes) const noexcept {
    std::free(bytes);
}

TPageReader::TPageReader(std::size_t blockSize) : blockSize_(std::max<std::size_t>(blockSize, 1)) {}

TPageReader::~TPageReader() = default;

void TPageReader::OpenPage(const std::string& path) {
    if (path.empty())
        throw ENoInputError();
    OpenSource(OpenFileSource(path));
}

void TPageReader::OpenSource(std::unique_ptr<TByteSource> source) {
    source_ = std::move(source);
    // A page read before keeps its chunks, and so its lines; the new page starts a chunk of its own.
    data_ = chunks_.empty() ? nullptr : chunks_.back().Data.get();
    filled_ = pos_ = chunks_.empty() ? 0 : chunks_.back().Capacity;
    bytesRead_ = 0;
    atEnd_ = false;
}

void TPageReader::ClosePage() {
    if (!source_)
        return;
    auto source = std::move(source_);
    source->Close();
}

// Brings more bytes of the page into the current chunk. When the chunk is full, a new one takes over and
// the bytes from keepFrom on are carried into it, so that the line being read stays in one piece; keepFrom
// and scan are then rebased to the new chunk. Returns false at the end of the page.
bool TPageReader::Fill(std::size_t& keepFrom, std::size_t& scan) {
    if (atEnd_ || !source_)
        return false;
    const std::size_t capacity = chunks_.empty() ? 0 : chunks_.back().Capacity;
    if (filled_ == capacity) {
        const std::size_t kept = filled_ - keepFrom;
        std::size_t want;
        const std::uint64_t hint = source_->SizeHint();
        if (hint > bytesRead_) {
            // The rest of a file of known size, and one byte to see its end without another chunk.
            want = static_cast<std::size_t>(hint - bytesRead_) + 1;
        } else {
            want = chunks_.empty() ? 4 * blockSize_ : std::min(2 * capacity, std::size_t{64} << 20);
        }
        // A long line carried from chunk to chunk at least doubles the room each time, so that carrying it
        // costs no more than its length in all (the chunks it leaves behind add up to less than it).
        want = std::max({want, 2 * kept, kept + blockSize_});
        TChunk chunk{std::unique_ptr<char[], TFree>(AllocateChunk(want)), want};
        if (kept > 0)
            std::memcpy(chunk.Data.get(), data_ + keepFrom, kept);
        data_ = chunk.Data.get();
        chunks_.push_back(std::move(chunk));
        filled_ = kept;
        scan -= keepFrom;
        keepFrom = 0;
    }
    const std::size_t room = chunks_.back().Capacity - filled_;
    const std::size_t n = source_->Read(data_ + filled_, std::min(room, blockSize_));
    if (n == 0) {
        atEnd_ = true;
        return false;
    }
    filled_ += n;
    bytesRead_ += n;
    return true;
}

bool TPageReader::PageEnded() {
    while (pos_ == filled_) {
        std::size_t scan = pos_;
        // Fill may move to a new chunk before it learns of the end; the read position moves with it.
        if (!Fill(pos_, scan))
            return true;
    }
    return data_[pos_] == CtrlZ;
}

std::string_view TPageReader::Take(std::size_t from, std::size_t to, std::string* owned) {
    if (owned == nullptr)
        return {data_ + from, to - from};
    owned->append(data_ + from, to - from);
    return *owned;
}

std::string_view TPageReader::NextLine() {
    if (PageEnded())
        return {};
    std::size_t seg = pos_; // start of the bytes of the line not yet taken
    std::size_t scan = pos_;
    std::string* owned = nullptr; // the line's copy once a lone CR was dropped from it
    for (;;) {
        const char* stop = textscan::FindLineByte(data_ + scan, data_ + filled_);
        std::size_t q = stop - data_;

        if (q == filled_) {
            scan = q;
            if (!Fill(seg, scan)) {
                pos_ = filled_;
                return Take(seg, filled_, owned);
            }
            continue;
        }
        if (data_[q] == '\n') {
            pos_ = q + 1;
            return Take(seg, q, owned);
        }
        if (data_[q] == CtrlZ) {
            pos_ = q;
            return Take(seg, q, owned);
        }
        // A CR: whether it ends the line depends on the next byte of the page.
        if (q + 1 == filled_ && !Fill(seg, q)) {
            pos_ = filled_;
            return Take(seg, q, owned); // a CR as the page's last byte is dropped
        }
        if (data_[q + 1] == '\n') {
            pos_ = q + 2;
            return Take(seg, q, owned);
        }
        if (owned == nullptr)
            owned = &owned_.emplace_back();
        owned->append(data_ + seg, q - seg);
        seg = scan = q + 1;
    }
}

void SavePageFile(const std::string& path, std::span<const std::string_view> lines) {
    SavePageFile(path, TLineRuns{lines});
}

void SavePageFile(const std::string& path, const TLineRuns& runs) {
    auto fail = [&path](int err) {
        throw EFCreateError("Cannot create file \"" + filelayer::FullPath(path) + "\". " + filelayer::SystemText(err));
    };

    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link is kept: the file it points to is the one replaced.
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const bool exists = ::stat(target.c_str(), &st) == 0;

    TReplacement replacement;
    if (exists) {
        if (S_ISDIR(st.st_mode))
            fail(EISDIR);
        replacement.TargetFd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (replacement.TargetFd < 0)
            fail(errno);
        if (!filelayer::LockWhole(replacement.TargetFd, F_WRLCK) && (errno == EAGAIN || errno == EACCES))
            fail(errno);
    }
    replacement.TempFd = filelayer::CreateTempBeside(target, exists ? 0600 : 0666, replacement.TempPath);
    if (replacement.TempFd < 0) {
        const int err = errno;
        replacement.TempPath.clear();
        fail(err);
    }
    if (exists) {
        // The replacement keeps the old file's owner (where allowed) and permissions.
        [[maybe_unused]] const int chowned = ::fchown(replacement.TempFd, st.st_uid, st.st_gid);
        ::fchmod(replacement.TempFd, st.st_mode & 07777);
    }

    WriteRuns(replacement.TempFd, runs);
    if (exists && ::fsync(replacement.TempFd) != 0)
        throw EWriteError();
    const int fd = replacement.TempFd;
    replacement.TempFd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        throw EWriteError();
    if (::rename(replacement.TempPath.c_str(), target.c_str()) != 0)
        fail(errno);
    replacement.Committed = true;
}

void WritePageLines(int fd, std::span<const std::string_view> lines) {
    WriteRuns(fd, TLineRuns{lines});
}

void WritePageLines(int fd, const TLineRuns& runs) {
    WriteRuns(fd, runs);
}

void EnsureFolder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return;
    if (::mkdir(path.c_str(), 0777) != 0)
        throw filelayer::OpenFailure(errno, path);
}

} // namespace datesort
