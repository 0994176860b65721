// The form's defaults on Windows: the title from a program file named with "\", and the default output
// folder joined with exactly one "\", a drive's root included.
#include "UDefaults.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(WindowsDefaults, application_title_of_a_windows_program_file) {
    struct TCase {
        const char* programFile;
        const char* title;
    };
    const TCase cases[] = {
        {"C:\\Program Files\\Datesort\\datesort-gui.exe", "Datesort-gui"},
        {"X:\\AbcDef.exe", "Abcdef"},
        {"Z:\\work/mixed\\DateSort.GUI.exe", "Datesort"},
        {"\\\\server\\share\\tools.v2\\Tool.exe", "Tool"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.programFile);
        EXPECT_EQ(ApplicationTitle(c.programFile), c.title);
    }
}

TEST(WindowsDefaults, default_out_folder_has_one_backslash) {
    struct TCase {
        const char* base;
        const char* folder;
    };
    const TCase cases[] = {
        {"X:\\Tools", "X:\\Tools\\Sorted Files"},
        {"X:\\", "X:\\Sorted Files"},
        {"C:\\Users\\me\\Documents\\", "C:\\Users\\me\\Documents\\Sorted Files"},
        {"Z:/tmp/app/", "Z:/tmp/app/Sorted Files"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(DefaultOutFolder(c.base), c.folder);
    }
}

TEST(WindowsDefaults, the_program_folder_is_the_base_whenever_it_is_writable) {
    // No folder of Windows counts as a system folder by its name: writability alone decides.
    EXPECT_EQ(ChooseBaseFolder("C:\\usr", true, "C:\\Users\\me\\Documents", "C:\\Users\\me"), "C:\\usr");
    EXPECT_EQ(ChooseBaseFolder("C:\\Program Files\\Datesort", false, "C:\\Users\\me\\Documents", "C:\\Users\\me"),
              "C:\\Users\\me\\Documents");
    EXPECT_EQ(ChooseBaseFolder("C:\\Program Files\\Datesort", false, "", "C:\\Users\\me"), "C:\\Users\\me");
}

// The installer puts its marker beside the programs, in their one folder; a portable copy has none.
TEST(WindowsDefaults, the_installers_marker_beside_the_programs_marks_an_install) {
    struct TCase {
        const char* name;
        const char* marker; // made in the programs' folder's parent "Datesort"; "" for none
        bool folder;        // the marker is a folder instead of a file
        bool installed;
    };
    const TCase cases[] = {
        {"the installer's marker", "Datesort/installed", false, true},
        {"a portable copy: no marker", "", false, false},
        {"a folder of the marker's name", "Datesort/installed", true, false},
        {"the marker of a Linux prefix", "share/datesort/installed", false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const datesort::test::TTempFolder root;
        std::filesystem::create_directories(root / "Datesort");
        if (*c.marker != '\0') {
            const std::filesystem::path marker = root.Path() / c.marker;
            std::filesystem::create_directories(c.folder ? marker : marker.parent_path());
            if (!c.folder)
                datesort::test::WriteBytes(marker.string(), "installed\n");
        }
        EXPECT_EQ(IsInstalledProgram((root.Path() / "Datesort").string()), c.installed);
    }
}

} // namespace
