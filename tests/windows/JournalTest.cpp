// The journal of a rewrite in place on Windows: a target with a second hard link, its run killed outright
// at each step of the conversion, is afterwards the old page, or the new one, or has a complete journal
// (hidden beside it, or in %LOCALAPPDATA%\Datesort) from which the next run restores the new page and says
// so; and a journal is taken only for the very file it names, as the rewrite could have left it.
#include "AtSteps.h"
#include "ChildProcess.h"
#include "JournalKillCases.h"
#include "TestSupport.h"
#include "Win32Journal.h"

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
// Longer than the new page, so that a rewrite cut short leaves the old page's end behind the new start.
const std::string OldOutput = std::string(160, '-') + "\r\nan earlier output\r\n";

using test::KillCases;
using test::TKillCase;
using test::TPageState;

// Sets an environment variable of this process for as long as the object lives.
class TEnvironmentSetting {
public:
    TEnvironmentSetting(const wchar_t* name, const std::string& value) : name_(name) {
        wchar_t old[32768];
        const DWORD n = ::GetEnvironmentVariableW(name, old, 32768);
        had_ = n > 0 && n < 32768;
        if (had_)
            old_.assign(old, n);
        ::SetEnvironmentVariableW(name, Utf16(value).c_str());
    }
    ~TEnvironmentSetting() { ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
    TEnvironmentSetting(const TEnvironmentSetting&) = delete;
    TEnvironmentSetting& operator=(const TEnvironmentSetting&) = delete;

private:
    const wchar_t* name_;
    std::wstring old_;
    bool had_ = false;
};

// A page, and its earlier output with a second hard link (so that the output is rewritten in place).
struct TLinkedOutput {
    TTempFolder Temp;
    std::string PagePath = Temp / "page.html";
    std::string Out = Temp / "out";
    std::string Target = Temp / "out/page.html";
    std::string Other = Temp / "out/other.html";
    std::string State = Temp / "state";

    TLinkedOutput() {
        fs::create_directory(Temp.Path() / "out");
        fs::create_directory(Temp.Path() / "state");
        WriteBytes(PagePath, Page);
        WriteBytes(Other, OldOutput);
        EXPECT_TRUE(::CreateHardLinkW(Utf16(Target).c_str(), Utf16(Other).c_str(), nullptr));
    }

    // Returns the journals in the output's folder and in the state folder's Datesort folder.
    std::vector<std::string> Journals() const {
        std::vector<std::string> journals;
        for (const fs::path& folder : {Temp.Path() / "out", Temp.Path() / "state/Datesort"})
            if (fs::is_directory(folder))
                for (const std::string& name : FolderEntries(folder))
                    if (name.ends_with(".datesort-journal") && !fs::is_directory(folder / name))
                        journals.push_back((folder / name).filename().string());
        return journals;
    }
};

TEST(Win32Journal, KilledAtEveryStepOfARewriteInPlaceTheNextRunRestoresTheNewPage) {
    // Where the journal stands: beside the target, or in the state folder when the name beside it is taken
    // by something the run may not replace (a folder of that name).
    for (const bool besideTaken : {false, true})
        for (const TKillCase& c : KillCases) {
            SCOPED_TRACE(std::string(besideTaken ? "journal in the state folder, " : "journal beside the target, ") +
                         "killed " + c.Name);
            TLinkedOutput files;
            const TEnvironmentSetting appData(L"LOCALAPPDATA", files.State);
            const std::string beside = files.Temp / "out/.page.html.datesort-journal";
            if (besideTaken)
                fs::create_directory(beside);
            const test::TRunResult killed = test::RunProgram(
                DATESORT_KILLED_REWRITE, {.Args = {std::to_string(static_cast<int>(c.Step)), files.PagePath, files.Out},
                                          .Env = {"LOCALAPPDATA=" + files.State}});
            ASSERT_EQ(killed.ExitStatus, 9) << killed.Err;

            const std::string left = ReadBytes(files.Target);
            switch (c.Page) {
            case TPageState::Old:
                EXPECT_EQ(left, OldOutput);
                break;
            case TPageState::Mixed:
                EXPECT_NE(left, OldOutput);
                EXPECT_NE(left, Sorted);
                EXPECT_EQ(left.substr(0, Sorted.size() / 2), Sorted.substr(0, Sorted.size() / 2));
                break;
            case TPageState::New:
                EXPECT_EQ(left, Sorted);
                break;
            }
            EXPECT_EQ(ReadBytes(files.Other), left) << "the file's other name";
            const std::vector<std::string> journals = files.Journals();
            ASSERT_EQ(journals.size(), c.JournalLeft ? 1u : 0u);
            if (c.JournalLeft) {
                const std::string journal = besideTaken ? files.State + "\\Datesort\\" + journals[0] : beside;
                EXPECT_EQ(journals[0].starts_with("."), !besideTaken) << journals[0];
                EXPECT_NE(::GetFileAttributesW(Utf16(journal).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u)
                    << journal << " is hidden";
            }

            // The next run completes the rewrite before it reads the page, and says so.
            std::vector<std::string> said;
            std::string atLoaded;
            TConvertOptions options;
            options.OnRecovered = [&](std::string_view message) { said.emplace_back(message); };
            const test::TAtStep atStep = [&](TConvertStep step) {
                if (step == TConvertStep::Loaded)
                    atLoaded = ReadBytes(files.Target);
            };
            EXPECT_EQ(test::Outcome([&] {
                          test::ConvertAtSteps(files.PagePath, files.Out, TStopper("END"), {}, options, atStep);
                      }),
                      "ok");
            EXPECT_EQ(said, c.JournalLeft
                                ? std::vector<std::string>{"an interrupted rewrite was completed from its journal"}
                                : std::vector<std::string>{});
            EXPECT_EQ(atLoaded, c.JournalLeft ? Sorted : OldOutput);
            EXPECT_EQ(ReadBytes(files.Target), Sorted);
            EXPECT_EQ(ReadBytes(files.Other), Sorted);
            EXPECT_EQ(files.Journals(), std::vector<std::string>{});
        }
}

// Returns the path of the file at path as the system stores it, links resolved.
std::string CanonicalOf(const std::string& path) {
    HANDLE file = ::CreateFileW(Utf16(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string canonical = platform::win32::FinalPathOf(file);
    ::CloseHandle(file);
    return canonical;
}

TEST(Win32Journal, AJournalIsTakenOnlyForTheVeryFileItNamesAsTheRewriteLeftIt) {
    struct TCase {
        const char* Name;
        bool Complete;      // the journal is whole (its checksum holds)
        bool OtherPath;     // it names another path
        bool OtherIdentity; // it names another file's identity
        bool OtherSize;     // its old size is its new one: the target's size is none its rewrite leaves
        bool Completed;     // the rewrite is completed from it
        bool Removed;       // the journal goes
    };
    const TCase cases[] = {
        {"a complete journal of this file", true, false, false, false, true, true},
        {"a journal cut short (killed while it was written)", false, false, false, false, false, true},
        {"a journal of the same file under its other name", true, true, false, false, false, false},
        {"a journal of another file (a new file in the target's place)", true, false, true, false, false, false},
        {"a journal of a size the target does not have (changed since)", true, false, false, true, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLinkedOutput files;
        const TEnvironmentSetting appData(L"LOCALAPPDATA", files.State);
        const std::optional<platform::TFileIdentity> identity = platform::IdentityOf(files.Target);
        const std::string canonical = CanonicalOf(files.Target);
        ASSERT_TRUE(identity.has_value());
        ASSERT_FALSE(canonical.empty());

        platform::TJournalHeader header{*identity, canonical, c.OtherSize ? Sorted.size() : OldOutput.size(),
                                        Sorted.size()};
        if (c.OtherPath)
            header.TargetPath = CanonicalOf(files.Other); // the same file's other name
        if (c.OtherIdentity)
            header.Target.Low ^= 1;
        const std::string head = platform::JournalHead(header);
        std::string journal = head + Sorted + platform::JournalTail(head, Sorted);
        if (!c.Complete)
            journal.resize(journal.size() - 5);
        const std::string journalPath = files.Temp / "out/.page.html.datesort-journal";
        WriteBytes(journalPath, journal);

        EXPECT_EQ(platform::CompleteInterruptedRewrite(files.Target), c.Completed);
        EXPECT_EQ(ReadBytes(files.Target), c.Completed ? Sorted : OldOutput);
        EXPECT_EQ(fs::exists(fs::path(Utf16(journalPath))), !c.Removed);
    }
}

} // namespace
} // namespace datesort
