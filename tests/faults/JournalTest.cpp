// A page that is its own target, rewritten in place (it has a second hard link, or its folder refuses a
// rename), with the program killed outright at each step of the rewrite: afterwards the page is the old
// one, or the new one, or it has a complete journal beside it (or in the state folder) from which the next
// run restores the new page, and says so.
#include "AtSteps.h"
#include "FaultSupport.h"
#include "JournalKillCases.h"
#include "TestSupport.h"

#include "datesort/Convert.h"
#include "platform/Journal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace datesort::test {
namespace {

namespace fs = std::filesystem;

const TStopper Stopper{std::string(DefaultStopper)};

using test::KillCases;
using test::TKillCase;
using test::TPageState;

// Where the journal stands: beside the page (a second hard link keeps a rename away), or in the state
// folder (the page's folder is not the user's to write).
struct TPlaceCase {
    const char* Name;
    bool SecondLink;
    mode_t FolderMode;
};

const TPlaceCase PlaceCases[] = {
    {"a page with a second hard link", true, 0755},
    {"a page in a folder the user may not write", false, 0555},
};

// Returns the paths of the journals in folder.
std::vector<std::string> JournalsIn(const std::string& folder) {
    std::vector<std::string> journals;
    if (!fs::is_directory(folder))
        return journals;
    for (const std::string& name : FolderEntries(folder))
        if (name.ends_with(".datesort-journal"))
            journals.push_back(folder + "/" + name);
    return journals;
}

TEST(Journal, KilledAtEveryStepOfARewriteInPlaceTheNextRunRestoresTheNewPage) {
    std::string reason;
    const std::optional<TOrdinaryUser> user = OrdinaryUser(reason);
    if (!user)
        GTEST_SKIP() << "no ordinary user to run as: " << reason;
    const std::string old = MakePage(256 << 10, 27);
    TTempFolder temp;
    fs::permissions(temp.Path(), fs::perms(0755));
    const std::string sorted = temp / "sorted";
    fs::create_directory(sorted);
    WriteBytes(temp / "page.html", old);
    ConvertFile(
        temp / "page.html", sorted, DefaultStopper, [](std::string_view) {}, '/');
    const std::string fresh = ReadLarge(sorted + "/page.html");
    ASSERT_NE(fresh, old);
    // A run on a restored page goes on to sort it again: the new page sorted once more.
    fs::create_directory(sorted + "/again");
    ConvertFile(
        sorted + "/page.html", sorted + "/again", DefaultStopper, [](std::string_view) {}, '/');
    const std::string again = ReadLarge(sorted + "/again/page.html");

    for (const TPlaceCase& place : PlaceCases)
        for (const TKillCase& c : KillCases) {
            SCOPED_TRACE(std::string(place.Name) + ", killed " + c.Name);
            const std::string folder = temp / "pages";
            const std::string state = temp / "state";
            if (fs::exists(folder))
                fs::permissions(folder, fs::perms(0755));
            fs::remove_all(folder);
            fs::remove_all(state);
            fs::create_directory(folder);
            fs::create_directory(state);
            const std::string page = folder + "/page.html";
            WriteBytes(page, old);
            std::vector<std::string> names{"page.html"};
            if (place.SecondLink) {
                fs::create_hard_link(page, folder + "/other.html");
                names.insert(names.begin(), "other.html");
            }
            // As root: the page and the state folder the user's, the page's folder root's when the user may
            // not write it. Otherwise the user is the one running the tests, who owns them all.
            if (HasRootRights()) {
                ASSERT_EQ(::chown(page.c_str(), user->Uid, user->Gid), 0);
                ASSERT_EQ(::chown(state.c_str(), user->Uid, user->Gid), 0);
                ASSERT_EQ(::chown(folder.c_str(), place.SecondLink ? user->Uid : 0, 0), 0);
            }
            ASSERT_EQ(::chmod(page.c_str(), 0644), 0);
            fs::permissions(folder, fs::perms(place.FolderMode));
            // The run converts the page into its own folder, as the user.
            const auto convert = [&](const TConvertOptions& options, const TAtStep& atStep) {
                ::setenv("XDG_STATE_HOME", state.c_str(), 1);
                ConvertAtSteps(
                    page, folder, Stopper, [](std::string_view) {}, options, atStep);
            };

            const TRunResult killed = RunAsUser(*user, [&] {
                convert({}, [&](TConvertStep step) {
                    if (step == c.Step)
                        ::kill(::getpid(), SIGKILL);
                });
                return std::string("went on");
            });
            EXPECT_EQ(killed.Signal, SIGKILL) << killed.Out;

            const std::string now = ReadLarge(page);
            const TPageState expected = c.Page;
            EXPECT_EQ(now == old, expected == TPageState::Old) << now.size() << " bytes";
            EXPECT_EQ(now == fresh, expected == TPageState::New) << now.size() << " bytes";
            std::vector<std::string> journals = JournalsIn(folder);
            for (const std::string& journal : JournalsIn(state + "/datesort"))
                journals.push_back(journal);
            ASSERT_EQ(journals.size(), c.JournalLeft ? 1u : 0u);
            if (c.JournalLeft) {
                // Beside the page where its folder takes it, else in the state folder.
                EXPECT_EQ(fs::path(journals.front()).parent_path() == folder, place.SecondLink);
                const std::string bytes = ReadLarge(journals.front());
                const auto journal = platform::ReadJournal(bytes);
                ASSERT_TRUE(journal.has_value());
                EXPECT_TRUE(SameBytes(fresh, journal->Content));
            }

            // The next run completes the rewrite before it reads the page, and then sorts what it restored.
            const TRunResult next = RunAsUser(*user, [&] {
                std::string said;
                TConvertOptions options;
                options.OnRecovered = [&](std::string_view line) { said += std::string(line) + "\n"; };
                convert(options, [&](TConvertStep step) {
                    if (step == TConvertStep::Loaded) {
                        const std::string loaded = ReadLarge(page);
                        said += loaded == fresh ? "loaded the new page"
                                : loaded == old ? "loaded the old page"
                                                : "loaded " + std::to_string(loaded.size()) + " bytes";
                    }
                });
                return said;
            });
            const bool restored = c.JournalLeft || expected == TPageState::New;
            EXPECT_EQ(next.Out,
                      std::string(c.JournalLeft ? "an interrupted rewrite was completed from its journal\n" : "") +
                          (restored ? "loaded the new page" : "loaded the old page"));
            const std::string& result = restored ? again : fresh;
            EXPECT_TRUE(SameBytes(result, ReadLarge(page)));
            if (place.SecondLink) {
                EXPECT_TRUE(SameBytes(result, ReadLarge(folder + "/other.html")));
            }
            EXPECT_EQ(FolderEntries(folder), names);
            EXPECT_TRUE(JournalsIn(state + "/datesort").empty());
        }
}

// Ctrl-C, SIGTERM and SIGHUP during a rewrite in place wait until it is done: the page is the new one, the
// journal gone, and the program ends by the signal.
TEST(Journal, AnInterruptDuringARewriteInPlaceWaitsForItsEnd) {
    const std::string old = MakePage(64 << 10, 28);
    TTempFolder temp;
    const std::string sorted = temp / "sorted";
    fs::create_directory(sorted);
    WriteBytes(temp / "page.html", old);
    ConvertFile(
        temp / "page.html", sorted, DefaultStopper, [](std::string_view) {}, '/');
    const std::string fresh = ReadLarge(sorted + "/page.html");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        for (const TConvertStep step : {TConvertStep::JournalWritten, TConvertStep::Rewriting}) {
            SCOPED_TRACE(std::string(::strsignal(signal)) +
                         (step == TConvertStep::Rewriting ? ", during the rewrite" : ", after the journal's write"));
            const std::string folder = temp / "pages";
            fs::remove_all(folder);
            fs::create_directory(folder);
            const std::string page = folder + "/page.html";
            WriteBytes(page, old);
            fs::create_hard_link(page, folder + "/other.html");

            const TRunResult run = RunInChild([&] {
                ConvertAtSteps(
                    page, folder, Stopper, [](std::string_view) {}, {},
                    [&](TConvertStep reached) {
                        if (reached == step)
                            ::raise(signal);
                    });
                return std::string("went on");
            });

            EXPECT_EQ(run.Signal, signal) << run.Out;
            EXPECT_TRUE(SameBytes(fresh, ReadLarge(page)));
            EXPECT_TRUE(SameBytes(fresh, ReadLarge(folder + "/other.html")));
            EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"other.html", "page.html"}));
        }
}

// Only a complete journal of the user's own, for this very file as a rewrite leaves it, is ever applied: a
// journal never leads the program to write a file it does not name.
TEST(Journal, CompletesOnlyARewriteOfTheUsersOwnForThisVeryFile) {
    std::string reason;
    const std::optional<TOrdinaryUser> user = OrdinaryUser(reason);
    const std::string old = "<p>the old page, somewhat longer than the new one\r\n";
    const std::string fresh = "<p>June 1, 2009 the new page\r\n";
    enum class TJournalKind {
        Whole,
        CutShort,
        OfAnotherUser,
        OtherIdentity,
        OtherPath,
        ALink,
        TargetLocked,
        TargetChangedSince
    };
    struct TCase {
        const char* Name;
        TJournalKind Kind;
        bool Completed; // the page holds the new content afterwards
        bool JournalStays;
    };
    const TCase cases[] = {
        {"a whole journal", TJournalKind::Whole, true, false},
        {"a journal cut short while it was written", TJournalKind::CutShort, false, false},
        {"a journal of another user", TJournalKind::OfAnotherUser, false, true},
        {"a journal for another file", TJournalKind::OtherIdentity, false, true},
        {"a journal for another path", TJournalKind::OtherPath, false, true},
        {"a link to a whole journal", TJournalKind::ALink, false, true},
        {"a whole journal of a run still under way (the page locked)", TJournalKind::TargetLocked, false, true},
        {"a whole journal, the page changed since by another program", TJournalKind::TargetChangedSince, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Kind == TJournalKind::OfAnotherUser && (!user || !HasRootRights())) {
            std::cout << "[  SKIPPED ] " << c.Name << ": only root can stage a file of another owner\n";
            continue;
        }
        TTempFolder temp;
        const std::string page = temp / "page.html";
        const std::string current = c.Kind == TJournalKind::TargetChangedSince ? old + "an edit\r\n" : old;
        WriteBytes(page, current);
        const std::string canonical = fs::canonical(page).string();
        struct stat st {};
        ASSERT_EQ(::stat(page.c_str(), &st), 0);
        platform::TJournalHeader header{
            {static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino)},
            canonical,
            old.size(),
            fresh.size()};
        if (c.Kind == TJournalKind::OtherIdentity)
            header.Target.Low += 1;
        if (c.Kind == TJournalKind::OtherPath)
            header.TargetPath = temp / "another.html";
        const std::string head = platform::JournalHead(header);
        std::string journal = head + fresh + platform::JournalTail(head, fresh);
        if (c.Kind == TJournalKind::CutShort)
            journal.resize(journal.size() - 3);
        const std::string beside = temp / ".page.html.datesort-journal";
        if (c.Kind == TJournalKind::ALink) {
            WriteBytes(temp / "elsewhere", journal);
            fs::create_symlink("elsewhere", beside);
        } else {
            WriteBytes(beside, journal);
        }
        if (c.Kind == TJournalKind::OfAnotherUser) {
            ASSERT_EQ(::lchown(beside.c_str(), user->Uid, user->Gid), 0);
        }
        std::optional<TLockHolder> lock;
        if (c.Kind == TJournalKind::TargetLocked) {
            lock.emplace(page, TLockKind::OfdWrite);
            ASSERT_TRUE(lock->Held());
        }

        const TRunResult run = RunInChild([&] {
            ::setenv("XDG_STATE_HOME", (temp / "state").c_str(), 1);
            return std::string(platform::CompleteInterruptedRewrite(page) ? "completed" : "nothing done");
        });
        lock.reset();

        EXPECT_EQ(run.Out, c.Completed ? "completed" : "nothing done");
        EXPECT_EQ(ReadBytes(page), c.Completed ? fresh : current);
        EXPECT_EQ(fs::is_symlink(beside) || fs::exists(beside), c.JournalStays);
    }
}

} // namespace
} // namespace datesort::test
