// Paths on POSIX systems and in the browser: "/" separates folders, a folder and a name joined, and (POSIX)
// what a path names, the file's identity (its device and inode).
#include "Platform.h"
#include "PosixFiles.h"

#include <cerrno>
#include <sys/stat.h>

namespace datesort::platform {

const char PathSeparator = '/';

bool IsSeparator(char c) noexcept {
    return c == '/';
}

std::string_view FileNameOf(std::string_view path) noexcept {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !IsSeparator(path.back()))
        path += PathSeparator;
    path += name;
    return path;
}

std::optional<TFileIdentity> IdentityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return posix::IdentityOf(st);
}

TFileIdentity posix::IdentityOf(const struct stat& st) noexcept {
    return {static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace datesort::platform
