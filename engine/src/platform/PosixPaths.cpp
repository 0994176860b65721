// What a path names on POSIX systems: the file's identity (its device and inode), and a folder and a name
// joined.
#include "Platform.h"

#include <cerrno>
#include <sys/stat.h>

namespace datesort::platform {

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
    return TFileIdentity{static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace datesort::platform
