// The installer's hand on the user's PATH (HKCU\Environment, value Path): puts a folder on it or takes it off
// again, touching nothing else. NSIS's own strings end at 1024 characters, and a longer PATH going through
// them was cut short; here the value is read and written whole, whatever its length, and keeps its type
// (REG_EXPAND_SZ or REG_SZ), every other entry and every separator exactly as they were.
//   datesort-userpath add FOLDER      exit 0: added at the end; 3: already on the PATH, nothing changed
//   datesort-userpath remove FOLDER   exit 0: each entry that is FOLDER taken off (or there was none)
// Exit 1: the value could not be read or written (or is of another type), 2: wrong arguments. Every change
// is announced to the running programs (WM_SETTINGCHANGE "Environment"), so that consoles opened from then
// on see it.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int ExitDone = 0, ExitFailed = 1, ExitUsage = 2, ExitAlreadyThere = 3;

constexpr wchar_t EnvironmentKey[] = L"Environment";
constexpr wchar_t PathValue[] = L"Path";

// The value as the registry holds it; Present false when there is none.
struct TPath {
    bool Present = false;
    DWORD Type = REG_EXPAND_SZ;
    std::wstring Text;
};

// Returns whether two entries name one folder: letter case ignored, as the file system does, and a
// trailing "\" left out ("C:\Tools\" is "c:\tools").
bool SameFolder(std::wstring_view a, std::wstring_view b) {
    while (a.size() > 1 && a.back() == L'\\')
        a.remove_suffix(1);
    while (b.size() > 1 && b.back() == L'\\')
        b.remove_suffix(1);
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Returns the entries between the semicolons, empty ones included, so that joining them gives text back.
std::vector<std::wstring_view> Entries(std::wstring_view text) {
    std::vector<std::wstring_view> entries;
    for (;;) {
        const std::size_t end = text.find(L';');
        entries.push_back(text.substr(0, end));
        if (end == std::wstring_view::npos)
            return entries;
        text.remove_prefix(end + 1);
    }
}

bool ReadPath(HKEY key, TPath& path) {
    DWORD size = 0;
    LSTATUS status = ::RegQueryValueExW(key, PathValue, nullptr, &path.Type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) {
        path = TPath{};
        return true;
    }
    // The value may grow between the two calls: asked again with the size the registry gives then.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        if (path.Type != REG_SZ && path.Type != REG_EXPAND_SZ)
            return false;
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        status = ::RegQueryValueExW(key, PathValue, nullptr, &path.Type, reinterpret_cast<BYTE*>(buffer.data()), &got);
        if (status == ERROR_SUCCESS) {
            buffer.resize(got / sizeof(wchar_t));
            // The terminator the registry usually stores, and any beyond it, are no part of the text.
            buffer.resize(std::wstring_view(buffer.c_str()).size());
            path.Present = true;
            path.Text = std::move(buffer);
            return true;
        }
        size = got;
    }
    return false;
}

bool WritePath(HKEY key, const TPath& path) {
    if (!path.Present)
        return ::RegDeleteValueW(key, PathValue) == ERROR_SUCCESS;
    const DWORD bytes = static_cast<DWORD>((path.Text.size() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key, PathValue, 0, path.Type, reinterpret_cast<const BYTE*>(path.Text.c_str()), bytes) ==
           ERROR_SUCCESS;
}

// Puts folder at the end of the PATH unless an entry names it already. A PATH that ends in ";" keeps its
// ending after the folder, so that taking the folder off gives the very text back.
int Add(TPath& path, std::wstring_view folder) {
    for (const std::wstring_view entry : Entries(path.Text))
        if (SameFolder(entry, folder))
            return ExitAlreadyThere;
    if (!path.Present || path.Text.empty())
        path.Text = folder;
    else if (path.Text.back() == L';')
        path.Text.append(folder).push_back(L';');
    else
        path.Text.append(L";").append(folder);
    path.Present = true;
    return ExitDone;
}

// Takes every entry that names folder off the PATH; a PATH left empty is removed, as it was before Add.
int Remove(TPath& path, std::wstring_view folder) {
    std::wstring kept;
    bool first = true, removed = false;
    for (const std::wstring_view entry : Entries(path.Text)) {
        if (SameFolder(entry, folder)) {
            removed = true;
            continue;
        }
        if (!first)
            kept.push_back(L';');
        kept.append(entry);
        first = false;
    }
    if (!removed)
        return ExitAlreadyThere;
    path.Text = std::move(kept);
    path.Present = !path.Text.empty();
    return ExitDone;
}

} // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 3 || argv[2][0] == L'\0')
        return ExitUsage;
    const std::wstring_view verb = argv[1], folder = argv[2];
    if (verb != L"add" && verb != L"remove")
        return ExitUsage;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, EnvironmentKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                          &key, nullptr) != ERROR_SUCCESS)
        return ExitFailed;
    TPath path;
    int status = ExitFailed;
    if (ReadPath(key, path)) {
        status = verb == L"add" ? Add(path, folder) : Remove(path, folder);
        if (status == ExitDone && !WritePath(key, path))
            status = ExitFailed;
    }
    ::RegCloseKey(key);
    if (status == ExitDone) {
        DWORD_PTR answer = 0;
        ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                              SMTO_ABORTIFHUNG, 5000, &answer);
    }
    // Nothing to take off is no failure for the uninstaller.
    return verb == L"remove" && status == ExitAlreadyThere ? ExitDone : status;
}
