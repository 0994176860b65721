// What the front ends ask of the operating system, answered by the engine's platform layer, so that neither
// the command line nor the window calls the system itself for these.
#pragma once

#include <string>

namespace datesort {

// Puts a null device on each of the standard streams that is closed, so that no file the program opens
// takes a standard stream's place (and a page meant for standard output never lands in it). Returns false
// when that cannot be done.
bool ReserveStandardStreams() noexcept;

// Returns whether the user may create files in folder (the system judges: rights, lists of rights,
// read-only mounts).
bool FolderWritable(const std::string& folder);

} // namespace datesort
