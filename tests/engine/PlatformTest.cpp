// The platform layer: how system failures map to the codes and texts the user is shown, and full paths.
#include "platform/Platform.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace datesort::platform {
namespace {

using test::TTempFolder;

// The errno alone picks the result except for ENOENT, where the same error gives code 2 or 3
// depending on the path. Errors outside the table keep their own number as the code, which also
// ends the text.
TEST(OpenFailure, MapsSystemErrorsToTheMessageTable) {
    TTempFolder temp;
    // Neither page is created. The first path lies in the temporary folder, which exists, so
    // ENOENT means a missing file (2). The folder of the second does not exist, so the same errno
    // means an invalid name (3).
    const std::string inExistingFolder = temp / "page.html";
    const std::string inMissingFolder = temp / "missing/page.html";
    struct TCase {
        std::string Name;
        int Err;
        std::string Path;
        int Code;
        std::string Message;
    };
    const std::vector<TCase> cases = {
        {"missing file", ENOENT, inExistingFolder, 2, "File not found"},
        {"missing folder", ENOENT, inMissingFolder, 3, "Invalid filename"},
        {"not a folder on the path", ENOTDIR, inExistingFolder, 3, "Invalid filename"},
        {"name too long", ENAMETOOLONG, inExistingFolder, 3, "Invalid filename"},
        {"too many files (process)", EMFILE, inExistingFolder, 4, "Too many open files"},
        {"too many files (system)", ENFILE, inExistingFolder, 4, "Too many open files"},
        {"no right", EACCES, inExistingFolder, 5, "File access denied"},
        {"not permitted", EPERM, inExistingFolder, 5, "File access denied"},
        {"a folder", EISDIR, inExistingFolder, 5, "File access denied"},
        {"I/O failure", EIO, inExistingFolder, EIO, "I/O error " + std::to_string(EIO)},
        {"disk full", ENOSPC, inExistingFolder, ENOSPC, "I/O error " + std::to_string(ENOSPC)},
        {"would block", EAGAIN, inExistingFolder, EAGAIN, "I/O error " + std::to_string(EAGAIN)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const EInOutError error = OpenFailure(c.Err, c.Path);
        EXPECT_EQ(error.Code(), c.Code);
        EXPECT_EQ(std::string(error.what()), c.Message);
    }
}

// Of these cases only EISDIR gets a table code. ENOENT stays "I/O error 2" although 2 means "File
// not found" for an open, and EIO and EISDIR both end with code 5, so only the message tells them
// apart.
TEST(ReadFailure, NeverTakesAnErrnoForATableCodeOfTheSameNumber) {
    struct TCase {
        int Err;
        int Code;
        std::string Message;
    };
    const std::vector<TCase> cases = {
        {EIO, EIO, "I/O error 5"},
        {ENOENT, ENOENT, "I/O error 2"},
        {EBADF, EBADF, "I/O error 9"},
        {EISDIR, 5, "File access denied"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Err);
        const EInOutError error = ReadFailure(c.Err);
        EXPECT_EQ(error.Code(), c.Code);
        EXPECT_EQ(std::string(error.what()), c.Message);
    }
}

TEST(SystemText, IsTheSystemsTextWithoutTrailingFullStopsOrBlanks) {
    EXPECT_EQ(SystemText(ENOENT), "No such file or directory");
    EXPECT_EQ(SystemText(EISDIR), "Is a directory");
    EXPECT_EQ(SystemText(EACCES), "Permission denied");
    EXPECT_EQ(SystemText(EAGAIN), "Resource temporarily unavailable");
}

TEST(FullPath, IsAbsoluteAndLexicallyNormal) {
    EXPECT_EQ(FullPath("/a/b/../c/./d.html"), "/a/c/d.html");
    EXPECT_EQ(FullPath("/a//b.html"), "/a/b.html");
    // "x" need not exist, because ".." cancels it in the text of the path. What is left, y.html,
    // must stand below the current folder.
    const std::string relative = FullPath("x/../y.html");
    ASSERT_FALSE(relative.empty());
    EXPECT_EQ(relative.front(), '/');
    EXPECT_EQ(relative, (std::filesystem::current_path() / "y.html").string());
}

// Memory given back leaves the process's resident memory at once, and only the pages wholly inside the range
// go: the bytes before and after them (the allocator's bookkeeping, a neighbour's data) keep their values.
TEST(ReturnMemory, DropsTheWholePagesInsideTheRangeAndNothingAroundThem) {
    // The first two fields of statm are the total and the resident size, counted in pages. If they
    // cannot be read both stay 0, and the comparison below fails instead of passing by accident.
    const auto residentBytes = [] {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t size = 0, resident = 0;
        statm >> size >> resident;
        return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    };
    const std::size_t size = std::size_t{64} << 20;
    const std::unique_ptr<char[]> memory(new char[size]);
    // new char[] leaves the memory untouched, so its pages need not be resident yet. Writing to
    // all of it makes them count in the figure taken next.
    std::memset(memory.get(), 1, size);
    const std::uint64_t before = residentBytes();
    ReturnMemory(memory.get(), size);
    // At least 60 of the 64 MiB must be gone. The slack covers partial pages at the ends and
    // whatever else the process takes up meanwhile.
    EXPECT_LT(residentBytes() + (std::uint64_t{60} << 20), before);

    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<char> bytes(8 * page, 'x');
    char* const from = bytes.data() + 100;
    const std::size_t length = 5 * page;
    ReturnMemory(from, length);
    // The start is rounded up to a page and the end down, both as offsets into bytes. With
    // 4096-byte pages and data 16 bytes into a page, from is at 116, so first is 4096 - 16 = 4080.
    // The end, 20596, rounds down to 20480, so last is 20464: four whole pages.
    const auto first = static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page -
                                                reinterpret_cast<std::uintptr_t>(bytes.data()));
    const auto last = static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(from) + length) / page * page -
                                               reinterpret_cast<std::uintptr_t>(bytes.data()));
    ASSERT_LT(first, last);
    // Dropped pages read as zeros when touched again, so the zeros must begin and end exactly at
    // the page bounds.
    for (std::size_t k = 0; k < bytes.size(); ++k)
        ASSERT_EQ(bytes[k], k >= first && k < last ? '\0' : 'x') << "byte " << k;
}

} // namespace
} // namespace datesort::platform
