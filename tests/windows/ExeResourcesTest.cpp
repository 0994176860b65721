// The programs' resources read back from their files as Windows reads them: the manifest (the window scales
// itself by the system's pixels per inch, the command line leaves that to the console; neither asks for the
// common controls' visual styles; the program's name and version) and the version resource that Explorer
// shows in a file's properties.
#include "datesort/System.h"
#include "datesort/Version.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

struct TProgram {
    const char* Name;
    std::wstring Path;
    bool DpiAware;
};

std::vector<TProgram> Programs() {
    std::vector<TProgram> programs = {{"datesort", L"" DATESORT_CLI_EXE, false}};
#ifdef DATESORT_GUI_EXE
    programs.push_back({"datesort-gui", L"" DATESORT_GUI_EXE, true});
#endif
    return programs;
}

// Returns the manifest that the file at path carries (resource 1 of type RT_MANIFEST), "" when none.
std::string ManifestOf(const std::wstring& path) {
    const HMODULE module =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr)
        return "";
    std::string text;
    if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)))
        if (const HGLOBAL loaded = LoadResource(module, found))
            text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    FreeLibrary(module);
    return text;
}

// Returns a value of the version resource's US English strings, "" when there is none.
std::wstring VersionString(const std::wstring& path, const wchar_t* name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return L"";
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        return L"";
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0)
        return L"";
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(ExeResources, each_program_carries_its_manifest) {
    const std::string version = std::string(datesort::Version) + ".0";
    for (const TProgram& program : Programs()) {
        SCOPED_TRACE(program.Name);
        const std::string manifest = ManifestOf(program.Path);
        ASSERT_FALSE(manifest.empty());
        EXPECT_NE(manifest.find("name=\"Datesort." + std::string(program.Name) + "\" version=\"" + version + "\""),
                  std::string::npos)
            << manifest;
        EXPECT_NE(manifest.find(std::string(">") + (program.DpiAware ? "true" : "false") + "</dpiAware>"),
                  std::string::npos);
        EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
        // The classic look: no visual styles.
        EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);
    }
}

TEST(ExeResources, each_program_names_itself_and_its_version_in_its_properties) {
    for (const TProgram& program : Programs()) {
        SCOPED_TRACE(program.Name);
        EXPECT_EQ(VersionString(program.Path, L"ProductName"), L"Datesort");
        EXPECT_EQ(VersionString(program.Path, L"ProductVersion"), datesort::Utf16(datesort::Version));
        EXPECT_EQ(VersionString(program.Path, L"FileVersion"), datesort::Utf16(datesort::Version));
        EXPECT_EQ(VersionString(program.Path, L"OriginalFilename"),
                  datesort::Utf16(std::string(program.Name) + ".exe"));
        EXPECT_EQ(VersionString(program.Path, L"CompanyName"), L"The Datesort developers");
        EXPECT_FALSE(VersionString(program.Path, L"FileDescription").empty());
    }
}

} // namespace
