// The page writer: the bytes of an output page, how an existing file is replaced, and how writing fails.
#include "PageLines.h"
#include "datesort/Errors.h"
#include "PageFile.h"

#include "ChildProcess.h"
#include "EngineTest.h"
#include "OrdinaryUser.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace datesort {
namespace {

namespace fs = std::filesystem;
using test::FolderEntries;
using test::ReadBytes;
using test::SameBytes;
using test::TForeignWriteLock;
using test::TTempFolder;
using test::WriteBytes;

#ifndef _WIN32
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}
#endif

// Returns what SavePageFile of lines to path ended with (Outcome).
std::string SaveOutcome(const std::string& path, const std::vector<std::string_view>& lines) {
    return test::Outcome([&] { SavePageFile(path, lines); });
}

TEST(SavePageFile, WritesEachLineFollowedByCrLf) {
    struct TCase {
        std::string Name;
        std::vector<std::string_view> Lines;
        std::string Bytes;
    };
    const std::vector<TCase> cases = {
        {"a, empty, b", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"no lines", {}, ""},
        {"one empty line", {""}, "\r\n"},
        {"two empty lines", {"", ""}, "\r\n\r\n"},
        {"bytes 0, 26, 128-255 and a byte-order mark",
         {std::string_view("\xef\xbb\xbfx\0y", 6), "\x1a\x80\xff"},
         std::string("\xef\xbb\xbfx\0y\r\n\x1a\x80\xff\r\n", 13)},
        {"a line holding a lone CR and LF", {"a\rb", "c\nd"}, "a\rb\r\nc\nd\r\n"},
    };
    TTempFolder temp;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = temp / "out.html";
        SavePageFile(path, c.Lines);
        EXPECT_TRUE(SameBytes(c.Bytes, ReadBytes(path)));
        fs::remove(path);
    }
}

TEST(SavePageFile, WritesALargePageWhole) {
    TTempFolder temp;
    const std::string path = temp / "out.html";
    const std::string longLine(3 << 20, 'x'); // larger than any buffer of the writer
    std::vector<std::string> owned;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        owned.push_back("line " + std::to_string(i));
        expected += owned.back() + "\r\n";
    }
    owned.push_back(longLine);
    expected += longLine + "\r\n";
    const std::vector<std::string_view> lines(owned.begin(), owned.end());
    SavePageFile(path, lines);
    EXPECT_TRUE(SameBytes(expected, ReadBytes(path)));
}

TEST(SavePageFile, ReplacesAnExistingFileWithExactlyTheNewBytes) {
    TTempFolder temp;
    const std::string path = temp / "out.html";
    WriteBytes(path, std::string(10000, 'o'));
    SavePageFile(path, std::vector<std::string_view>{"new"});
    EXPECT_TRUE(SameBytes("new\r\n", ReadBytes(path)));
    SavePageFile(path, std::vector<std::string_view>{});
    EXPECT_TRUE(SameBytes("", ReadBytes(path)));
    EXPECT_EQ(FolderEntries(temp.Path()), std::vector<std::string>{"out.html"});
}

#ifndef _WIN32
// File modes and the umask are POSIX; on Windows the replaced file keeps its attributes (tests/windows).
TEST(SavePageFile, KeepsThePermissionsOfAReplacedFile) {
    TTempFolder temp;
    for (mode_t mode : {mode_t{0640}, mode_t{0600}, mode_t{0755}, mode_t{0604}}) {
        SCOPED_TRACE(mode);
        const std::string path = temp / "out.html";
        WriteBytes(path, "old\r\n");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        SavePageFile(path, std::vector<std::string_view>{"new"});
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_EQ(ReadBytes(path), "new\r\n");
        fs::remove(path);
    }
}
#endif

#ifndef _WIN32
// File modes and the umask are POSIX.
TEST(SavePageFile, GivesANewFileTheUsualPermissions) {
    TTempFolder temp;
    const mode_t old = ::umask(027);
    const std::string path = temp / "out.html";
    SavePageFile(path, std::vector<std::string_view>{"new"});
    ::umask(old);
    EXPECT_EQ(ModeOf(path), mode_t{0640});
}
#endif

#ifndef _WIN32
// Symbolic links need a privilege on Windows.
TEST(SavePageFile, ReplacesTheFileALinkPointsToAndKeepsTheLink) {
    TTempFolder temp;
    fs::create_directory(temp.Path() / "real");
    const std::string target = temp / "real/page.html";
    WriteBytes(target, "old contents\r\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = temp / "link.html";
    fs::create_symlink("real/page.html", link);

    SavePageFile(link, std::vector<std::string_view>{"new"});

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("real/page.html"));
    EXPECT_EQ(ReadBytes(target), "new\r\n");
    EXPECT_EQ(ModeOf(target), mode_t{0640});
    EXPECT_EQ(FolderEntries(temp.Path()), (std::vector<std::string>{"link.html", "real"}));
    EXPECT_EQ(FolderEntries(temp.Path() / "real"), std::vector<std::string>{"page.html"});
}
#endif

TEST(SavePageFile, FailsToCreateWithTheFullPathAndTheSystemsReason) {
    TTempFolder temp;
    const std::string root = temp.Path().string();
    fs::create_directory(temp.Path() / "folder");
    fs::create_directory(temp.Path() / "sub");
    WriteBytes(temp / "plain.html", "plain\r\n");
    struct TCase {
        std::string Name;
        std::string Path;
        std::string Message;
    };
#ifdef _WIN32
    // The system's own codes and texts: wine's are not Windows'.
    using test::SystemMessage;
    const std::vector<TCase> cases = {
        {"missing folder", temp / "missing/out.html",
         "Cannot create file \"" + root + "\\missing\\out.html\". " + SystemMessage(ERROR_PATH_NOT_FOUND)},
        {"missing folder, path not normal", temp / "sub/../missing/./out.html",
         "Cannot create file \"" + root + "\\missing\\out.html\". " + SystemMessage(ERROR_PATH_NOT_FOUND)},
        {"target is a folder", temp / "folder",
         "Cannot create file \"" + root + "\\folder\". " + SystemMessage(ERROR_ACCESS_DENIED)},
        {"a file in the place of a folder", temp / "plain.html/out.html",
         "Cannot create file \"" + root + "\\plain.html\\out.html\". " + SystemMessage(ERROR_PATH_NOT_FOUND)},
    };
#else
    const std::vector<TCase> cases = {
        {"missing folder", temp / "missing/out.html",
         "Cannot create file \"" + root + "/missing/out.html\". No such file or directory"},
        {"missing folder, path not normal", temp / "sub/../missing/./out.html",
         "Cannot create file \"" + root + "/missing/out.html\". No such file or directory"},
        {"target is a folder", temp / "folder", "Cannot create file \"" + root + "/folder\". Is a directory"},
        {"a file in the place of a folder", temp / "plain.html/out.html",
         "Cannot create file \"" + root + "/plain.html/out.html\". Not a directory"},
    };
#endif
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SaveOutcome(c.Path, {"a"}), "EFCreateError: " + c.Message);
    }
    EXPECT_EQ(FolderEntries(temp.Path()), (std::vector<std::string>{"folder", "plain.html", "sub"}));
    EXPECT_TRUE(FolderEntries(temp.Path() / "folder").empty());
    EXPECT_EQ(ReadBytes(temp / "plain.html"), "plain\r\n");
}

TEST(SavePageFile, NamesTheFullPathOfARelativeTarget) {
    TTempFolder temp;
    const fs::path before = fs::current_path();
    fs::current_path(temp.Path());
    const std::string outcome = SaveOutcome("missing/out.html", {"a"});
    fs::current_path(before);
#ifdef _WIN32
    EXPECT_EQ(outcome, "EFCreateError: Cannot create file \"" + temp.Path().string() + "\\missing\\out.html\". " +
                           test::SystemMessage(ERROR_PATH_NOT_FOUND));
#else
    EXPECT_EQ(outcome, "EFCreateError: Cannot create file \"" + temp.Path().string() +
                           "/missing/out.html\". No such file or directory");
#endif
}

TEST(SavePageFile, LeavesATargetThatAnotherProgramHoldsUnchanged) {
    TTempFolder temp;
    const std::string path = temp / "out.html";
    WriteBytes(path, "held by another program\r\n");
    {
        TForeignWriteLock lock(path);
        ASSERT_TRUE(lock.Held());
        const std::string outcome = SaveOutcome(path, {"new"});
        EXPECT_EQ(outcome.rfind("EFCreateError: Cannot create file \"" + path + "\". ", 0), 0u) << outcome;
    }
    EXPECT_EQ(ReadBytes(path), "held by another program\r\n");
    EXPECT_EQ(FolderEntries(temp.Path()), std::vector<std::string>{"out.html"});
}

#ifndef _WIN32
// A limit on file sizes (RLIMIT_FSIZE) is POSIX.
TEST(SavePageFile, KeepsThePreviousFileWhenTheWriteFallsShort) {
    TTempFolder temp;
    const std::string path = temp / "out.html";
    WriteBytes(path, "previous\r\n");
    const std::string longLine(64 * 1024, 'x');
    const std::vector<std::string_view> lines{longLine, longLine};

    // A limit on the size of files this process writes makes the write fall short; the signal that would
    // end the process is held off for the while.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1000;
    auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_EQ(SaveOutcome(path, lines), "EWriteError: Stream write error");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(ReadBytes(path), "previous\r\n");
    EXPECT_EQ(FolderEntries(temp.Path()), std::vector<std::string>{"out.html"});
}
#endif

#ifndef _WIN32
// File modes are POSIX; on Windows a read-only file is tested in tests/windows.
TEST(SavePageFile, FailsWhereItMayNotWrite) {
    // Root may write any file or folder whatever its permissions: the files are written as an ordinary user.
    std::string reason;
    const std::optional<test::TOrdinaryUser> user = test::OrdinaryUser(reason);
    if (!user)
        GTEST_SKIP() << reason;
    TTempFolder temp;
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    fs::create_directory(temp.Path() / "locked");
    const std::string readOnly = temp / "read-only.html";
    WriteBytes(readOnly, "old\r\n");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(::chmod((temp / "locked").c_str(), 0555), 0);
    const std::string root = temp.Path().string();
    const test::TRunResult run = test::RunAsUser(*user, [&] {
        std::string errors;
        for (const std::string& path : {readOnly, temp / "locked/out.html"})
            errors += SaveOutcome(path, {"new"}) + "\n";
        return errors;
    });
    EXPECT_EQ(run.Out, "EFCreateError: Cannot create file \"" + root +
                           "/read-only.html\". Permission denied\n"
                           "EFCreateError: Cannot create file \"" +
                           root + "/locked/out.html\". Permission denied\n");
    EXPECT_EQ(ReadBytes(readOnly), "old\r\n");
    EXPECT_TRUE(FolderEntries(temp.Path() / "locked").empty());
}
#endif

#ifndef _WIN32
// Standard output as a descriptor is POSIX; on Windows the standard streams are tested in tests/windows.
// Runs write with the process's standard output on fd, and puts it back afterwards.
template <class TWrite> void WithStandardOutput(int fd, TWrite&& write) {
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(fd, STDOUT_FILENO);
    struct TRestore {
        int Saved;
        ~TRestore() {
            ::dup2(Saved, STDOUT_FILENO);
            ::close(Saved);
        }
    } restore{saved};
    write();
}

TEST(WritePageLines, WritesToAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    WithStandardOutput(fds[1], [] { WritePageLines(std::vector<std::string_view>{"a", "", "b"}); });
    ::close(fds[1]);
    std::string bytes;
    char buffer[64];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    EXPECT_TRUE(SameBytes("a\r\n\r\nb\r\n", bytes));
}

TEST(WritePageLines, RaisesAWriteErrorWhenTheBytesCannotGo) {
    // Without a reader the pipe refuses the bytes; the signal that would end the process is held off.
    auto* const previous = std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    WithStandardOutput(fds[1], [] {
        EXPECT_EQ(test::Outcome([] { WritePageLines(std::vector<std::string_view>{"a"}); }),
                  "EWriteError: Stream write error");
    });
    ::close(fds[1]);
    std::signal(SIGPIPE, previous);

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        WithStandardOutput(full, [] {
            EXPECT_EQ(test::Outcome([] { WritePageLines(std::vector<std::string_view>{"a"}); }),
                      "EWriteError: Stream write error");
        });
        ::close(full);
    }
}

#endif

} // namespace
} // namespace datesort
