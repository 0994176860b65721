// What a path names on Windows: full paths as the system is handed them, the file's identity (its volume
// and file number), names that Windows keeps for devices, and a folder and a name joined.
#include "Platform.h"
#include "Win32Common.h"

#include <algorithm>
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

// Returns text upper-cased as the file system compares names (the invariant locale's simple case mapping).
std::wstring UpperName(std::wstring_view text) {
    std::wstring upper(text);
    if (!upper.empty())
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()),
                        upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    return upper;
}

// Returns whether name fits pattern, both upper-cased: "*" any run of characters, "?" any one. The classic
// backtracking match: on a mismatch the last "*" takes one character more.
bool FitsPattern(std::wstring_view name, std::wstring_view pattern) {
    std::size_t n = 0, p = 0, starP = std::wstring_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::wstring_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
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
    const std::wstring full = FullWideKeepingName(Utf16(path));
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

std::vector<std::string> ExpandWildcards(const std::string& argument) {
    const std::wstring wide = Utf16(argument);
    const std::size_t start = NameStart(wide);
    const std::wstring_view name = std::wstring_view(wide).substr(start);
    if (name.find_first_of(L"*?") == std::wstring_view::npos)
        return {argument};
    const std::string folder = Utf8(std::wstring_view(wide).substr(0, start));
    // The folder is listed whole and each long name matched here: the system's own matching would also
    // take a name's short 8.3 form, so that "*.htm" found "page.html".
    WIN32_FIND_DATAW found{};
    std::wstring listed = SystemPath(folder.empty() ? "." : folder);
    if (!listed.empty() && listed.back() != L'\\')
        listed += L'\\';
    HANDLE search =
        ::FindFirstFileExW((listed + L'*').c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    std::vector<std::pair<std::wstring, std::string>> matches;
    if (search != INVALID_HANDLE_VALUE) {
        const std::wstring pattern = UpperName(name);
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                continue;
            const std::wstring upper = UpperName(found.cFileName);
            if (FitsPattern(upper, pattern))
                matches.emplace_back(upper, folder + Utf8(found.cFileName));
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    if (matches.empty())
        throw OpenFailure(ERROR_FILE_NOT_FOUND, argument);
    std::sort(matches.begin(), matches.end());
    std::vector<std::string> files;
    files.reserve(matches.size());
    for (auto& match : matches)
        files.push_back(std::move(match.second));
    return files;
}

} // namespace datesort::platform
