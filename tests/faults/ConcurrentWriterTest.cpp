// A real second program rewrites a large page in place, again and again, while datesort sorts it: whatever
// the moment of each write, datesort either fails with the changed-page message and leaves the target as it
// was, or writes exactly the sorted form of one whole version of the page. Never a mix, never reported as
// converted when it is not.
#include "FaultSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace datesort::test {
namespace {

namespace fs = std::filesystem;

// A forked child that writes the versions over the file in turn, each whole, until the object goes.
class TRewriter {
public:
    TRewriter(const std::string& path, const std::string& a, const std::string& b) {
        int control[2];
        if (::pipe(control) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(control[1]);
            const int fd = ::open(path.c_str(), O_WRONLY);
            pollfd stop{control[0], POLLIN, 0};
            for (unsigned round = 0; fd >= 0 && ::poll(&stop, 1, 0) == 0; ++round) {
                const std::string& version = round % 2 == 0 ? b : a;
                for (std::size_t at = 0; at < version.size();) {
                    const ssize_t n = ::pwrite(fd, version.data() + at, version.size() - at, static_cast<off_t>(at));
                    if (n <= 0)
                        ::_exit(1);
                    at += static_cast<std::size_t>(n);
                }
            }
            ::_exit(0);
        }
        ::close(control[0]);
        control_ = control[1];
    }
    ~TRewriter() {
        // Closing the pipe stops the child after the version it is writing.
        if (control_ >= 0)
            ::close(control_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    TRewriter(const TRewriter&) = delete;
    TRewriter& operator=(const TRewriter&) = delete;

    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int control_ = -1;
};

TEST(ConcurrentWriter, ALargePageRewrittenWhileItIsSortedIsNeverReportedAsSorted) {
    TTempFolder temp;
    const std::string cli = CliPath();
    // Two versions of one size, with sections in other orders.
    std::string a = MakePage(std::size_t{64} << 20, 1), b = MakePage(std::size_t{64} << 20, 2);
    const std::size_t size = std::min(a.size(), b.size());
    a.resize(size);
    b.resize(size);
    // What each version sorts to, by the program itself.
    fs::create_directories(temp.Path() / "sorted-a");
    fs::create_directories(temp.Path() / "sorted-b");
    WriteBytes(temp / "sorted-a/page.html", a);
    WriteBytes(temp / "sorted-b/page.html", b);
    for (const char* folder : {"sorted-a", "sorted-b"}) {
        const TRunResult sorted =
            RunProgram(cli, {.Args = {"-q", "-o", ".", "page.html"}, .WorkFolder = (temp.Path() / folder).string()});
        ASSERT_EQ(sorted.ExitStatus, 0) << sorted.Err;
    }
    const std::string sortedA = ReadLarge(temp / "sorted-a/page.html");
    const std::string sortedB = ReadLarge(temp / "sorted-b/page.html");

    struct TCase {
        const char* Name;
        const char* OutFolder; // relative to the work folder, where the page is
    };
    for (const TCase& c : {TCase{"into another folder", "out"}, TCase{"over the page itself", "."}}) {
        SCOPED_TRACE(c.Name);
        const fs::path work = temp.Path() / "work";
        fs::remove_all(work);
        fs::create_directories(work / "out");
        const std::string page = (work / "page.html").string();
        WriteBytes(page, a);
        TRunResult result;
        {
            TRewriter rewriter(page, a, b);
            ASSERT_TRUE(rewriter.Started());
            result = RunProgram(cli, {.Args = {"-q", "-o", c.OutFolder, "page.html"}, .WorkFolder = work.string()});
        }
        ASSERT_FALSE(result.TimedOut);
        const std::string target = (work / c.OutFolder / "page.html").string();
        if (result.ExitStatus == 0) {
            const std::string written = ReadLarge(target);
            EXPECT_TRUE(written == sortedA || written == sortedB) << "the output mixes the versions";
            continue;
        }
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_EQ(result.Err,
                  "datesort: page.html: The page \"" + page + "\" was changed by another program while it was read.\n");
        // The page holds one whole version, as the other program left it; no output took its place.
        const std::string left = ReadLarge(page);
        EXPECT_TRUE(left == a || left == b) << "the page is not as the other program left it";
        EXPECT_TRUE(fs::is_empty(work / "out"));
        EXPECT_EQ(FolderEntries(work), (std::vector<std::string>{"out", "page.html"}));
    }
}

} // namespace
} // namespace datesort::test

namespace datesort::test {
namespace {

namespace fs = std::filesystem;

// Two real runs on one large page into its own folder at once: the second waits for the first, and both
// convert; neither claims a change that nobody made.
TEST(ConcurrentWriter, TwoRunsOnOnePageIntoItsOwnFolderBothConvert) {
    TTempFolder temp;
    const std::string cli = CliPath();
    const std::string page = MakePage(std::size_t{64} << 20, 3);
    fs::create_directories(temp.Path() / "sorted");
    WriteBytes(temp / "sorted/page.html", page);
    // The second run sorts what the first wrote, whose sections of one date may come out in another order.
    std::string once, twice;
    for (std::string* result : {&once, &twice}) {
        const TRunResult sorted =
            RunProgram(cli, {.Args = {"-q", "-o", ".", "page.html"}, .WorkFolder = (temp.Path() / "sorted").string()});
        ASSERT_EQ(sorted.ExitStatus, 0) << sorted.Err;
        *result = ReadLarge(temp / "sorted/page.html");
    }
    const fs::path work = temp.Path() / "work";
    fs::create_directories(work);
    WriteBytes((work / "page.html").string(), page);
    TRunResult results[2];
    {
        std::thread runs[2];
        for (int k = 0; k < 2; ++k)
            runs[k] = std::thread([&, k] {
                results[k] = RunProgram(cli, {.Args = {"-q", "-o", ".", "page.html"}, .WorkFolder = work.string()});
            });
        for (std::thread& run : runs)
            run.join();
    }
    for (const TRunResult& result : results) {
        EXPECT_FALSE(result.TimedOut);
        EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    }
    const std::string written = ReadLarge((work / "page.html").string());
    EXPECT_TRUE(written == twice || written == once) << "the page is not the sorted page";
    EXPECT_EQ(FolderEntries(work), std::vector<std::string>{"page.html"});
}

} // namespace
} // namespace datesort::test
