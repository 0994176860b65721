// Stand-ins shared by the engine's tests: byte sources that read in uneven pieces or fail part way, a
// write lock held as another program would hold it, and whether the tests run with root's rights.
#pragma once

#include "datesort/Errors.h"
#include "datesort/PageFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace datesort::test {

// A source of bytes held in memory that does not know its size and hands them out in pieces of the
// given sizes in turn (never more than asked), so that a reader's chunks fill at many places. After
// failAfter bytes it throws the error of failCode instead.
class TPieceSource final : public TByteSource {
public:
    static constexpr std::size_t NoFailure = static_cast<std::size_t>(-1);

    explicit TPieceSource(std::string bytes, std::vector<std::size_t> pieces = {1}, std::size_t failAfter = NoFailure,
                          int failCode = 5)
        : bytes_(std::move(bytes)), pieces_(std::move(pieces)), failAfter_(failAfter), failCode_(failCode) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        if (offset_ >= failAfter_)
            throw EInOutError(failCode_, "I/O error " + std::to_string(failCode_));
        std::size_t n = std::min({size, pieces_[next_++ % pieces_.size()], bytes_.size() - offset_});
        if (failAfter_ != NoFailure)
            n = std::min(n, failAfter_ - offset_);
        std::memcpy(buffer, bytes_.data() + offset_, n);
        offset_ += n;
        return n;
    }

    void Close() override { ++*closed_; }

    // Returns a counter that goes up on each Close (it outlives the source).
    std::shared_ptr<int> ClosedCount() const { return closed_; }

private:
    std::string bytes_;
    std::vector<std::size_t> pieces_;
    std::size_t failAfter_;
    int failCode_;
    std::size_t offset_ = 0;
    std::size_t next_ = 0;
    std::shared_ptr<int> closed_ = std::make_shared<int>(0);
};

#ifdef _WIN32
// Holds a whole file open for writing through a handle of its own, sharing reading and writing, as another
// program that has the file open for writing would. Released when the object goes.
class TForeignWriteLock {
public:
    explicit TForeignWriteLock(const std::string& path) {
        const int length = ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
        handle_ = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    }
    ~TForeignWriteLock() {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }
    TForeignWriteLock(const TForeignWriteLock&) = delete;
    TForeignWriteLock& operator=(const TForeignWriteLock&) = delete;

    // Returns whether the file is held.
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};
#else
// Holds a write lock on a whole file through an open file description of its own, as another program
// that has the file open for writing would. Released when the object goes.
class TForeignWriteLock {
public:
    explicit TForeignWriteLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    ~TForeignWriteLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TForeignWriteLock(const TForeignWriteLock&) = delete;
    TForeignWriteLock& operator=(const TForeignWriteLock&) = delete;

    // Returns whether the lock was taken.
    bool Held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// Returns whether the tests run as root, who may read and write whatever the permissions say.
inline bool RunningAsRoot() {
    return ::geteuid() == 0;
}
#endif

} // namespace datesort::test
