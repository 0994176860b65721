// A file held for writing as another program would hold it (on Windows also with any access and sharing),
// for tests of how the engine and the program meet a page or a target that someone else has open.
#pragma once

#include "TestSupport.h"

#include <string>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace datesort::test {

#ifdef _WIN32
// A handle on a file as another program would hold it, with the access and sharing given. Closed when the
// object goes.
class THeldFile {
public:
    THeldFile(const std::wstring& path, DWORD access, DWORD share)
        : handle_(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~THeldFile() {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }
    THeldFile(const THeldFile&) = delete;
    THeldFile& operator=(const THeldFile&) = delete;

    // Returns whether the file is held.
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Holds a whole file open for writing through a handle of its own, sharing reading and writing, as another
// program that has the file open for writing would. Released when the object goes.
class TForeignWriteLock : public THeldFile {
public:
    explicit TForeignWriteLock(const std::string& path)
        : THeldFile(Utf16(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE) {}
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
#endif

} // namespace datesort::test
