// Where the output goes on Windows: under the page's name as its folder stores it (not a short name or
// another case typed), an existing output replaced under its own stored name, a symbolic link written
// through and a file with several hard links rewritten in place, as on Linux.
#include "TestSupport.h"

#include "datesort/Convert.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace datesort {
namespace {

namespace fs = std::filesystem;
using test::FolderEntries;
using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

const std::string Page(test::ChangingPage), Sorted(test::ChangingPageSorted);
const std::string OldOutput = "an earlier output\r\n";

std::string Convert(const std::string& page, const std::string& folder) {
    return test::Outcome([&] { ConvertFile(page, folder, TStopper("END"), {}, TConvertOptions{}); });
}

// Returns the short name the system gives the file at path; empty when it gives none other than its own.
std::string ShortNameOf(const std::string& path) {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD n = ::GetShortPathNameW(Utf16(path).c_str(), buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    const std::string shortPath = fs::path(std::wstring(buffer, n)).filename().string();
    return shortPath == fs::path(path).filename().string() ? std::string() : shortPath;
}

TEST(Win32OutputNames, TheOutputTakesThePagesStoredNameAndAnExistingOutputKeepsItsOwn) {
    struct TCase {
        const char* Name;
        std::string Stored;  // the page's name in its folder
        std::string Typed;   // as the user names it; empty: its short name
        std::string Earlier; // an existing output's name, empty for none
        std::string Left;    // the output's name afterwards
    };
    const TCase cases[] = {
        {"typed in other letters' case", "a.html", "A.HTML", "", "a.html"},
        {"an earlier output in a third case", "a.html", "A.HTML", "A.Html", "A.Html"},
        {"typed by its short name", "Very long page name.html", "", "", "Very long page name.html"},
        {"typed by its short name, an earlier output under the long one", "Very long page name.html", "",
         "Very long page name.html", "Very long page name.html"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempFolder temp;
        fs::create_directory(temp.Path() / "out");
        WriteBytes(temp / c.Stored, Page);
        std::string typed = c.Typed;
        if (typed.empty()) {
            typed = ShortNameOf(temp / c.Stored);
            if (typed.empty()) {
                std::printf("skipped: the system gives %s no short name\n", c.Stored.c_str());
                continue;
            }
        }
        if (!c.Earlier.empty())
            WriteBytes(temp / ("out/" + c.Earlier), OldOutput);
        EXPECT_EQ(Convert(temp / typed, temp / "out"), "ok");
        EXPECT_EQ(FolderEntries(temp.Path() / "out"), std::vector<std::string>{c.Left});
        EXPECT_EQ(ReadBytes(temp / ("out/" + c.Left)), Sorted);
    }
}

TEST(Win32OutputLinks, AFileWithSeveralLinksIsRewrittenInPlaceAndASymbolicLinkIsWrittenThrough) {
    {
        SCOPED_TRACE("hard links");
        const TTempFolder temp;
        fs::create_directory(temp.Path() / "out");
        WriteBytes(temp / "page.html", Page);
        WriteBytes(temp / "out/other.html", OldOutput);
        ASSERT_TRUE(
            ::CreateHardLinkW(Utf16(temp / "out/page.html").c_str(), Utf16(temp / "out/other.html").c_str(), nullptr));
        EXPECT_EQ(Convert(temp / "page.html", temp / "out"), "ok");
        EXPECT_EQ(FolderEntries(temp.Path() / "out"), (std::vector<std::string>{"other.html", "page.html"}));
        EXPECT_EQ(ReadBytes(temp / "out/page.html"), Sorted);
        EXPECT_EQ(ReadBytes(temp / "out/other.html"), Sorted) << "the file's other name";
    }
    {
        SCOPED_TRACE("the page itself, with a second link");
        const TTempFolder temp;
        WriteBytes(temp / "page.html", Page);
        ASSERT_TRUE(::CreateHardLinkW(Utf16(temp / "other.html").c_str(), Utf16(temp / "page.html").c_str(), nullptr));
        EXPECT_EQ(Convert(temp / "page.html", temp.Path().string()), "ok");
        EXPECT_EQ(ReadBytes(temp / "page.html"), Sorted);
        EXPECT_EQ(FolderEntries(temp.Path()), (std::vector<std::string>{"other.html", "page.html"}));
    }
    {
        SCOPED_TRACE("a symbolic link");
        const TTempFolder temp;
        fs::create_directory(temp.Path() / "out");
        fs::create_directory(temp.Path() / "elsewhere");
        WriteBytes(temp / "page.html", Page);
        WriteBytes(temp / "elsewhere/real.html", OldOutput);
        // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE: without it only an administrator may make one.
        // Wine says it made one and makes nothing.
        if (!::CreateSymbolicLinkW(Utf16(temp / "out/page.html").c_str(), Utf16(temp / "elsewhere/real.html").c_str(),
                                   0x2) ||
            ::GetFileAttributesW(Utf16(temp / "out/page.html").c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::printf("skipped: the system makes no symbolic link here (%lu)\n", ::GetLastError());
            return;
        }
        EXPECT_EQ(Convert(temp / "page.html", temp / "out"), "ok");
        EXPECT_NE(::GetFileAttributesW(Utf16(temp / "out/page.html").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u)
            << "the link stays";
        EXPECT_EQ(ReadBytes(temp / "elsewhere/real.html"), Sorted);
        EXPECT_EQ(FolderEntries(temp.Path() / "elsewhere"), std::vector<std::string>{"real.html"});
        EXPECT_EQ(FolderEntries(temp.Path() / "out"), std::vector<std::string>{"page.html"});
    }
}

} // namespace
} // namespace datesort
