// A batch converted side by side (ConvertFiles): the same outputs, log lines and failures, in the same
// order, as the pages converted one after the other; and the batches whose pages could touch one
// another's files, which it leaves to the caller untouched.
#include "datesort/Convert.h"
#include "datesort/Errors.h"

#include "TestSupport.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace datesort {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::SameBytes;
using test::TTempFolder;
using test::WriteBytes;

// What a batch told its caller, in the order it told it: log lines, recovery lines and each page's end.
using TTold = std::vector<std::string>;

TConvertOptions Options() {
    TConvertOptions options;
    options.DateSeparator = '-';
    return options;
}

// A page of its own for each k: sections out of order, of a few sizes, some with LF and some with CR LF.
std::string PageBytes(int k) {
    const char* end = k % 3 == 0 ? "\r\n" : "\n";
    std::string bytes = "<html><head><title>page " + std::to_string(k) + "</title></head>" + end;
    for (int s = 0; s < 3 + k % 7 * 40; ++s) {
        bytes += "<p><b>June " + std::to_string(1 + (s * 7 + k) % 28) + ", " + std::to_string(2000 + (s * 13) % 20) +
                 "</b> item " + std::to_string(s) + end;
        bytes += "<p>text of item " + std::to_string(s) + " on page " + std::to_string(k) + end;
    }
    return bytes + std::string(DefaultStopper) + end + "</body></html>" + end;
}

// Converts inputs one after the other as the command line did before batches: the reference.
TTold ConvertInTurn(const std::vector<std::string>& inputs, const std::string& outFolder) {
    TTold told;
    const TLogSink log = [&](std::string_view line) { told.emplace_back(line); };
    for (const std::string& input : inputs) {
        told.push_back("page " + std::string(InputFileName(input)) + ": " +
                       test::Outcome([&] { ConvertFile(input, outFolder, TStopper(DefaultStopper), log, Options()); }));
    }
    return told;
}

// Converts inputs as one batch; returns whether it took them, and what it told.
bool ConvertBatch(const std::vector<std::string>& inputs, const std::string& outFolder, TTold& told,
                  TConvertOptions options = Options()) {
    options.OnRecovered = [&](std::string_view line) { told.push_back("recovered: " + std::string(line)); };
    return ConvertFiles(
        inputs, outFolder, TStopper(DefaultStopper), [&](std::string_view line) { told.emplace_back(line); }, options,
        [&](std::size_t index, const std::exception_ptr& failure) {
            told.push_back("page " + std::string(InputFileName(inputs[index])) + ": " + test::Outcome([&] {
                               if (failure)
                                   std::rethrow_exception(failure);
                           }));
        });
}

// A batch on one core is left to the caller, as one page is.
#define SKIP_ON_ONE_CORE()                                                                                             \
    if (platform::UsableProcessors() < 2)                                                                              \
    GTEST_SKIP() << "one core: no pages side by side"

TEST(Batch, ConvertsAndReportsAsPagesInTurnDo) {
    SKIP_ON_ONE_CORE();
    // Enough pages, of different sizes, that several are in flight at once and finish out of order; a
    // folder among them fails where it stands.
    TTempFolder temp;
    fs::create_directory(temp / "in");
    std::vector<std::string> inputs;
    for (int k = 0; k < 60; ++k) {
        inputs.push_back(temp / ("in/page-" + std::to_string(k) + ".html"));
        if (k == 17)
            fs::create_directory(inputs.back());
        else
            WriteBytes(inputs.back(), PageBytes(k));
    }
    fs::create_directory(temp / "turn");
    fs::create_directory(temp / "batch");
    const TTold inTurn = ConvertInTurn(inputs, temp / "turn");
    TTold batch;
    ASSERT_TRUE(ConvertBatch(inputs, temp / "batch", batch));
    EXPECT_EQ(batch, inTurn);
    const TTold firstPage = {"Converting file page-0.html",
                             "   Add Header records 0 to 0",
                             "   For date 2000-06-01, copy recs 1 to 2",
                             "   For date 2006-06-15, copy recs 5 to 6",
                             "   For date 2013-06-08, copy recs 3 to 4",
                             "   Add Trailer records 7 to 8",
                             "",
                             "page page-0.html: ok"};
    EXPECT_EQ(TTold(batch.begin(), batch.begin() + 8), firstPage);
    EXPECT_EQ(test::FolderEntries(temp / "batch"), test::FolderEntries(temp / "turn"));
    for (int k = 0; k < 60; ++k)
        if (k != 17) {
            const std::string name = "page-" + std::to_string(k) + ".html";
            EXPECT_TRUE(SameBytes(ReadBytes(temp / ("turn/" + name)), ReadBytes(temp / ("batch/" + name)))) << name;
        }
}

TEST(Batch, RewritesEachPageInItsOwnPlace) {
    SKIP_ON_ONE_CORE();
    TTempFolder temp;
    fs::create_directory(temp / "turn");
    fs::create_directory(temp / "batch");
    std::vector<std::string> turn, batch;
    for (int k = 0; k < 20; ++k) {
        turn.push_back(temp / ("turn/page-" + std::to_string(k) + ".html"));
        batch.push_back(temp / ("batch/page-" + std::to_string(k) + ".html"));
        WriteBytes(turn.back(), PageBytes(k));
        WriteBytes(batch.back(), PageBytes(k));
    }
    const TTold inTurn = ConvertInTurn(turn, temp / "turn");
    TTold told;
    ASSERT_TRUE(ConvertBatch(batch, temp / "batch", told));
    EXPECT_EQ(told, inTurn);
    for (int k = 0; k < 20; ++k)
        EXPECT_TRUE(SameBytes(ReadBytes(turn[k]), ReadBytes(batch[k]))) << k;
}

// Batches whose pages could touch one another's files: ConvertFiles must leave them to the caller with
// nothing converted and nothing told, since the order of the runs decides their outcome.
struct TDependentCase {
    const char* Name;
    std::vector<std::string> Inputs; // in the folder in/, made as pages unless named in Missing
    std::vector<std::string> Missing{};
    // Made before the batch: an output that is a hard link to in/NAME (name, NAME), or a link (POSIX).
    std::vector<std::pair<std::string, std::string>> HardLinks{}, SymbolicLinks{};
    bool FromStandardInput = false, ToStandardOutput = false;
};

TEST(Batch, LeavesPagesThatMayTouchOneAnothersFilesToTheCaller) {
    const std::vector<TDependentCase> cases = {
        {.Name = "one page named twice", .Inputs = {"a.html", "b.html", "a.html"}},
        {.Name = "a page missing", .Inputs = {"a.html", "gone.html"}, .Missing = {"gone.html"}},
        {.Name = "two names of one output where letter case is ignored", .Inputs = {"a.html", "A.HTML"}},
        {.Name = "two names of one output where a trailing dot is dropped", .Inputs = {"a.html", "a.html."}},
        {.Name = "names that differ in a letter outside ASCII only",
         .Inputs = {"caf\xc3\xa9.html", "caf\xc3\x89.html"}},
        {.Name = "a short name, which may name any page", .Inputs = {"LONGNA~1.HTM", "longname.html"}},
        {.Name = "an existing output that is another page",
         .Inputs = {"a.html", "b.html"},
         .HardLinks = {{"a.html", "b.html"}}},
#ifndef _WIN32
        {.Name = "an output that is a link",
         .Inputs = {"a.html", "b.html"},
         .SymbolicLinks = {{"b.html", "elsewhere.html"}}},
#endif
        {.Name = "standard input", .Inputs = {"a.html", "b.html"}, .FromStandardInput = true},
        {.Name = "standard output", .Inputs = {"a.html", "b.html"}, .ToStandardOutput = true},
        {.Name = "one page", .Inputs = {"a.html"}},
    };
    for (const TDependentCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder temp;
        fs::create_directory(temp / "in");
        fs::create_directory(temp / "out");
        std::vector<std::string> inputs;
        for (const std::string& name : c.Inputs) {
            inputs.push_back(temp / ("in/" + name));
            if (std::find(c.Missing.begin(), c.Missing.end(), name) == c.Missing.end())
                WriteBytes(inputs.back(), PageBytes(static_cast<int>(inputs.size())));
        }
        for (const auto& [output, page] : c.HardLinks)
            fs::create_hard_link(temp / ("in/" + page), temp / ("out/" + output));
        for (const auto& [output, target] : c.SymbolicLinks)
            fs::create_symlink(temp / target, temp / ("out/" + output));
        const std::vector<std::string> before = test::FolderEntries(temp / "out");
        TConvertOptions options = Options();
        options.FromStandardInput = c.FromStandardInput;
        options.ToStandardOutput = c.ToStandardOutput;
        TTold told;
        EXPECT_FALSE(ConvertBatch(inputs, temp / "out", told, options));
        EXPECT_EQ(told, TTold{});
        EXPECT_EQ(test::FolderEntries(temp / "out"), before);
    }
}

} // namespace
} // namespace datesort
