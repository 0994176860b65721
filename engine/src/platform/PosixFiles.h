// Small file helpers that the POSIX platform files share.
#pragma once

#include "Platform.h"

#include <string>
#include <sys/stat.h>

namespace datesort::platform::posix {

// Returns the folder part of path: "." for a bare name, "/" for a name in the root.
std::string ParentOf(const std::string& path);

// Returns whether a folder is at path.
bool IsFolder(const std::string& path);

// Returns the identity of the file st describes: its device and inode.
TFileIdentity IdentityOf(const struct stat& st) noexcept;

// Takes a non-blocking open-file-description lock (F_RDLCK, F_WRLCK, or F_UNLCK to give it back) on the
// whole file. Returns false with errno set when another process holds a conflicting lock or locking fails.
bool LockWhole(int fd, short type);

} // namespace datesort::platform::posix
