// Where the window's defaults live and what its title is.
#include "UDefaults.h"

#include "datesort/System.h"

#include <algorithm>
#include <vector>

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
    // Judged on the written path alone, its lexically normal form ("/usr/./bin", "/usr//bin" and
    // "/usr/lib/../bin" are /usr/bin); nothing is asked of the system.
    std::vector<std::string_view> names;
    for (std::size_t start = 0; start <= folder.size();) {
        const std::size_t end = std::min(folder.find('/', start), folder.size());
        const std::string_view name = std::string_view(folder).substr(start, end - start);
        if (name == "..") {
            if (!names.empty())
                names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    if (!folder.starts_with('/') || names.empty())
        return false;
    const std::string_view top = names.front();
    return top == "usr" || top == "bin" || top == "sbin" || top == "lib" || top == "lib64";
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
    std::string marker = programFolder;
    if (marker.empty() || !datesort::IsPathSeparator(marker.back()))
        marker += datesort::PathSeparator();
    return datesort::PathKind(marker + DATESORT_INSTALL_MARKER) == datesort::TPathKind::Other;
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
