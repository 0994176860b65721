// Another program acts on the page at each step of a conversion on Windows. The page is held open, shared
// for reading and renaming only, until its output is in place: a writer is refused, and the run sorts the
// page exactly; a program that renames the page away and another file into its place is let through, and the run
// then fails with the changed-page message, its target left as it was. The page's own folder as output
// folder still works while the page is held.
#include "AtSteps.h"
#include "TestSupport.h"

#include "datesort/Convert.h"
#include "datesort/Errors.h"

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

const std::string PageA(test::ChangingPage), PageB(test::ChangingPageRewritten), SortedA(test::ChangingPageSorted);

// A deletion is not among them: wine keeps a deleted file's name until its last handle closes, where
// Windows marks it pending (or removes the name), which the run sees.
enum class TChange { Rewrite, Replace, RenameAway };

struct TChangeCase {
    const char* Name;
    TChange Change;
    bool Refused;                  // the system refuses the other program while the page is held
    const char* After;             // the page as the other program leaves it: "A" or "B"
    std::vector<std::string> Left; // the folder's names afterwards
};

const TChangeCase Changes[] = {
    {"opened for writing", TChange::Rewrite, true, "A", {}},
    // Moving a file over one that is open is refused whatever its sharing.
    {"replaced by a new file moved over it", TChange::Replace, true, "A", {}},
    {"renamed away and a new file moved into its place",
     TChange::RenameAway,
     false,
     "B",
     {"out", "page.html", "page.html.old"}},
};

const TConvertStep Steps[] = {TConvertStep::Loaded, TConvertStep::Sorted, TConvertStep::Writing, TConvertStep::Flushed};

// Acts on the page as another program would; returns whether the system let it.
bool Change(TChange change, const std::string& path) {
    switch (change) {
    case TChange::Rewrite: {
        HANDLE file = ::CreateFileW(Utf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD n = 0;
        ::WriteFile(file, PageB.data(), static_cast<DWORD>(PageB.size()), &n, nullptr);
        ::CloseHandle(file);
        return true;
    }
    case TChange::Replace:
        WriteBytes(path + ".saved", PageB);
        return ::MoveFileExW(Utf16(path + ".saved").c_str(), Utf16(path).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    case TChange::RenameAway:
        WriteBytes(path + ".saved", PageB);
        return ::MoveFileExW(Utf16(path).c_str(), Utf16(path + ".old").c_str(), 0) != 0 &&
               ::MoveFileExW(Utf16(path + ".saved").c_str(), Utf16(path).c_str(), 0) != 0;
    }
    return false;
}

TEST(Win32ConcurrentChange, AWriterIsRefusedAndARenameOrDeletionFailsTheRun) {
    for (const bool intoOwnFolder : {false, true}) {
        for (const TChangeCase& change : Changes) {
            for (const TConvertStep step : Steps) {
                SCOPED_TRACE(std::string(change.Name) + ", at step " + std::to_string(static_cast<int>(step)) +
                             (intoOwnFolder ? ", into the page's own folder" : ", into another folder"));
                TTempFolder temp;
                fs::create_directory(temp.Path() / "out");
                const std::string page = temp / "page.html";
                WriteBytes(page, PageA);
                bool let = false;
                const test::TAtStep atStep = [&](TConvertStep reached) {
                    if (reached == step)
                        let = Change(change.Change, page);
                };
                const std::string folder = intoOwnFolder ? temp.Path().string() : temp / "out";
                const std::string outcome =
                    test::Outcome([&] { test::ConvertAtSteps(page, folder, TStopper("END"), {}, {}, atStep); });
                EXPECT_EQ(let, !change.Refused);
                std::error_code ignored;
                fs::remove(page + ".saved", ignored);
                if (change.Refused) {
                    EXPECT_EQ(outcome, "ok");
                    EXPECT_EQ(ReadBytes(intoOwnFolder ? page : temp / "out/page.html"), SortedA);
                    continue;
                }
                EXPECT_EQ(outcome, "EPageChangedError: The page \"" + page +
                                       "\" was changed by another program while it was read");
                EXPECT_TRUE(fs::is_empty(temp.Path() / "out"));
                const std::string after = change.After;
                EXPECT_EQ(ReadBytes(page), after == "A" ? PageA : PageB);
                EXPECT_EQ(FolderEntries(temp.Path()), change.Left) << "a temporary file stayed behind";
            }
        }
    }
}

} // namespace
} // namespace datesort
