/*
 * Wraps the POSIX calls for reading, writing, locking and creating files, and turns errno values
 * into the engine's errors and texts. The calls report failure by return value and leave the
 * reason in errno, so a caller must take errno before making another system call. OpenFailure and
 * ReadFailure then build an error from that number without throwing it, and SystemText gives the
 * system's wording. Nothing here keeps state or closes a descriptor; that is left to the caller.
 */
#include "FileLayer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace datesort::filelayer {
namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Works on the text alone: "page.htm" gives ".", "/page.htm" gives "/", and "/a/page.htm" gives
// "/a".
std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

EInOutError OpenFailure(int err, const std::string& path) {
    switch (err) {
    case ENOENT:
        // ENOENT does not say which part of the path is missing, so the parent is looked up: if it
        // is a folder only the file is missing (2), otherwise the path itself is wrong (3).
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
        return ReadFailure(err);
    }
}

EInOutError ReadFailure(int err) {
    if (err == EISDIR)
        return EInOutError(5);
    // The number may equal a table code (EIO is 5) without meaning that failure.
    return EInOutError(err, "I/O error " + std::to_string(err));
}

std::string SystemText(int err) {
    std::string text = std::strerror(err);
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        // Stops at the first byte from the end that is worth keeping; bytes from 128 up count as
        // text.
        if (c != ' ' && c != '.' && c >= 32 && c != 127)
            break;
        text.pop_back();
    }
    return text;
}

std::string FullPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    // When the path cannot be made absolute, it is returned as given rather than failing.
    if (ec)
        return path;
    return full.lexically_normal().string();
}

long ReadSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write that takes nothing sets no errno, so one is supplied; looping on instead might
        // never end.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool LockWhole(int fd, short type) {
    // Zeroing the structure matters: open-file-description locks require l_pid to be 0.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // Length 0 reaches to the end of the file, however far it grows later.
    lock.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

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
        // O_EXCL makes the call fail if the name exists, so no existing file is opened. Only that
        // failure (EEXIST) tries another suffix; any other ends the loop at once.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    // All 100 names were taken; errno is still EEXIST from the last attempt.
    return -1;
}

} // namespace datesort::filelayer
