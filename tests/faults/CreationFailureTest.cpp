// Things the conversion needs cannot be made: no file descriptor is left, or the output folder cannot be
// created. Each failure must carry the system's reason, and nothing may be left half made.
#include "FaultSupport.h"
#include "TestSupport.h"

#include "datesort/Convert.h"
#include "datesort/PageFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace datesort::test {
namespace {

const std::string Page = "head\r\n<p>June 2, 2009 two\r\n<p>June 1, 2009 one\r\n";
const std::string Sorted = "head\r\n<p>June 1, 2009 one\r\n<p>June 2, 2009 two\r\n";
const std::string OldTarget = "<p>an older sorted page\r\n";

struct TDescriptorCase {
    const char* Name;
    int Spare; // descriptors the conversion may open besides those already open
    bool TargetExists;
    std::string Expected; // %s: the target's path
};

TEST(CreationFailure, NoDescriptorLeft) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers open descriptors of their own for their checks, so they fail first";
#endif
    TTempFolder temp;
    const std::string input = temp / "page.html";
    const std::string outFolder = temp / "out";
    const std::string target = outFolder + "/page.html";
    const TDescriptorCase cases[] = {
        {"none for the page", 0, true, "EInOutError 4: Too many open files"},
        {"one, and the old target takes it before the temporary file", 1, true,
         "EFCreateError: Cannot create file \"" + target + "\". Too many open files"},
        {"one, and no old target", 1, false, "ok"},
    };
    WriteBytes(input, Page);
    for (const TDescriptorCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(outFolder);
        std::filesystem::create_directory(outFolder);
        if (c.TargetExists)
            WriteBytes(target, OldTarget);

        const TRunResult child = RunInChild([&] {
            // The lowest free descriptor number: the limit stops every open from there on.
            const int lowest = ::open("/dev/null", O_RDONLY);
            ::close(lowest);
            const rlim_t limit = static_cast<rlim_t>(lowest + c.Spare);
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
    EXPECT_EQ(FolderEntries(temp.Path().string()), std::vector<std::string>{"file"});
}

} // namespace
} // namespace datesort::test
