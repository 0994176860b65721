// A batch whose output folder ignores letter case, as a FAT stick does: page.html and PAGE.html are one file
// there, and the later page is refused, never written over the earlier one. The folder is a small FAT file
// system made in a file and mounted through a loop device, which needs root, mkfs.vfat and a kernel that
// mounts vfat; without them the test skips and says why.
#include "ChildProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace datesort::test {
namespace {

namespace fs = std::filesystem;

// A FAT file system made in a file and mounted on a folder for the life of the object.
class TFatFolder {
public:
    explicit TFatFolder(const TTempFolder& temp) : image_(temp / "fat.img"), folder_(temp / "fat") {
        if (::geteuid() != 0) {
            reason_ = "mounting a file system needs root";
            return;
        }
        fs::create_directories(folder_);
        const TRunResult made = RunProgram("/bin/sh", {.Args = {"-c", "command -v mkfs.vfat >/dev/null || exit 77; "
                                                                      "truncate -s 8M \"$0\" && mkfs.vfat \"$0\"",
                                                                image_}});
        if (made.ExitStatus != 0) {
            reason_ = made.ExitStatus == 77 ? "mkfs.vfat is missing (scripts/install-deps.sh installs dosfstools)"
                                            : "mkfs.vfat failed: " + made.Err;
            return;
        }
        const TRunResult mounted = RunProgram("/bin/mount", {.Args = {"-t", "vfat", "-o", "loop", image_, folder_}});
        if (mounted.ExitStatus != 0) {
            reason_ = "cannot mount a FAT file system through a loop device here: " + mounted.Err;
            return;
        }
        mounted_ = true;
    }
    ~TFatFolder() {
        if (mounted_)
            RunProgram("/bin/umount", {.Args = {folder_}});
    }
    TFatFolder(const TFatFolder&) = delete;
    TFatFolder& operator=(const TFatFolder&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    const std::string& Path() const { return folder_; }

private:
    std::string image_;
    std::string folder_;
    std::string reason_;
    bool mounted_ = false;
};

TEST(CaseFolding, PagesWhoseOutputsAreOneFileInAFolderThatIgnoresCaseAreRefused) {
    const std::string cli = CliPath();
    if (cli.empty())
        GTEST_SKIP() << "the datesort program is not built";
    const TTempFolder temp;
    const TFatFolder fat(temp);
    if (!fat.Mounted())
        GTEST_SKIP() << fat.Reason() << " (the same case is tested under wine)";
    fs::create_directories(fat.Path() + "/d1");
    fs::create_directories(fat.Path() + "/d2");
    WriteBytes(fat.Path() + "/d1/page.html", FixtureBytes("cli-basic.html"));
    WriteBytes(fat.Path() + "/d2/PAGE.html", FixtureBytes("cli-stopper.html"));
    const TRunResult result =
        RunProgram(cli, {.Args = {"-q", "-o", "d1", "d1/page.html", "d2/PAGE.html"}, .WorkFolder = fat.Path()});
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Err, "datesort: d2/PAGE.html: Not converted: d1/page.html was converted to the same file "
                          "\"d1/PAGE.html\" before.\n");
    EXPECT_EQ(FolderEntries(fat.Path() + "/d1").size(), 1u);
    EXPECT_TRUE(SameBytes(FixtureBytes("cli-basic.sorted"), ReadBytes(fat.Path() + "/d1/page.html")));
}

} // namespace
} // namespace datesort::test
