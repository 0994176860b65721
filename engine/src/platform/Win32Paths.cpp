// What a path names on Windows: full paths as the system is handed them, the file's identity (its volume
// and file number), names that Windows keeps for devices, and a folder and a name joined.
#include "Platform.h"
#include "Win32Common.h"

#include <array>
#include <cstring>
#include <cwctype>

namespace datesort::platform {
namespace {

bool IsDriveLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Returns where the last name in path starts: after its last separator, or after a drive's ":".
std::size_t NameStart(std::wstring_view path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator != std::wstring_view::npos)
        return separator + 1;
    return path.size() >= 2 && path[1] == L':' && IsDriveLetter(path[0]) ? 2 : 0;
}

} // namespace

std::wstring FullWideKeepingName(const std::wstring& path) {
    if (path.starts_with(LR"(\\?\)") || path.starts_with(LR"(\\.\)"))
        return path;
    const std::size_t start = NameStart(path);
    const std::wstring_view name = std::wstring_view(path).substr(start);
    if (name.empty() || name == L"." || name == L"..")
        return FullWide(path);
    // The system would make the folder part absolute just as well with the name on it, but would then drop
    // the name's trailing dots and blanks, or turn a name such as "nul.html" into the device.
    std::wstring folder = FullWide(start == 0 ? std::wstring(L".") : path.substr(0, start));
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder.append(name);
}

std::wstring SystemPath(const std::string& path) {
    if (path.empty())
        return {};
    const std::wstring full = FullWideKeepingName(Wide(path));
    if (full.starts_with(LR"(\\?\)") || full.starts_with(LR"(\\.\)"))
        return full;
    if (full.starts_with(LR"(\\)"))
        return LR"(\\?\UNC\)" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\')
        return LR"(\\?\)" + full;
    // Not made absolute: left to the system as it is.
    return full;
}

bool IsDeviceName(std::wstring_view name) {
    // The system takes the part before the first dot, blanks at its end dropped, as the name.
    std::wstring_view stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.remove_suffix(1);
    std::wstring upper(stem);
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(std::towupper(c));
    static constexpr std::array<std::wstring_view, 6> Plain = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const std::wstring_view device : Plain)
        if (upper == device)
            return true;
    // COM1 to COM9 and LPT1 to LPT9, with the superscript digits too; COM0 and LPT0 as well.
    if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT"))) {
        const wchar_t digit = upper[3];
        return (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' || digit == L'\u00b3';
    }
    return false;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // "C:" names drive C's current folder, "C:page.html" a page in it.
    const bool drive = path.size() == 2 && path[1] == ':' && IsDriveLetter(static_cast<wchar_t>(path[0]));
    if (!path.empty() && !IsSeparator(path.back()) && !drive)
        path += PathSeparator;
    path += name;
    return path;
}

std::optional<TFileIdentity> IdentityOf(const std::string& path) {
    // Asking for no access at all opens even a file that another program holds without sharing.
    HANDLE file = ::CreateFileW(SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<TFileIdentity> identity = IdentityOf(file);
    ::CloseHandle(file);
    return identity;
}

std::optional<TFileIdentity> IdentityOf(HANDLE file) {
    std::optional<TFileIdentity> identity;
    // The 128-bit number where the volume gives one (ReFS); the 64-bit one everywhere.
    FILE_ID_INFO id{};
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
        std::uint64_t high = 0, low = 0;
        static_assert(sizeof id.FileId.Identifier == 2 * sizeof low);
        std::memcpy(&low, id.FileId.Identifier, sizeof low);
        std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
        identity = TFileIdentity{id.VolumeSerialNumber, high, low};
    } else if (::GetFileInformationByHandle(file, &information)) {
        identity = TFileIdentity{information.dwVolumeSerialNumber, 0,
                                 (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    }
    return identity;
}

} // namespace datesort::platform
