// Another program changes the page at each step of a conversion: the run fails with the changed-page
// message, the target stays as it was, the other program's work stays as that program left it, and no
// temporary file is left. The conversion's step seam stands in for the moment the other program acts.
#include "AtSteps.h"
#include "ChildProcess.h"
#include "OrdinaryUser.h"
#include "TestSupport.h"

#include "datesort/Convert.h"
#include "datesort/Errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace datesort {
namespace {

namespace fs = std::filesystem;
using test::FolderEntries;
using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

const std::string PageA(test::ChangingPage), PageB(test::ChangingPageRewritten), SortedA(test::ChangingPageSorted);
const std::string OldTarget = "an earlier output\r\n";
const std::string Appended = "<p>July 1, 2001 more\n";

// What the other program does to the page.
enum class TChange { Rewrite, Truncate, Extend, Replace, OpenForWriting };

struct TChangeCase {
    const char* Name;
    TChange Change;
    std::string After; // the page as the other program leaves it
};

const TChangeCase Changes[] = {
    {"rewritten in place at the same size", TChange::Rewrite, PageB},
    {"cut short", TChange::Truncate, PageA.substr(0, 10)},
    {"extended", TChange::Extend, PageA + Appended},
    {"replaced by a new file renamed into its place", TChange::Replace, PageB},
    {"opened for writing, nothing written yet", TChange::OpenForWriting, PageA},
};

struct TStepCase {
    const char* Name;
    TConvertStep Step;
};

const TStepCase Steps[] = {
    {"while mapped", TConvertStep::Loaded},
    {"once sorted", TConvertStep::Sorted},
    {"the moment the output file is made", TConvertStep::Created},
    {"while the output is written", TConvertStep::Writing},
    {"after the output is flushed, before it is put in place", TConvertStep::Flushed},
};

// Where the output goes.
enum class TTarget { OtherFolder, OverAnOldTarget, ThePageItself, ThePageInPlace };

struct TTargetCase {
    const char* Name;
    TTarget Target;
};

const TTargetCase Targets[] = {
    {"into another folder", TTarget::OtherFolder},
    {"over an earlier output", TTarget::OverAnOldTarget},
    {"over the page itself", TTarget::ThePageItself},
    {"over the page itself, rewritten in place (it has a second link)", TTarget::ThePageInPlace},
};

// Acts on the page at path as another program would; returns what failed, empty when all went.
std::string Change(TChange change, const std::string& path) {
    switch (change) {
    case TChange::Rewrite: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        const bool done = fd >= 0 && ::pwrite(fd, PageB.data(), PageB.size(), 0) == static_cast<ssize_t>(PageB.size());
        if (fd >= 0)
            ::close(fd);
        return done ? "" : "rewrite";
    }
    case TChange::Truncate:
        return ::truncate(path.c_str(), 10) == 0 ? "" : "truncate";
    case TChange::Extend: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const bool done =
            fd >= 0 && ::write(fd, Appended.data(), Appended.size()) == static_cast<ssize_t>(Appended.size());
        if (fd >= 0)
            ::close(fd);
        return done ? "" : "extend";
    }
    case TChange::Replace: {
        const std::string fresh = path + ".saved";
        const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const bool done = fd >= 0 && ::write(fd, PageB.data(), PageB.size()) == static_cast<ssize_t>(PageB.size());
        if (fd >= 0)
            ::close(fd);
        return done && ::rename(fresh.c_str(), path.c_str()) == 0 ? "" : "replace";
    }
    case TChange::OpenForWriting: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return "open";
        ::close(fd);
        return "";
    }
    }
    return "unknown change";
}

// Sets up the page and the target in folder, converts with the change made at the step, and returns the
// outcome: "ok", the error's class and message, or what the other program could not do.
std::string ConvertWhileChanged(const fs::path& folder, const TChangeCase& change, TConvertStep step, TTarget target) {
    const std::string page = (folder / "pages/page.html").string();
    std::string failed;
    const test::TAtStep atStep = [&](TConvertStep reached) {
        if (reached == step)
            failed = Change(change.Change, page);
    };
    const bool intoPages = target == TTarget::ThePageItself || target == TTarget::ThePageInPlace;
    std::string outcome = test::Outcome([&] {
        test::ConvertAtSteps(page, (folder / (intoPages ? "pages" : "out")).string(), TStopper("END"), {}, {}, atStep);
    });
    return failed.empty() ? outcome : "the other program could not " + failed;
}

// A page large enough that its output is filled with zeros while the scan runs. Where the output goes by a
// rename (into another folder, or into the page's own place through a temporary file beside it), that
// temporary file stands before the sort ends; a page with a second link is rewritten in place, and nothing
// is made before the sort. The output holds the sorted page alone (its CR LF ends make it longer than the
// page it was reserved for), and a run that fails after the scan leaves no temporary file behind: the page
// cut short, or given a second link (which a rename chosen before the scan would leave on the old page).
TEST(ConcurrentChangeOfALargePage, AnOutputMadeBeforeTheScanHoldsTheSortedPageOrNothingIsLeft) {
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    std::vector<std::string> sections;
    for (int k = 0; k < 16000; ++k)
        sections.push_back(std::string("<p>") + months[k / 28 % 12] + " " + std::to_string(k % 28 + 1) + ", " +
                           std::to_string(1800 + k / 336) + " " + std::string(90, 'x'));
    std::string bytes = "<html>head\n", sorted = "<html>head\r\n";
    for (auto at = sections.rbegin(); at != sections.rend(); ++at)
        bytes += *at + "\n";
    for (const std::string& section : sections)
        sorted += section + "\r\n";
    ASSERT_GT(bytes.size(), std::size_t{1} << 20);
    const struct {
        const char* Name;
        TTarget Target;
        bool MadeAhead; // a temporary file beside the target once the page is sorted
    } targets[] = {
        {"into another folder", TTarget::OtherFolder, true},
        {"over the page itself, through a temporary file", TTarget::ThePageItself, true},
        {"over the page itself, rewritten in place (it has a second link)", TTarget::ThePageInPlace, false},
    };
    const struct {
        const char* Name;
        std::optional<TConvertStep> Step; // where the other program acts; none: the run converts
        bool Link;                        // it gives the page a second link, else cuts it short
    } cases[] = {
        {"converted", std::nullopt, false},
        {"cut short once sorted", TConvertStep::Sorted, false},
        {"cut short the moment the output is made", TConvertStep::Created, false},
        {"cut short while the output is written", TConvertStep::Writing, false},
        {"given a second link once sorted", TConvertStep::Sorted, true},
    };
    for (const auto& target : targets)
        for (const auto& one : cases) {
            SCOPED_TRACE(std::string(target.Name) + ", " + one.Name);
            TTempFolder temp;
            const bool intoPage = target.Target != TTarget::OtherFolder;
            const fs::path out = temp.Path() / (intoPage ? "pages" : "out");
            fs::create_directories(temp.Path() / "pages");
            fs::create_directories(out);
            const std::string page = (temp.Path() / "pages/page.html").string();
            WriteBytes(page, bytes);
            const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), past, 0), 0);
            if (target.Target == TTarget::ThePageInPlace)
                fs::create_hard_link(page, temp.Path() / "link.html");
            // What the target's folder holds besides the page once the page is sorted.
            std::size_t besideOnceSorted = 0;
            const test::TAtStep atStep = [&](TConvertStep reached) {
                if (reached == TConvertStep::Sorted)
                    besideOnceSorted = FolderEntries(out).size() - (intoPage ? 1 : 0);
                if (reached != one.Step)
                    return;
                if (one.Link) {
                    ASSERT_EQ(::link(page.c_str(), (temp.Path() / "other.html").c_str()), 0);
                } else {
                    ASSERT_EQ(::truncate(page.c_str(), 10), 0);
                }
            };
            const std::string outcome =
                test::Outcome([&] { test::ConvertAtSteps(page, out.string(), TStopper("END"), {}, {}, atStep); });
            EXPECT_EQ(besideOnceSorted, target.MadeAhead ? 1u : 0u);
            if (!one.Step) {
                EXPECT_EQ(outcome, "ok");
                EXPECT_EQ(ReadBytes((out / "page.html").string()), sorted);
                if (target.Target == TTarget::ThePageInPlace) {
                    EXPECT_EQ(ReadBytes((temp.Path() / "link.html").string()), sorted);
                }
                EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"page.html"});
                continue;
            }
            EXPECT_EQ(outcome,
                      "EPageChangedError: The page \"" + page + "\" was changed by another program while it was read");
            EXPECT_EQ(ReadBytes(page), one.Link ? bytes : bytes.substr(0, 10))
                << "the page is not as the other program left it";
            EXPECT_EQ(FolderEntries(out), intoPage ? std::vector<std::string>{"page.html"} : std::vector<std::string>{})
                << "a temporary file stayed behind";
        }
}

class TConcurrentChange : public ::testing::Test {
protected:
    // Runs every step of every change on every target, as the caller or (asUser) as the ordinary user.
    void RunTable(bool asUser) {
        for (const TTargetCase& target : Targets)
            for (const TStepCase& step : Steps)
                for (const TChangeCase& change : Changes)
                    RunCase(target, step, change, asUser);
    }

    void RunCase(const TTargetCase& target, const TStepCase& step, const TChangeCase& change, bool asUser) {
        SCOPED_TRACE(std::string(change.Name) + ", " + step.Name + ", " + target.Name);
        const bool intoPages = target.Target == TTarget::ThePageItself || target.Target == TTarget::ThePageInPlace;
        TTempFolder temp;
        fs::permissions(temp.Path(), fs::perms(0755));
        const fs::path pages = temp.Path() / "pages", out = temp.Path() / "out";
        fs::create_directory(pages);
        fs::create_directory(out);
        // The user may write the folders and the page, but does not own the page.
        fs::permissions(pages, fs::perms(0777));
        fs::permissions(out, fs::perms(0777));
        const std::string page = (pages / "page.html").string();
        WriteBytes(page, PageA);
        fs::permissions(page, fs::perms(0666));
        if (target.Target == TTarget::OverAnOldTarget) {
            WriteBytes((out / "page.html").string(), OldTarget);
            fs::permissions(out / "page.html", fs::perms(0666));
        }
        if (target.Target == TTarget::ThePageInPlace)
            fs::create_hard_link(page, pages / "other.html");
        // The page was last written long ago, so that a write now changes its times whatever the clock's tick.
        const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), past, 0), 0);

        const std::string outcome =
            asUser ? test::RunAsUser(*user_,
                                     [&] { return ConvertWhileChanged(temp.Path(), change, step.Step, target.Target); })
                         .Out
                   : ConvertWhileChanged(temp.Path(), change, step.Step, target.Target);

        // A writer that has written nothing yet is seen through the page's lease alone, which only the
        // page's owner (or root) is granted, and which a rewrite of the page in place gives up once it
        // starts; a rename over the page keeps it to the end.
        const bool beforeOutput = step.Step == TConvertStep::Loaded || step.Step == TConvertStep::Sorted;
        const bool leased = !asUser && (target.Target != TTarget::ThePageInPlace || beforeOutput);
        if (change.Change == TChange::OpenForWriting && !leased) {
            EXPECT_EQ(outcome, "ok");
            EXPECT_EQ(ReadBytes(intoPages ? page : (out / "page.html").string()), SortedA);
            return;
        }
        EXPECT_EQ(outcome,
                  "EPageChangedError: The page \"" + page + "\" was changed by another program while it was read");
        EXPECT_EQ(ReadBytes(page), change.After) << "the other program's work";
        switch (target.Target) {
        case TTarget::OtherFolder:
            EXPECT_EQ(FolderEntries(out), std::vector<std::string>{});
            break;
        case TTarget::OverAnOldTarget:
            EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"page.html"});
            EXPECT_EQ(ReadBytes((out / "page.html").string()), OldTarget);
            break;
        case TTarget::ThePageItself:
            EXPECT_EQ(FolderEntries(pages), std::vector<std::string>{"page.html"});
            break;
        case TTarget::ThePageInPlace:
            EXPECT_EQ(FolderEntries(pages), (std::vector<std::string>{"other.html", "page.html"}));
            // A page replaced by a new file leaves its other name with the old page.
            EXPECT_EQ(ReadBytes((pages / "other.html").string()),
                      change.Change == TChange::Replace ? PageA : change.After);
            break;
        }
    }

    std::optional<test::TOrdinaryUser> user_;
};

TEST_F(TConcurrentChange, EachChangeAtEachStepFailsTheRunAndLeavesEveryFileAsTheOtherProgramLeftIt) {
    RunTable(false);
}

// The order check reads the page as a conversion does: a change at either of its steps fails the check,
// with the page as the other program left it.
TEST(ConcurrentChangeOfACheckedPage, EachChangeAtEachStepFailsTheCheck) {
    for (const TStepCase& step : Steps) {
        if (step.Step != TConvertStep::Loaded && step.Step != TConvertStep::Sorted)
            continue;
        for (const TChangeCase& change : Changes) {
            SCOPED_TRACE(std::string(change.Name) + ", " + step.Name);
            TTempFolder temp;
            const std::string page = temp / "page.html";
            WriteBytes(page, PageA);
            const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), past, 0), 0);
            std::string failed;
            const test::TAtStep atStep = [&](TConvertStep reached) {
                if (reached == step.Step)
                    failed = Change(change.Change, page);
            };
            const std::string outcome =
                test::Outcome([&] { test::CheckOrderAtSteps(page, TStopper("END"), {}, atStep); });
            EXPECT_EQ(failed, "");
            EXPECT_EQ(outcome,
                      "EPageChangedError: The page \"" + page + "\" was changed by another program while it was read");
            EXPECT_EQ(ReadBytes(page), change.After);
            EXPECT_EQ(FolderEntries(temp.Path()), std::vector<std::string>{"page.html"});
        }
    }
}

TEST_F(TConcurrentChange, WithoutALeaseTheChangesThatWriteAreSeenAllTheSame) {
    std::string reason;
    user_ = test::OrdinaryUser(reason);
    if (!user_)
        GTEST_SKIP() << "no ordinary user to run as: " << reason;
    if (!test::HasRootRights())
        GTEST_SKIP() << "only root can stage a page the user may write but does not own";
    RunTable(true);
}

} // namespace
} // namespace datesort

namespace datesort {
namespace {

// Two runs whose outputs replace one page: the second waits for the first rather than meet it half way, and
// then sorts what the first left; one that would wait too long is refused in words. Neither claims a change.
class TTwoRuns : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        page_ = (temp_.Path() / "page.html").string();
        WriteBytes(page_, PageA);
        // A second link makes the first run rewrite the page in place.
        if (GetParam())
            fs::create_hard_link(page_, temp_.Path() / "other.html");
    }
    std::string Convert(const TConvertOptions& options, const test::TAtStep& atStep = {}) {
        return test::Outcome(
            [&] { test::ConvertAtSteps(page_, temp_.Path().string(), TStopper("END"), {}, options, atStep); });
    }
    TTempFolder temp_;
    std::string page_;
};

TEST_P(TTwoRuns, TheSecondWaitsForTheFirstAndBothConvert) {
    std::promise<void> waiting;
    std::future<void> waited = waiting.get_future();
    std::thread second;
    std::string secondOutcome;
    bool secondWaited = false;
    const test::TAtStep first = [&](TConvertStep reached) {
        if (reached != TConvertStep::Sorted)
            return;
        second = std::thread([&] {
            secondOutcome = Convert({}, [&](TConvertStep step) {
                if (step == TConvertStep::Waiting)
                    waiting.set_value();
            });
        });
        // The first goes on only once the second is waiting for it.
        secondWaited = waited.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    };
    EXPECT_EQ(Convert({}, first), "ok");
    second.join();
    EXPECT_TRUE(secondWaited);
    EXPECT_EQ(secondOutcome, "ok");
    EXPECT_EQ(ReadBytes(page_), SortedA);
    if (GetParam()) {
        EXPECT_EQ(ReadBytes((temp_.Path() / "other.html").string()), SortedA);
    }
    EXPECT_EQ(FolderEntries(temp_.Path()).size(), GetParam() ? 2u : 1u) << "a temporary file stayed behind";
}

TEST_P(TTwoRuns, ASecondThatWouldWaitTooLongIsRefusedAndTheFirstConverts) {
    std::string secondOutcome;
    const test::TAtStep first = [&](TConvertStep reached) {
        if (reached != TConvertStep::Sorted)
            return;
        TConvertOptions options;
        options.RunWait = std::chrono::milliseconds(50);
        secondOutcome = Convert(options);
    };
    EXPECT_EQ(Convert({}, first), "ok");
    EXPECT_EQ(secondOutcome, "EPageBusyError: The page \"" + page_ + "\" is being converted by another run");
    EXPECT_EQ(ReadBytes(page_), SortedA);
    EXPECT_EQ(FolderEntries(temp_.Path()).size(), GetParam() ? 2u : 1u) << "a temporary file stayed behind";
}

INSTANTIATE_TEST_SUITE_P(, TTwoRuns, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& run) {
    return run.param ? "RewrittenInPlace" : "Renamed";
});

} // namespace
} // namespace datesort
