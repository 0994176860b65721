// The types that the door to the system (System.h) and the engine's platform layer beneath it share, in a
// header of their own that includes nothing of the engine.
#pragma once

#include <cstdint>

namespace datesort {

// The process's standard output or standard error, taking bytes unchanged.
enum class TStandardStream { Output, Error };

// What a path names, as far as the system tells.
enum class TPathKind {
    Folder,
    Missing, // nothing there, or a part of the path is missing
    Other,   // a file or anything else that is no folder
    Unknown, // the system does not say (no right to look, say)
};

// Which file a path names, as the system tells files apart (the volume and the file's number there: the
// device and inode on POSIX, the file ID on Windows): two paths name one file exactly when their identities
// are equal, whatever their letters (in a folder that ignores letter case) or the links on the way.
struct TFileIdentity {
    std::uint64_t Volume = 0;
    std::uint64_t High = 0; // the file's number on its volume, in two halves (128 bits on Windows)
    std::uint64_t Low = 0;
    bool operator==(const TFileIdentity&) const = default;
};

} // namespace datesort
