// Ctrl-C, SIGTERM and SIGHUP while an output is being written: the temporary file goes, the target is the
// old page (or, once replaced, the new one), and the process ends by the signal as a shell expects. A signal
// the program ignores stays ignored.
#include "FaultSupport.h"
#include "TestSupport.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace datesort::test {
namespace {

namespace fs = std::filesystem;

const std::string OldPage = "<p>the old page\r\n";
const std::string NewPage = "<p>June 1, 2009 the first half of the new page\r\n<p>June 2, 2009 and the second\r\n";

// Existing and HardLinked both start with OldPage at the target, so the checks below only ask
// whether the target is Missing.
enum class TTarget { Missing, Existing, HardLinked };

struct TSignalCase {
    const char* Name;
    int Signal;
    TTarget Target;
    bool Ignored; // the program ignores the signal, as under nohup
};

TEST(Signal, RemovesTheTemporaryFileAndEndsByTheSignal) {
    const TSignalCase cases[] = {
        {"Ctrl-C, a new target", SIGINT, TTarget::Missing, false},
        {"Ctrl-C, an existing target", SIGINT, TTarget::Existing, false},
        {"SIGTERM, an existing target", SIGTERM, TTarget::Existing, false},
        {"SIGHUP, an existing target", SIGHUP, TTarget::Existing, false},
        {"SIGTERM, a target with two links (rewritten in place)", SIGTERM, TTarget::HardLinked, false},
        {"SIGHUP, a new target", SIGHUP, TTarget::Missing, false},
        {"SIGHUP ignored, an existing target", SIGHUP, TTarget::Existing, true},
    };
    for (const TSignalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder temp;
        const std::string target = temp / "page.html";
        // Collects the names the folder must hold at the end; for a missing target that the signal
        // keeps from being written, it stays empty.
        std::vector<std::string> names;
        if (c.Target != TTarget::Missing) {
            WriteBytes(target, OldPage);
            names.push_back("page.html");
        }
        // A second link gives the same file another name, which must also still be there
        // afterwards.
        if (c.Target == TTarget::HardLinked) {
            ASSERT_EQ(::link(target.c_str(), (temp / "second.html").c_str()), 0);
            names.push_back("second.html");
        }

        // The body runs in a forked child because the signal is meant to end the process. Its
        // returned text arrives as child.Out only if the body got to its end.
        const TRunResult child = RunInChild([&] {
            if (c.Ignored)
                ::signal(c.Signal, SIG_IGN);
            // The cut at byte 40 falls inside the first line, after "the first half of the ne", so
            // a target holding just the first piece would match neither page.
            const std::string_view halves[] = {std::string_view(NewPage).substr(0, 40),
                                               std::string_view(NewPage).substr(40)};
            // The full size is announced up front although only the first 40 bytes are written
            // before the signal. raise returns only after the signal has been handled, so it
            // strikes exactly between the two writes, with no timing involved.
            auto output = platform::TOutputFile::Create(target, NewPage.size());
            output->Write(std::span(halves, 1));
            ::raise(c.Signal);
            // Reached only when the signal is ignored; otherwise the process has ended before the
            // second piece and Commit.
            output->Write(std::span(halves + 1, 1));
            output->Commit();
            return std::string("went on and wrote the page");
        });

        ASSERT_FALSE(child.TimedOut);
        if (c.Ignored) {
            // Signal 0 means the child exited by itself, and the text in Out proves that it went
            // past Commit.
            EXPECT_EQ(child.Signal, 0);
            EXPECT_EQ(child.Out, "went on and wrote the page");
            EXPECT_TRUE(SameBytes(NewPage, ReadBytes(target)));
        } else {
            EXPECT_EQ(child.Signal, c.Signal) << child.Out;
            // A missing target has no old bytes to compare; the folder listing below covers that
            // case by expecting no entry at all.
            if (c.Target != TTarget::Missing) {
                EXPECT_TRUE(SameBytes(OldPage, ReadBytes(target)));
            }
        }
        if (c.Ignored && c.Target == TTarget::Missing)
            names = {"page.html"};
        EXPECT_EQ(FolderEntries(temp.Path().string()), names);
    }
}

TEST(Signal, TheProgramInterruptedWhileWritingEndsByTheSignalAndLeavesOneWholePage) {
    const std::string cli = CliPath();
    if (cli.empty())
        GTEST_SKIP() << "the datesort program is not built";
    TTempFolder temp;
    const std::string outFolder = temp / "out";
    fs::create_directory(outFolder);
    const std::string input = temp / "page.html";
    // The temporary file has to exist long enough for the polling loop below to catch it, which is
    // why the page is large.
    WriteBytes(input, MakePage(32 << 20, 5));
    const std::string target = outFolder + "/page.html";
    const std::string old = "<p>an older sorted page\r\n";
    TRunRequest request;
    request.Args = {"-q", "-o", outFolder, input};
    WriteBytes(target, old);
    // An undisturbed run supplies the reference for the new page, and the test stops here if even
    // that run fails.
    ASSERT_EQ(RunProgram(cli, request).ExitStatus, 0);
    const std::string fresh = ReadLarge(target);

    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        // Puts the old page back each round; the polling loop takes a target that differs from it
        // as a sign that the replacement has already happened.
        WriteBytes(target, old);
        TRunningProgram run(cli, request);
        ASSERT_GT(run.Pid(), 0);
        // The signal goes as soon as the temporary file shows; a run that has ended by then just reaps.
        while (!HasTemporary(outFolder, "page.html") && !run.Ended() && ReadLarge(target) == old)
            std::this_thread::yield();
        ::kill(run.Pid(), signal);
        // Ended does not reap the child, so its process id stays reserved until this call and the
        // kill before it cannot reach an unrelated process.
        const TRunResult child = run.Wait();

        // Holds for both endings: no temporary file may remain, whether the signal won or the run
        // finished first.
        EXPECT_EQ(FolderEntries(outFolder), std::vector<std::string>{"page.html"});
        const std::string now = ReadLarge(target);
        // A run ended by the signal may have been hit before or after the replacement, so either
        // whole page is accepted.
        if (child.Signal != 0) {
            EXPECT_EQ(child.Signal, signal);
            EXPECT_TRUE(now == old || now == fresh) << "the target holds " << now.size() << " bytes";
        } else {
            // The run finished before the signal could end it, so only the new page will do.
            EXPECT_EQ(child.ExitStatus, 0);
            EXPECT_TRUE(now == fresh) << "the target holds " << now.size() << " bytes";
        }
    }
}

} // namespace
} // namespace datesort::test
