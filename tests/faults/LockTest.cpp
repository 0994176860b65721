// Another program holds the page or the target locked: reading a page locked for writing and replacing a
// locked target must fail without touching either; a page that others only read converts.
#include "FaultSupport.h"
#include "TestSupport.h"

#include "datesort/Convert.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace datesort::test {
namespace {

// Holds a lock on the input page or on the existing target with TLockHolder, runs ConvertFile
// against it, and compares the outcome text and the bytes on disk with what that lock should lead
// to. The first test goes through a table of lock kinds with a separate output folder and retries
// refused cases after the release. The second converts a page into its own folder.
const TLogSink NoLog = [](std::string_view) {};

// The June 2 paragraph stands before June 1, so a conversion that goes through has to change the
// bytes.
const std::string Page = "head\r\n<p>June 2, 2009 two\r\n<p>June 1, 2009 one\r\n";
const std::string Sorted = "head\r\n<p>June 1, 2009 one\r\n<p>June 2, 2009 two\r\n";
// Differs from both Page and Sorted, so a target that was replaced cannot pass for one left alone.
const std::string OldTarget = "<p>an older sorted page\r\n";

struct TLockCase {
    const char* Name;
    bool LockTarget; // else the page is locked
    TLockKind Kind;
    // Depends on the side as well as the kind: a read lock on the page lets the conversion
    // through, the same lock on the target refuses it.
    bool Refused; // whether the conversion must fail while the lock is held
};

TEST(Locks, LockedPageOrTargetIsLeftAlone) {
    const TLockCase cases[] = {
        {"page write-locked", false, TLockKind::OfdWrite, true},
        {"page write-locked with a classic lock", false, TLockKind::PosixWrite, true},
        {"page read-locked", false, TLockKind::OfdRead, false},
        {"target write-locked", true, TLockKind::OfdWrite, true},
        {"target write-locked with a classic lock", true, TLockKind::PosixWrite, true},
        {"target read-locked", true, TLockKind::OfdRead, true},
    };
    for (const TLockCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder temp;
        const std::string input = temp / "page.html";
        const std::string outFolder = temp / "out";
        const std::string target = outFolder + "/page.html";
        std::filesystem::create_directory(outFolder);
        WriteBytes(input, Page);
        WriteBytes(target, OldTarget);

        TLockHolder holder(c.LockTarget ? target : input, c.Kind);
        // Without a lock really held, the refusals expected below would prove nothing.
        ASSERT_TRUE(holder.Held());
        const std::string outcome = Outcome([&] { ConvertFile(input, outFolder, DefaultStopper, NoLog, '/'); });
        if (!c.Refused) {
            EXPECT_EQ(outcome, "ok");
            EXPECT_TRUE(SameBytes(Sorted, ReadBytes(target)));
            continue;
        }
        EXPECT_EQ(outcome, c.LockTarget ? "EFCreateError: Cannot create file \"" + target +
                                              "\". Another program has the file open"
                                        : "EInOutError 32: Another program holds the page locked");
        EXPECT_TRUE(SameBytes(OldTarget, ReadBytes(target)));
        EXPECT_TRUE(SameBytes(Page, ReadBytes(input)));
        // A single name also shows that the refused run left no temporary file beside the target.
        EXPECT_EQ(FolderEntries(outFolder), std::vector<std::string>{"page.html"});

        // Once the other program lets go, the conversion goes through.
        holder.Release();
        EXPECT_EQ(Outcome([&] { ConvertFile(input, outFolder, DefaultStopper, NoLog, '/'); }), "ok");
        EXPECT_TRUE(SameBytes(Sorted, ReadBytes(target)));
    }
}

TEST(Locks, LockedPageInItsOwnFolderStaysAsItWas) {
    TTempFolder temp;
    const std::string input = temp / "page.html";
    WriteBytes(input, Page);
    TLockHolder holder(input, TLockKind::OfdWrite);
    ASSERT_TRUE(holder.Held());
    // The page is its own target here, and the error expected is the one for a locked page, not
    // "Cannot create file".
    EXPECT_EQ(Outcome([&] { ConvertFile(input, temp.Path().string(), DefaultStopper, NoLog, '/'); }),
              "EInOutError 32: Another program holds the page locked");
    EXPECT_TRUE(SameBytes(Page, ReadBytes(input)));
    EXPECT_EQ(FolderEntries(temp.Path().string()), std::vector<std::string>{"page.html"});
}

} // namespace
} // namespace datesort::test
