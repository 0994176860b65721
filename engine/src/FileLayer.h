// The engine's one door to the operating system's file calls, and the mapping of their failures to the
// codes and texts the user is shown.
#pragma once

#include "datesort/Errors.h"

#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace datesort::filelayer {

// Returns the error for a failed open of path (or creation of a folder at path): code 2, 3, 4 or 5 with
// its table message where the failure is one of those, else errno with "I/O error N".
EInOutError OpenFailure(int err, const std::string& path);

// Returns the error for a failed read: errno with "I/O error N" (a folder read gives 5).
EInOutError ReadFailure(int err);

// Returns the system's text for errno err, without trailing blanks, control characters and full stops.
std::string SystemText(int err);

// Returns path made absolute and lexically normal.
std::string FullPath(const std::string& path);

// Reads up to size bytes from fd, retrying on EINTR. Returns -1 with errno set on failure.
long ReadSome(int fd, char* buffer, std::size_t size);

// Writes all size bytes to fd, retrying on EINTR and short writes. Returns false with errno set when the
// system takes no more.
bool WriteAll(int fd, const char* data, std::size_t size);

// Takes a non-blocking open-file-description lock (F_RDLCK or F_WRLCK) on the whole file.
// Returns false with errno set when another process holds a conflicting lock or locking fails.
bool LockWhole(int fd, short type);

// Creates a new file next to target (same folder, name starting with "."), exclusively, with mode
// (the umask applies). Returns its descriptor and sets tempPath, or -1 with errno set.
int CreateTempBeside(const std::string& target, mode_t mode, std::string& tempPath);

} // namespace datesort::filelayer
