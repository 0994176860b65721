// Where the window's defaults live and what its title is.
#include "UDefaults.h"

#include "datesort/System.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Changes only the 26 ASCII letters, whatever the locale, so the bytes of a multi-byte UTF-8
// character pass through intact.
char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsSystemFolder(const std::string& folder) {
#ifdef _WIN32
    // Whether a Windows user may write to a folder is the system's answer alone (FolderWritable).
    static_cast<void>(folder);
    return false;
#else
    // Judged on the written path alone ("/usr/./bin" and "/usr//bin" are /usr/bin); nothing is asked of the
    // system.
    std::string path = std::filesystem::path(folder).lexically_normal().generic_string();
    // Normalising keeps a trailing slash, so "/usr/" would not equal "/usr"; the size test spares
    // the root folder "/".
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // The index is in range: a path that starts with root but differs from it is longer. Testing
    // for "/" there keeps "/usrlocal" out.
    for (const std::string_view root : {"/usr", "/bin", "/sbin", "/lib", "/lib64"})
        if (path == root || (path.starts_with(root) && path[root.size()] == '/'))
            return true;
    return false;
#endif
}

} // namespace

std::string ApplicationTitle(std::string_view programFile) {
    // The reverse search's base() points just past the last separator, or at the start when there
    // is none, so a bare file name is taken whole.
    const auto afterFolder = std::find_if(programFile.rbegin(), programFile.rend(), datesort::IsPathSeparator).base();
    std::string_view name = programFile.substr(static_cast<std::size_t>(afterFolder - programFile.begin()));
    // Without a dot, find returns npos and substr keeps the whole name.
    name = name.substr(0, name.find('.'));
    std::string title(name);
    for (std::size_t i = 0; i < title.size(); ++i)
        title[i] = i == 0 ? AsciiUpper(title[i]) : AsciiLower(title[i]);
    return title;
}

bool IsInstalledProgram(const std::string& programFolder) {
    std::error_code error;
    // A path built from char8_t text is read as UTF-8 on every platform, whereas plain char would
    // follow the system's own encoding.
    const std::u8string folder(programFolder.begin(), programFolder.end());
    // With the error argument, a missing or unreadable marker gives false instead of an exception.
    return std::filesystem::is_regular_file(std::filesystem::path(folder) / DATESORT_INSTALL_MARKER, error);
}

std::string ChooseBaseFolder(const std::string& programFolder, bool programFolderWritable,
                             const std::string& documentsFolder, const std::string& homeFolder) {
    if (programFolderWritable && !IsSystemFolder(programFolder))
        return programFolder;
    return documentsFolder.empty() ? homeFolder : documentsFolder;
}

std::string DefaultOutFolder(std::string_view base) {
    std::string folder(base);
    // Adds a separator only where none ends the base, so a root folder does not get two.
    if (folder.empty() || !datesort::IsPathSeparator(folder.back()))
        folder += datesort::PathSeparator();
    return folder + "Sorted Files";
}
