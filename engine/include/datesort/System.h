// The one door through which the front ends reach the operating system: the standard streams, folders, path
// rules, the machine's memory and (on Windows) the conversion between UTF-8 and UTF-16. Everything here is
// answered by the engine's platform layer. Front ends include only the engine's public headers
// (include/datesort/); the platform layer's own header and the rest of engine/src are the engine's alone,
// which the house check of the tests (tests/house) keeps true.
#pragma once

#include "datesort/SystemTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace datesort {

// --- The standard streams ---------------------------------------------------------------------------------

// Puts a null device on each of the standard streams that is closed, so that no file the program opens
// takes a standard stream's place (and a page meant for standard output never lands in it). On Windows the
// C runtime's standard descriptors are also made binary, so that nothing the runtime writes is translated.
// Returns false when that cannot be done.
bool ReserveStandardStreams() noexcept;

// Writes all of bytes to a standard stream. Returns false when the stream takes fewer of them (a closed
// stream, a full disk, a reader that has gone).
bool WriteStandard(TStandardStream stream, std::string_view bytes);

// Lets a write to a pipe whose reader has gone fail instead of ending the process (POSIX's SIGPIPE).
void IgnoreBrokenPipes() noexcept;

// Returns whether a standard stream is a terminal (a console on Windows), where a person reads it.
bool IsTerminal(TStandardStream stream) noexcept;

// Ends the program at once with status, as an interrupt (Ctrl-C) does, from any thread: the temporary files
// of outputs under way are removed, and an output being rewritten in place is finished first, so no target
// is left half-written. Nothing else is cleaned up.
[[noreturn]] void EndProgram(int status) noexcept;

// --- Folders and paths ------------------------------------------------------------------------------------

// Makes a folder (one level) unless a folder is already there, also when another process makes it at the
// same moment. Throws EInOutError with the system's code mapped as for opening a page (a plain file in the
// way gives the system's code for a name that exists).
void EnsureFolder(const std::string& path);

// Returns what path names (following symbolic links).
TPathKind PathKind(const std::string& path);

// Returns the identity of the existing file at path (following symbolic links); nothing when there is no
// file there or the system does not tell.
std::optional<TFileIdentity> FileIdentity(const std::string& path);

// Returns whether the user may create files in folder (the system judges: rights, lists of rights,
// read-only mounts).
bool FolderWritable(const std::string& folder);

// Returns the FILEs that a command-line argument names. On Windows, where no shell expands wildcards, a "*"
// (any run of characters) or "?" (any one character) in the argument's last name stands for the names in
// that folder that fit it, letter case ignored; the folder part is kept as typed, folders and "." and ".."
// are left out, and the names come sorted, letter case ignored. A pattern that matches no file throws the
// EInOutError of a missing page. Any other argument, and every argument elsewhere (the shell has expanded
// them), is the one FILE.
std::vector<std::string> ExpandWildcards(const std::string& argument);

// Returns path made absolute (from the current folder) and lexically normal; path itself when that cannot
// be done.
std::string FullPath(const std::string& path);

// Returns whether c separates folders in a path ("/"; on Windows "\" and "/").
bool IsPathSeparator(char c) noexcept;

// Returns the separator put between a folder and a name.
char PathSeparator() noexcept;

// --- The machine -------------------------------------------------------------------------------------------

// Returns the machine's physical memory in bytes (0 when unknown).
std::uint64_t PhysicalMemory() noexcept;

// Returns the most bytes a conversion reads from a page that is not a regular file when it is given no
// limit: a quarter of the machine's memory, or 4 GiB where that is not known.
std::uint64_t DefaultReadLimit() noexcept;

#ifdef _WIN32
// --- Windows' texts ------------------------------------------------------------------------------------------

// Returns UTF-8 text as UTF-16; bytes that are no UTF-8 become U+FFFD.
std::wstring Utf16(std::string_view utf8);

// Returns UTF-16 text as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view utf16);
#endif

} // namespace datesort
