// Outputs on POSIX systems: the new page goes into a temporary file beside the target, which is flushed and
// renamed over the target only once it is complete, so a failure leaves the previous target as it was.
#include "Platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace datesort::platform {
namespace {

std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool LockWhole(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Creates a new file next to target (same folder, name starting with "."), exclusively, with mode (the umask
// applies). Returns its descriptor and sets tempPath, or -1 with errno set.
int CreateTempBeside(const std::string& target, mode_t mode, std::string& tempPath) {
    const auto slash = target.find_last_of('/');
    const std::string folder = ParentOf(target);
    // Kept short enough that the temporary name fits wherever the target's name fits.
    const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 200);
    std::random_device seed;
    std::mt19937_64 random(seed());
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, 'x');
        for (char& c : suffix)
            c = Letters[random() % (sizeof Letters - 1)];
        tempPath = folder + "/." + name + "." + suffix + ".tmp";
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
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

class TPosixOutputFile final : public TOutputFile {
public:
    explicit TPosixOutputFile(std::string path) : path_(std::move(path)) {}

    ~TPosixOutputFile() override {
        if (tempFd_ >= 0)
            ::close(tempFd_);
        if (!committed_ && !tempPath_.empty())
            ::unlink(tempPath_.c_str());
        if (targetFd_ >= 0)
            ::close(targetFd_);
    }

    void Start(std::uint64_t size) {
        target_ = path_;
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // A link is kept: the file it points to is the one replaced.
            if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
                target_ = resolved;
                std::free(resolved);
            }
        }
        exists_ = ::stat(target_.c_str(), &st) == 0;
        if (exists_) {
            if (S_ISDIR(st.st_mode))
                throw CreateFailure(path_, EISDIR);
            targetFd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (targetFd_ < 0)
                throw CreateFailure(path_, errno);
            if (!LockWhole(targetFd_, F_WRLCK) && (errno == EAGAIN || errno == EACCES))
                throw CreateFailure(path_, errno);
        }
        tempFd_ = CreateTempBeside(target_, exists_ ? 0600 : 0666, tempPath_);
        if (tempFd_ < 0) {
            const int err = errno;
            tempPath_.clear();
            throw CreateFailure(path_, err);
        }
        if (exists_) {
            // The replacement keeps the old file's owner (where allowed) and permissions.
            [[maybe_unused]] const int chowned = ::fchown(tempFd_, st.st_uid, st.st_gid);
            ::fchmod(tempFd_, st.st_mode & 07777);
        }
        // Reserving the whole size first fails a full disk at once, and the file system lays the file out
        // in one piece. Where it cannot reserve, the writes find out.
        if (size > 0) {
            const int reserved = ::posix_fallocate(tempFd_, 0, static_cast<off_t>(size));
            if (reserved == ENOSPC || reserved == EFBIG || reserved == EDQUOT)
                throw EWriteError();
        }
    }

    void Write(std::span<const std::string_view> pieces) override {
        if (!WriteGathered(tempFd_, pieces))
            throw EWriteError();
    }

    void Commit() override {
        if (exists_ && ::fsync(tempFd_) != 0)
            throw EWriteError();
        const int fd = tempFd_;
        tempFd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            throw EWriteError();
        if (::rename(tempPath_.c_str(), target_.c_str()) != 0)
            throw CreateFailure(path_, errno);
        committed_ = true;
    }

private:
    std::string path_;   // as the caller named it
    std::string target_; // the file replaced: path_, or the file a link at path_ points to
    std::string tempPath_;
    int tempFd_ = -1;
    int targetFd_ = -1; // holds the write lock on the file being replaced
    bool exists_ = false;
    bool committed_ = false;
};

} // namespace

std::unique_ptr<TOutputFile> TOutputFile::Create(const std::string& path, std::uint64_t size) {
    auto output = std::make_unique<TPosixOutputFile>(path);
    output->Start(size);
    return output;
}

} // namespace datesort::platform
