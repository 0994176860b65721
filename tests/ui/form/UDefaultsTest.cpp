// Tests of where the window's defaults come from: the application title, the base folder, the default
// output folder.
#include "UDefaults.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The title is the last part of the path, cut at its first dot, with the first letter in upper
// case and the rest in lower case. So "/a.b/tool.v2.bin" gives "tool.v2.bin", then "tool", then
// "Tool". Dots in folder names do not count, and ".hidden" leaves nothing before its dot, hence an
// empty title.
TEST(Defaults, application_title) {
    struct TCase {
        const char* programFile;
        const char* title;
    };
    const TCase cases[] = {
        {"/usr/bin/datesort-gui", "Datesort-gui"},
        {"/opt/tools/AbcDef.exe", "Abcdef"},
        {"DATESORT-GUI", "Datesort-gui"},
        {"/a.b/tool.v2.bin", "Tool"},
        {"/home/me/my.tools/datesort-gui", "Datesort-gui"},
        {"/bin/x", "X"},
        {"/bin/.hidden", ""},
        {"", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.programFile);
        EXPECT_EQ(ApplicationTitle(c.programFile), c.title);
    }
}

// Exactly one slash must stand before the folder's name, whether or not the base already ends in
// one, as "/" and "/home/me/" do.
TEST(Defaults, default_out_folder) {
    struct TCase {
        const char* base;
        const char* folder;
    };
    const TCase cases[] = {
        {"/opt/datesort", "/opt/datesort/Sorted Files"},
        {"/", "/Sorted Files"},
        {"/home/me/", "/home/me/Sorted Files"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(DefaultOutFolder(c.base), c.folder);
    }
}

TEST(Defaults, base_folder) {
    struct TCase {
        const char* name;
        const char* programFolder;
        bool writable;
        const char* documents; // "" when there is none
        const char* expected;
    };
    // The program's folder wins if it is writable and outside the system folders; otherwise the
    // documents folder is taken, and failing that the home folder. Paths are judged with "." and
    // ".." resolved, so "/home/u/../../usr/bin" counts as "/usr/bin", yet an accepted folder is
    // returned as it was written. Whole path parts are compared, which keeps "/usrdata" apart from
    // "/usr".
    const TCase cases[] = {
        {"writable program folder", "/home/u/datesort/build", true, "/home/u/Documents", "/home/u/datesort/build"},
        {"installed where the user cannot write", "/home/u/datesort/build", false, "/home/u/Documents",
         "/home/u/Documents"},
        {"system folder that root may write", "/usr/bin", true, "/root/Documents", "/root/Documents"},
        {"below /usr", "/usr/local/bin", true, "/home/u/Documents", "/home/u/Documents"},
        {"system folder written oddly", "/usr//local/./bin/", true, "/home/u/Documents", "/home/u/Documents"},
        {"system folder reached through ..", "/home/u/../../usr/bin", true, "/home/u/Documents", "/home/u/Documents"},
        {"a home reached through ..", "/usr/../home/u/bin", true, "/home/u/Documents", "/usr/../home/u/bin"},
        {"the root of a system folder", "/lib64", true, "/home/u/Documents", "/home/u/Documents"},
        {"a folder merely named like one", "/home/u/usr/bin", true, "/home/u/Documents", "/home/u/usr/bin"},
        {"a name that only begins like one", "/usrdata/tools", true, "/home/u/Documents", "/usrdata/tools"},
        {"no documents folder either", "/home/u/datesort/build", false, "", "/home/u"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the home folder, the same for each row; only the row with neither a
        // writable folder nor documents falls back to it.
        EXPECT_EQ(ChooseBaseFolder(c.programFolder, c.writable, c.documents, "/home/u"), c.expected);
    }
}

// The program counts as installed when share/datesort/installed exists as a file in the folder
// that holds "bin". The same name as a folder, or a file called installed inside "bin", does not
// count.
TEST(Defaults, installed_program) {
    struct TCase {
        const char* name;
        const char* marker; // made beside the programs' folder "bin" of a prefix; "" for none
        bool folder;        // the marker is a folder instead of a file
        bool installed;
    };
    const TCase cases[] = {
        {"the marker of an install", "share/datesort/installed", false, true},
        {"a build tree or a copy: no marker", "", false, false},
        {"a folder of the marker's name", "share/datesort/installed", true, false},
        {"the marker of another place", "bin/installed", false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a prefix of its own, so a marker made for one row cannot affect the next.
        const datesort::test::TTempFolder prefix;
        std::filesystem::create_directories(prefix / "bin");
        if (*c.marker != '\0') {
            const std::filesystem::path marker = prefix.Path() / c.marker;
            // For a folder row the marker's path itself becomes a folder; for a file row only the
            // folders above it are made, so that the file can be written there.
            std::filesystem::create_directories(c.folder ? marker : marker.parent_path());
            if (!c.folder)
                datesort::test::WriteBytes(marker, "installed\n");
        }
        // The function is given the folder the program lies in, not the program file, and has to
        // go up one level to reach "share".
        EXPECT_EQ(IsInstalledProgram(prefix / "bin"), c.installed);
    }
}

} // namespace
