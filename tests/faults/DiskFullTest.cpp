// The output cannot be written in full: a disk that fills up, a file-size limit, a full standard output, a
// read-only disk. The previous file must stay as it was and no temporary file may be left behind.
#include "PageLines.h"
#include "FaultSupport.h"
#include "TestSupport.h"

#include "datesort/Convert.h"
#include "PageFile.h"
#include "datesort/System.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

namespace datesort::test {
namespace {

const TLogSink NoLog = [](std::string_view) {};

// Builds the full expected text of a failed creation, so the cases give just the system's reason.
std::string CannotCreate(const std::string& path, const char* reason) {
    return "EFCreateError: Cannot create file \"" + path + "\". " + reason;
}

struct TFullDiskCase {
    const char* Name;
    const char* MountOptions;
    bool InputOnDisk;  // the page lies in the output folder on the small disk, so it is the target
    bool TargetExists; // an older sorted page is already in the output folder
    std::size_t PageSize;
    const char* Reason; // nullptr: the write falls short; else the creation fails with this system text
};

// Each case mounts a tiny tmpfs as the output folder and lets one resource run out, either bytes
// or inodes. The mount is declared after the temporary folder and so is undone before that
// folder's object goes, also when a check ends the test early.
TEST(FullDisk, FillingUpKeepsThePreviousFileAndLeavesNoTemporary) {
    // The first two pages of 1 MiB can never fit in 256 KiB. In the third case the page of 150 KiB
    // does fit, but it already lies on the disk and leaves about 106 KiB, too little for a second
    // copy beside it. In the fourth the root folder and the old page use both inodes, so creating
    // the temporary file fails although 4 MiB leave ample room for 4096 bytes.
    const TFullDiskCase cases[] = {
        {"new target, disk too small", "size=256k", false, false, 1 << 20, nullptr},
        {"existing target, disk too small", "size=256k", false, true, 1 << 20, nullptr},
        {"output folder is the input folder", "size=256k", true, true, 150 << 10, nullptr},
        {"no inode left for the temporary file", "size=4m,nr_inodes=2", false, true, 4096, "No space left on device"},
    };
    for (const TFullDiskCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder temp;
        const std::string disk = temp / "disk";
        std::filesystem::create_directory(disk);
        TTmpfs tmpfs(disk, c.MountOptions);
        if (!tmpfs.Mounted())
            GTEST_SKIP() << tmpfs.Reason();

        const std::string page = MakePage(c.PageSize, 7);
        const std::string input = c.InputOnDisk ? disk + "/page.html" : temp / "page.html";
        WriteBytes(input, page);
        const std::string target = disk + "/page.html";
        // When the page lies on the disk it is its own target, so what must survive is the page
        // itself and no separate old file is written.
        const std::string old = c.InputOnDisk ? page : "<p>an older sorted page\r\n";
        if (c.TargetExists && !c.InputOnDisk)
            WriteBytes(target, old);

        const std::string outcome = Outcome([&] { ConvertFile(input, disk, DefaultStopper, NoLog, '/'); });

        // Running out of bytes shows up while writing, running out of inodes already at creation,
        // hence the two kinds of error.
        EXPECT_EQ(outcome, c.Reason ? CannotCreate(target, c.Reason) : "EWriteError: Stream write error");
        if (c.TargetExists) {
            EXPECT_EQ(FolderEntries(disk), std::vector<std::string>{"page.html"});
            EXPECT_TRUE(SameBytes(old, ReadBytes(target)));
        } else {
            // Without an earlier target the folder must end up empty: a partly written page.html
            // would be as wrong as a leftover temporary file.
            EXPECT_EQ(FolderEntries(disk), std::vector<std::string>{});
        }
    }
}

struct TLimitCase {
    const char* Name;
    bool OutputIsInputFolder;
    bool TargetExists;
    bool TargetIsLink; // the target is a link to a page in a folder of its own
};

// Provokes a short write without a mount, so it needs no root. The limit is set in a child because
// it would also stop the parent from writing the 512 KiB page of the next case.
TEST(FullDisk, FileSizeLimitKeepsThePreviousFileAndLeavesNoTemporary) {
    const TLimitCase cases[] = {
        {"new target", false, false, false},
        {"existing target", false, true, false},
        {"output folder is the input folder", true, true, false},
        {"target is a link to a page elsewhere", false, true, true},
    };
    // 64 KiB is an eighth of the page, so the write starts normally and fails partway.
    constexpr rlim_t Limit = 64 << 10;
    for (const TLimitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder temp;
        const std::string inFolder = temp / "in";
        const std::string outFolder = c.OutputIsInputFolder ? inFolder : temp / "out";
        const std::string linkedFolder = temp / "linked";
        std::filesystem::create_directories(inFolder);
        std::filesystem::create_directories(outFolder);
        std::filesystem::create_directories(linkedFolder);
        const std::string page = MakePage(512 << 10, 11);
        const std::string input = inFolder + "/page.html";
        WriteBytes(input, page);
        const std::string target = outFolder + "/page.html";
        const std::string old = c.OutputIsInputFolder ? page : "<p>an older sorted page\r\n";
        if (c.TargetIsLink) {
            WriteBytes(linkedFolder + "/real.html", old);
            // A relative link is resolved from the folder that holds it, so from "out" this leads
            // to linked/real.html.
            std::filesystem::create_symlink("../linked/real.html", target);
        } else if (c.TargetExists && !c.OutputIsInputFolder) {
            WriteBytes(target, old);
        }

        const TRunResult child = RunInChild([&] {
            // Past the limit a write fails with EFBIG instead of ending the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{Limit, Limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return std::string("setrlimit failed");
            return Outcome([&] { ConvertFile(input, outFolder, DefaultStopper, NoLog, '/'); });
        });

        ASSERT_FALSE(child.TimedOut);
        EXPECT_EQ(child.Out, "EWriteError: Stream write error");
        if (c.TargetExists) {
            // Reading goes through the link, so in the link case this compares the page in the
            // linked folder.
            EXPECT_TRUE(SameBytes(old, ReadBytes(target)));
            EXPECT_EQ(FolderEntries(outFolder), std::vector<std::string>{"page.html"});
        } else {
            EXPECT_EQ(FolderEntries(outFolder), std::vector<std::string>{});
        }
        // The link must still be a link: replacing it with a plain file would leave the old bytes
        // readable but cut the tie to real.html.
        EXPECT_EQ(std::filesystem::is_symlink(target), c.TargetIsLink);
        // Looks for leftovers beside the real page too, in case the temporary file was made there
        // and not beside the link.
        EXPECT_EQ(FolderEntries(linkedFolder),
                  c.TargetIsLink ? std::vector<std::string>{"real.html"} : std::vector<std::string>{});
        EXPECT_TRUE(SameBytes(page, ReadBytes(input)));
    }
}

// Linux's /dev/full accepts being opened but fails each write with "no space left", so a full
// output can be had without filling a disk. The first half calls WritePageLines directly, the
// second runs the whole program.
TEST(FullDisk, FullStandardOutputIsAWriteError) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        GTEST_SKIP() << "/dev/full is missing";
    const std::string_view lines[] = {"a", "", "b"};
    // In a child of its own, whose standard output is the full device.
    const TRunResult written = RunInChild([&] {
        ::dup2(full, STDOUT_FILENO);
        // The outcome text travels back over the child's report pipe, so it arrives even though
        // standard output now fails.
        return Outcome([&] { WritePageLines(lines); });
    });
    EXPECT_EQ(written.Out, "EWriteError: Stream write error");
    ::close(full);

    const std::string cli = CliPath();
    if (cli.empty())
        GTEST_SKIP() << "the datesort program is not built";
    TTempFolder temp;
    WriteBytes(temp / "page.html", "head\r\n<p>June 2, 2009 b\r\n<p>June 1, 2009 a\r\n");
    TRunRequest request;
    request.Args = {"--stdout", "-q", temp / "page.html"};
    // Only standard output goes to the full device; the message is still read from standard error.
    request.StdoutPath = "/dev/full";
    const TRunResult run = RunProgram(cli, request);
    ASSERT_FALSE(run.TimedOut);
    // The program must not exit with 0 when its output was lost, and its message names the page
    // and leaves out the error's class name.
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Err, "datesort: " + (temp / "page.html") + ": Stream write error.\n");
}

// The old page has to be written before the remount, since nothing can be stored afterwards. With
// 1 MiB of room, space cannot be the cause of a failure here.
TEST(ReadOnlyDisk, NothingCanBeCreatedOrReplaced) {
    TTempFolder temp;
    const std::string disk = temp / "disk";
    std::filesystem::create_directory(disk);
    TTmpfs tmpfs(disk, "size=1m");
    if (!tmpfs.Mounted())
        GTEST_SKIP() << tmpfs.Reason();
    const std::string old = "<p>an older sorted page\r\n";
    WriteBytes(disk + "/old.html", old);
    ASSERT_TRUE(tmpfs.RemountReadOnly());
    WriteBytes(temp / "new.html", "<p>June 1, 2009\r\n");
    WriteBytes(temp / "old.html", "<p>June 1, 2009\r\n");

    // The calls capture the local paths by reference and run in the loop below, while those are
    // still alive.
    struct TCase {
        const char* Name;
        std::function<void()> Call;
        std::string Expected;
    } cases[] = {
        {"new target", [&] { ConvertFile(temp / "new.html", disk, DefaultStopper, NoLog, '/'); },
         CannotCreate(disk + "/new.html", "Read-only file system")},
        {"existing target", [&] { ConvertFile(temp / "old.html", disk, DefaultStopper, NoLog, '/'); },
         CannotCreate(disk + "/old.html", "Read-only file system")},
        {"output folder made there", [&] { EnsureFolder(disk + "/Sorted Files"); }, "EInOutError 30: I/O error 30"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Outcome(c.Call), c.Expected);
        // Checked after each call, so a stray file or folder is blamed on the case that made it.
        EXPECT_EQ(FolderEntries(disk), std::vector<std::string>{"old.html"});
        EXPECT_TRUE(SameBytes(old, ReadBytes(disk + "/old.html")));
    }
}

} // namespace
} // namespace datesort::test
