// The program is stopped dead while it replaces a page (or rewrites it in place), or two copies of it replace
// the same page at once: the page must always be one complete version, or have a complete journal from which
// the next run completes it; never a mixture or a truncated file.
#include "FaultSupport.h"
#include "TestSupport.h"

#include "datesort/Convert.h"
#include "platform/Journal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <thread>

namespace datesort::test {
namespace {

const TLogSink NoLog = [](std::string_view) {};

// Removes the temporary files a killed run could not remove, keeping the named file.
void RemoveAllBut(const std::string& folder, const std::string& keep) {
    for (const std::string& name : FolderEntries(folder))
        if (name != keep)
            std::filesystem::remove(folder + "/" + name);
}

// Puts bytes at path in one step, as a complete file.
void PlaceFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path + ".staged", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::filesystem::rename(path + ".staged", path);
}

std::string Describe(const std::string& bytes, const std::string& old, const std::string& fresh) {
    return std::to_string(bytes.size()) + " bytes (old " + std::to_string(old.size()) + ", new " +
           std::to_string(fresh.size()) + ")";
}

using TClock = std::chrono::steady_clock;

TEST(Interrupted, KilledWhileReplacingLeavesTheOldOrTheNewPage) {
    const std::string cli = CliPath();
    if (cli.empty())
        GTEST_SKIP() << "the datesort program is not built";
    TTempFolder temp;
    const std::string outFolder = temp / "out";
    std::filesystem::create_directories(outFolder);
    const std::string input = temp / "page.html";
    WriteBytes(input, MakePage(20 << 20, 1));
    const std::string old = MakePage(12 << 20, 2);
    const std::string target = outFolder + "/page.html";
    TRunRequest request;
    request.Args = {"-q", "-o", outFolder, input};

    // One whole run over the old page: the new page, when the writing starts (the temporary file shows
    // up) and how long the run takes from there.
    PlaceFile(target, old);
    const auto started = TClock::now();
    TRunningProgram first(cli, request);
    ASSERT_GT(first.Pid(), 0);
    TClock::time_point writing{};
    while (!first.Ended()) {
        if (writing == TClock::time_point{} && HasTemporary(outFolder, "page.html"))
            writing = TClock::now();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto finished = TClock::now();
    ASSERT_EQ(first.Wait().ExitStatus, 0);
    const std::string fresh = ReadLarge(target);
    ASSERT_NE(fresh, old);
    ASSERT_EQ(FolderEntries(outFolder), std::vector<std::string>{"page.html"});
    if (writing == TClock::time_point{})
        writing = started;
    using std::chrono::microseconds;
    const auto wholeRun = std::chrono::duration_cast<microseconds>(finished - started).count();
    const auto writeTime = std::chrono::duration_cast<microseconds>(finished - writing).count();

    std::cout << "[          ] a whole run takes " << wholeRun / 1000 << " ms, " << writeTime / 1000
              << " ms of it writing\n";
    // Even rounds kill at any moment of a run, odd ones in the later part of writing the new page and putting it
    // in place.
    std::mt19937 random(20090613);
    int keptOld = 0, tookNew = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RemoveAllBut(outFolder, "page.html");
        PlaceFile(target, old);

        const bool whileWriting = round % 2 == 1;
        const auto from = whileWriting ? writeTime / 2 : 0;
        const auto to = whileWriting ? writeTime * 13 / 10 : wholeRun * 11 / 10;
        const auto delay = microseconds(std::uniform_int_distribution<long>(from, to)(random));
        TRunningProgram run(cli, request);
        ASSERT_GT(run.Pid(), 0);
        if (whileWriting) {
            const auto giveUp = TClock::now() + std::chrono::microseconds(wholeRun * 2);
            while (!HasTemporary(outFolder, "page.html") && TClock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        std::this_thread::sleep_for(delay);
        ::kill(run.Pid(), SIGKILL);
        run.Wait();

        const std::string now = ReadLarge(target);
        const bool isOld = now == old;
        const bool isNew = now == fresh;
        EXPECT_TRUE(isOld || isNew) << "the target holds " << Describe(now, old, fresh);
        keptOld += isOld;
        tookNew += isNew;
    }
    std::cout << "[          ] killed runs: " << keptOld << " left the old page, " << tookNew << " the new one\n";

    // Leftovers of killed runs do not stand in the way of the next run.
    PlaceFile(target, old);
    const TRunResult after = RunProgram(cli, request);
    EXPECT_EQ(after.ExitStatus, 0) << after.Err;
    EXPECT_TRUE(ReadLarge(target) == fresh);
}

// The page is its own target and keeps its identity (a second hard link, "-o ."): it is rewritten in place,
// its new bytes kept whole in a journal beside it first. Killed at any moment, the page is the old one or
// the new one, or a complete journal stands beside it and the next run restores the new page, and says so.
TEST(Interrupted, KilledWhileRewritingThePageInPlaceLeavesItWholeOrItsJournal) {
    const std::string cli = CliPath();
    if (cli.empty())
        GTEST_SKIP() << "the datesort program is not built";
    TTempFolder temp;
    const std::string folder = temp / "pages";
    std::filesystem::create_directories(folder);
    const std::string page = folder + "/page.html";
    const std::string other = folder + "/other.html";
    const std::string journal = folder + "/.page.html.datesort-journal";
    const std::string old = MakePage(96 << 20, 27);
    // The page with its second name, as it was.
    const auto placeOld = [&] {
        RemoveAllBut(folder, "");
        WriteBytes(page, old);
        std::filesystem::create_hard_link(page, other);
    };
    TRunRequest request;
    request.Args = {"-q", "-o", ".", "page.html"};
    request.WorkFolder = folder;

    placeOld();
    const auto started = TClock::now();
    const TRunResult whole = RunProgram(cli, request);
    const auto wholeRun = std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - started).count();
    ASSERT_EQ(whole.ExitStatus, 0) << whole.Err;
    const std::string fresh = ReadLarge(page);
    ASSERT_NE(fresh, old);
    ASSERT_EQ(FolderEntries(folder), (std::vector<std::string>{"other.html", "page.html"}));
    // A run that finds the new page goes on to sort it again.
    const TRunResult second = RunProgram(cli, request);
    ASSERT_EQ(second.ExitStatus, 0) << second.Err;
    const std::string again = ReadLarge(page);
    std::cout << "[          ] a whole run takes " << wholeRun / 1000 << " ms\n";

    std::mt19937 random(20270104);
    int keptOld = 0, tookNew = 0, fromJournal = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        placeOld();
        // Even rounds kill at any moment of the run, odd ones once the journal shows.
        const bool afterJournal = round % 2 == 1;
        const auto delay = std::chrono::microseconds(
            std::uniform_int_distribution<long>(0, afterJournal ? wholeRun / 2 : wholeRun * 11 / 10)(random));
        TRunningProgram run(cli, request);
        ASSERT_GT(run.Pid(), 0);
        if (afterJournal) {
            const auto giveUp = TClock::now() + std::chrono::microseconds(wholeRun * 2);
            while (!std::filesystem::exists(journal) && !run.Ended() && TClock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        std::this_thread::sleep_for(delay);
        ::kill(run.Pid(), SIGKILL);
        run.Wait();

        const std::string now = ReadLarge(page);
        const std::string left = std::filesystem::exists(journal) ? ReadLarge(journal) : std::string();
        const auto complete = platform::ReadJournal(left);
        const bool isOld = now == old, isNew = now == fresh;
        EXPECT_TRUE(isOld || isNew || (complete && complete->Content == fresh))
            << "the page holds " << Describe(now, old, fresh) << ", and no complete journal stands beside it";
        EXPECT_TRUE(ReadLarge(other) == now);

        const TRunResult next = RunProgram(cli, request);
        EXPECT_EQ(next.ExitStatus, 0) << next.Err;
        EXPECT_EQ(next.Err,
                  complete ? "datesort: page.html: an interrupted rewrite was completed from its journal\n" : "");
        const std::string after = ReadLarge(page);
        EXPECT_TRUE(after == (isOld && !complete ? fresh : again)) << "the page holds " << Describe(after, old, fresh);
        EXPECT_TRUE(ReadLarge(other) == after);
        EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"other.html", "page.html"}));
        fromJournal += complete.has_value();
        keptOld += isOld && !complete;
        tookNew += isNew && !complete;
    }
    std::cout << "[          ] killed runs: " << keptOld << " left the old page, " << tookNew << " the new one, "
              << fromJournal << " a journal the next run completed\n";
}

TEST(Interrupted, TwoRunsIntoOneTargetLeaveOneCompleteResult) {
    const std::string cli = CliPath();
    if (cli.empty())
        GTEST_SKIP() << "the datesort program is not built";
    TTempFolder temp;
    const std::string outFolder = temp / "out";
    const std::string target = outFolder + "/page.html";
    std::string inputs[2], results[2];
    for (int k = 0; k < 2; ++k) {
        const std::string folder = temp / ("in" + std::to_string(k));
        std::filesystem::create_directories(folder + "/sorted");
        inputs[k] = folder + "/page.html";
        WriteBytes(inputs[k], MakePage(1 << 20, 100 + static_cast<unsigned>(k)));
        ConvertFile(inputs[k], folder + "/sorted", DefaultStopper, NoLog, '/');
        results[k] = ReadLarge(folder + "/sorted/page.html");
    }
    std::filesystem::create_directories(outFolder);
    const std::string old = "<p>an older sorted page\r\n";

    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Every other round starts without a target, so there is no lock to meet.
        const bool hadOld = round % 2 == 0;
        RemoveAllBut(outFolder, "");
        if (hadOld)
            PlaceFile(target, old);

        TRunRequest requests[2];
        TRunResult runs[2];
        std::thread threads[2];
        for (int k = 0; k < 2; ++k) {
            requests[k].Args = {"-q", "-o", outFolder, inputs[k]};
            threads[k] = std::thread([&, k] { runs[k] = RunProgram(cli, requests[k]); });
        }
        for (std::thread& thread : threads)
            thread.join();

        for (int k = 0; k < 2; ++k) {
            ASSERT_FALSE(runs[k].TimedOut);
            // A run that finds the target locked by the other one gives up with a message.
            if (runs[k].ExitStatus != 0) {
                EXPECT_EQ(runs[k].ExitStatus, 1);
                EXPECT_EQ(runs[k].Err.rfind("datesort: " + inputs[k] + ": Cannot create file \"" + target + "\".", 0),
                          0u)
                    << runs[k].Err;
            }
        }
        const bool ok0 = runs[0].ExitStatus == 0, ok1 = runs[1].ExitStatus == 0;
        ASSERT_EQ(FolderEntries(outFolder),
                  (ok0 || ok1 || hadOld ? std::vector<std::string>{"page.html"} : std::vector<std::string>{}));
        if (!ok0 && !ok1) {
            if (hadOld) {
                EXPECT_TRUE(ReadLarge(target) == old);
            }
            continue;
        }
        const std::string now = ReadLarge(target);
        if (ok0 && ok1) {
            EXPECT_TRUE(now == results[0] || now == results[1]) << "the target holds " << now.size() << " bytes";
        } else {
            EXPECT_TRUE(now == results[ok0 ? 0 : 1]) << "the target holds " << now.size() << " bytes";
        }
    }
}

} // namespace
} // namespace datesort::test
