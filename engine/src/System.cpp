// The front ends' door to the system: each call handed to the platform layer.
#include "datesort/System.h"

#include "platform/Platform.h"
#ifdef _WIN32
#include "platform/Win32Common.h"
#endif

#include <span>

namespace datesort {

bool ReserveStandardStreams() noexcept {
    return platform::ReserveStandardStreams();
}

bool WriteStandard(TStandardStream stream, std::string_view bytes) {
    // The platform call takes a span of pieces, so the one view goes as a span of length 1 over
    // the parameter itself, which lives until the call returns.
    return platform::WriteStandard(stream, std::span(&bytes, 1));
}

void IgnoreBrokenPipes() noexcept {
    platform::IgnoreBrokenPipes();
}

bool IsTerminal(TStandardStream stream) noexcept {
    return platform::IsTerminal(stream);
}

void EndProgram(int status) noexcept {
    platform::EndProgram(status);
}

void EnsureFolder(const std::string& path) {
    platform::MakeFolder(path);
}

TPathKind PathKind(const std::string& path) {
    return platform::PathKind(path);
}

std::optional<TFileIdentity> FileIdentity(const std::string& path) {
    return platform::IdentityOf(path);
}

std::vector<std::string> ExpandWildcards(const std::string& argument) {
#ifdef _WIN32
    return platform::ExpandWildcards(argument);
#else
    // Outside Windows a pattern such as *.htm comes back as it stands, as the list's one element,
    // since a Unix shell has usually expanded it before the program starts.
    return {argument};
#endif
}

std::string FullPath(const std::string& path) {
    return platform::FullPath(path);
}

bool FolderWritable(const std::string& folder) {
    return platform::FolderWritable(folder);
}

bool IsPathSeparator(char c) noexcept {
    return platform::IsSeparator(c);
}

char PathSeparator() noexcept {
    return platform::PathSeparator;
}

std::uint64_t PhysicalMemory() noexcept {
    return platform::PhysicalMemory();
}

std::uint64_t DefaultReadLimit() noexcept {
    const std::uint64_t memory = platform::PhysicalMemory();
    // A reported size of 0 gives a fixed 4 GiB rather than a limit of 0; otherwise 16 GiB gives 4
    // GiB. The shifted 1 must be 64 bits wide, as shifting a 32-bit one by 32 is undefined.
    return memory == 0 ? std::uint64_t{1} << 32 : memory / 4;
}

#ifdef _WIN32
// Defined only in Windows builds, like Utf8 below, so a caller needs the same guard.
std::wstring Utf16(std::string_view utf8) {
    return platform::Utf16(utf8);
}

std::string Utf8(std::wstring_view utf16) {
    return platform::Utf8(utf16);
}
#endif

} // namespace datesort
