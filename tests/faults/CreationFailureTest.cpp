// Things the conversion needs cannot be made: no file descriptor is left, or the output folder cannot be
// created. Each failure must carry the system's reason, and nothing may be left half made.
#include "FaultSupport.h"
#include "TestSupport.h"

#include "datesort/Convert.h"
#include "PageFile.h"
#include "datesort/System.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace datesort::test {
namespace {

// The two dated sections stand newest first, so a page that was merely copied would not match
// Sorted.
const std::string Page = "head\r\n<p>June 2, 2009 two\r\n<p>June 1, 2009 one\r\n";
const std::string Sorted = "head\r\n<p>June 1, 2009 one\r\n<p>June 2, 2009 two\r\n";
const std::string OldTarget = "<p>an older sorted page\r\n";

struct TDescriptorCase {
    const char* Name;
    int Spare; // descriptors the conversion may open besides those already open
    bool TargetExists;
    std::string Expected; // %s: the target's path
};

// Every case runs the conversion in a child, because the descriptor limit applies to a whole
// process and would otherwise also bind this test and the cases after it. The parent then judges
// the text the child reported and what lies in the output folder.
TEST(CreationFailure, NoDescriptorLeft) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers open descriptors of their own for their checks, so they fail first";
#endif
    TTempFolder temp;
    const std::string input = temp / "page.html";
    const std::string outFolder = temp / "out";
    const std::string target = outFolder + "/page.html";
    // The conversion needs one descriptor for the page, held to the end, and another for the
    // temporary file. With 0 spare the page cannot be opened; with 1 the temporary file cannot be
    // made; with 2 it works, unless an old target exists and uses up the second.
    const TDescriptorCase cases[] = {
        {"none for the page", 0, true, "EInOutError 4: Too many open files"},
        {"one, which the page holds until its output is in place", 1, false,
         "EFCreateError: Cannot create file \"" + target + "\". Too many open files"},
        {"two, and the old target takes the second before the temporary file", 2, true,
         "EFCreateError: Cannot create file \"" + target + "\". Too many open files"},
        {"two, and no old target", 2, false, "ok"},
    };
    WriteBytes(input, Page);
    for (const TDescriptorCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh folder per case keeps an output of one case from passing as the old target of
        // the next.
        std::filesystem::remove_all(outFolder);
        std::filesystem::create_directory(outFolder);
        if (c.TargetExists)
            WriteBytes(target, OldTarget);

        const TRunResult child = RunInChild([&] {
            // The limit lets exactly Spare more descriptors be opened: it stands at the next free number
            // after them (the child's own report pipe may sit between free ones).
            int number = 0;
            // The counter moves only on numbers that are not open. With 0, 1, 2 and 5 open and
            // Spare 1, number 3 is free and counted, 4 is the next free one and ends the loop, so
            // the limit becomes 4 and just 3 can still be opened.
            for (int free = 0;; ++number)
                if (::fcntl(number, F_GETFD) < 0 && errno == EBADF && free++ == c.Spare)
                    break;
            // RLIMIT_NOFILE is one more than the highest number that may be opened, so the number
            // found is itself excluded.
            const auto limit = static_cast<rlim_t>(number);
            const rlimit limits{limit, limit};
            if (::setrlimit(RLIMIT_NOFILE, &limits) != 0)
                return std::string("setrlimit failed");
            return Outcome([&] {
                ConvertFile(
                    input, outFolder, DefaultStopper, [](std::string_view) {}, '/');
            });
        });

        ASSERT_FALSE(child.TimedOut);
        EXPECT_EQ(child.Out, c.Expected);
        // An extra name here would be a temporary file left behind by a failed conversion.
        EXPECT_EQ(FolderEntries(outFolder),
                  (c.TargetExists || c.Expected == "ok" ? std::vector<std::string>{"page.html"}
                                                        : std::vector<std::string>{}));
        if (c.Expected == "ok") {
            EXPECT_TRUE(SameBytes(Sorted, ReadBytes(target)));
        } else if (c.TargetExists) {
            EXPECT_TRUE(SameBytes(OldTarget, ReadBytes(target)));
        }
    }
}

// EnsureFolder makes the last level of the path and no parents, and accepts a folder that exists.
// The name of 300 letters exceeds the 255 bytes that common Linux file systems allow.
TEST(CreationFailure, OutputFolderCannotBeMade) {
    TTempFolder temp;
    WriteBytes(temp / "file", "not a folder");
    struct TCase {
        const char* Name;
        std::string Folder;
        std::string Expected;
    } cases[] = {
        {"a file stands in the way", temp / "file", "EInOutError 17: I/O error 17"},
        {"the parent folder is missing", temp / "missing/Sorted Files", "EInOutError 3: Invalid filename"},
        {"a file stands on the path", temp / "file/Sorted Files", "EInOutError 3: Invalid filename"},
        {"a name longer than the system takes", temp / std::string(300, 'n'), "EInOutError 3: Invalid filename"},
        {"the folder is there already", temp.Path().string(), "ok"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Outcome([&] { EnsureFolder(c.Folder); }), c.Expected);
    }
    // Checked once after all cases: none of the failed calls may have made a folder, not even the
    // missing parent.
    EXPECT_EQ(FolderEntries(temp.Path().string()), std::vector<std::string>{"file"});
}

} // namespace
} // namespace datesort::test
