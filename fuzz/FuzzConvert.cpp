// Fuzz target: the sorting pass over an in-memory page. The output must be the entries of the run's line
// list, each once, in whole sections, and be written exactly so; the log must name every section once, in
// date order; and both must be what the plain line-by-line conversion makes, with every kernel (one a
// run), on one thread and on several, from a page mapped from a file and read from a source.
#include "FuzzSupport.h"

#include "PageOutput.h"
#include "ReferencePass.h"
#include "SortPass.h"
#include "SortedOutput.h"
#include "datesort/Convert.h"
#include "datesort/Errors.h"
#include "PageSource.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace datesort;
using datesort::fuzz::Require;

// Where a section belongs: the head before every dated section, the foot after every one.
enum TPlace { HeadPlace, DatedPlace, FootPlace };

// A section as the line list gives it: its stretch of entries and the log line that must name it.
struct TSection {
    std::size_t First;
    std::size_t Last;
    TPlace Place;
    TDateValue Date;
    std::string LogLine;
    bool Seen = false;
};

std::string ExpectedLogLine(TPlace place, TDateValue date, std::size_t first, std::size_t last) {
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    char key[32];
    std::snprintf(key, sizeof key, "%04d/%02d/%02d", year, month, day);
    const std::string range = std::to_string(first) + " to " + std::to_string(last);
    if (place == HeadPlace)
        return "   Add Header records " + range;
    if (place == FootPlace)
        return "   Add Trailer records " + range;
    return "   For date " + std::string(key) + ", copy recs " + range;
}

// Splits the input into the stopper and the page. A first byte of 0 to 3 picks the stopper: none, the
// default, a fixed text, or one of the length the next byte gives, taken from the bytes after it. Any
// other first byte starts the page, with the default stopper (so plain pages work as seeds).
void TakeStopper(std::string_view input, std::string_view& stopper, std::string_view& page) {
    stopper = DefaultStopper;
    page = input;
    if (input.empty() || static_cast<unsigned char>(input[0]) > 3)
        return;
    page.remove_prefix(1);
    switch (input[0]) {
    case 0:
        stopper = {};
        break;
    case 1:
        break;
    case 2:
        stopper = "End of news";
        break;
    default: {
        const std::size_t length = page.empty() ? 0 : static_cast<unsigned char>(page[0]) % 64;
        page.remove_prefix(std::min<std::size_t>(1, page.size()));
        stopper = page.substr(0, length);
        page.remove_prefix(stopper.size());
    }
    }
}

// Returns the first index of a log line's range ("... recs FIRST to LAST" or "... records FIRST to LAST").
std::size_t RangeStart(const std::string& line) {
    std::size_t at = line.rfind(" recs ");
    at = at != std::string::npos ? at + 6 : line.rfind(" records ");
    Require(at != std::string::npos, "a log line without a range");
    if (line.compare(at, 9, " records ") == 0)
        at += 9;
    std::size_t first = 0;
    bool digits = false;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, digits = true)
        first = first * 10 + static_cast<std::size_t>(line[at] - '0');
    Require(digits, "a log line's range does not start with a number");
    return first;
}

using TLineList = std::vector<std::string_view>;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view stopper, page;
    TakeStopper(datesort::fuzz::AsBytes(data, size), stopper, page);

    // The run's line list, built from the splitter's lines: a split date line gives two entries. Dates and
    // the stopper are looked for in a line's text, without its lone CRs; the entries keep its bytes.
    const std::vector<test::TReferenceLine> lines = datesort::fuzz::SplitPage(page);
    std::vector<std::string_view> entries;
    std::vector<std::size_t> starts;
    std::vector<TPlace> places;
    std::vector<TDateValue> dates;
    bool footFound = false;
    auto start = [&](TPlace place, TDateValue date) {
        starts.push_back(entries.size());
        places.push_back(place);
        dates.push_back(date);
    };
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = lines[n].Text, bytes = lines[n].Bytes;
        TDateValue date = 0;
        if (const std::size_t position = FindDate(line, date); position > 0) {
            std::string_view before, after;
            SplitAtParagraph(line, position, before, after);
            std::size_t cut = 0;
            if (!before.empty()) {
                // On the first line the piece in front of the date is the page head.
                if (n == 0)
                    start(HeadPlace, 0);
                cut = test::ReferenceCut(lines[n], before.size());
                entries.push_back(bytes.substr(0, cut));
            }
            start(DatedPlace, date);
            entries.push_back(bytes.substr(cut));
        } else if (n == 0) {
            start(HeadPlace, 0);
            entries.push_back(bytes);
        } else if (!footFound && !stopper.empty() && line.find(stopper) != std::string_view::npos) {
            footFound = true;
            start(FootPlace, 0);
            entries.push_back(bytes);
        } else {
            entries.push_back(bytes);
        }
    }
    std::vector<TSection> sections;
    std::vector<std::size_t> sectionAt(entries.size(), std::size_t(-1)); // entry index -> section it starts
    for (std::size_t s = 0; s < starts.size(); ++s) {
        const std::size_t last = (s + 1 < starts.size() ? starts[s + 1] : entries.size()) - 1;
        sections.push_back(
            {starts[s], last, places[s], dates[s], ExpectedLogLine(places[s], dates[s], starts[s], last)});
        sectionAt[starts[s]] = s;
    }

    // The pass on one thread and on several (blocks of a few bytes then), with every kernel: one result.
    static TWorkers one(0), several(3);
    std::vector<std::string> log;
    TSortedPage sorted;
    try {
        sorted = SortPage(
            page, "page.html", TStopper(stopper), [&log](std::string_view text) { log.emplace_back(text); }, '/', false, one);
    } catch (const EStringListError& error) {
        Require(lines.empty(), "a page with lines fails as a page without lines");
        Require(std::string_view(error.what()) == "List index out of bounds (-1)", "wrong message for no lines");
        Require(log.empty(), "a page without lines is logged");
        return 0;
    }
    Require(!lines.empty(), "a page without lines converts");
    const std::string bytesOut = test::SortedOutput(sorted, page, one);
    // One other kernel and threading a run, picked by the input, so that each run stays quick.
    {
        constexpr textscan::TKernel kernels[] = {textscan::TKernel::Scalar, textscan::TKernel::Sse2,
                                                 textscan::TKernel::Avx2};
        const std::size_t pick = (page.size() + (page.empty() ? 0 : static_cast<unsigned char>(page[0]))) % 6;
        const textscan::TKernel kernel = kernels[pick % 3];
        TWorkers& workers = pick < 3 ? one : several;
        if (textscan::KernelRuns(kernel)) {
            const TSortedPage again = SortPage(page, "page.html", TStopper(stopper), {}, '/', false, workers, kernel);
            Require(test::SortedOutput(again, page, workers) == bytesOut,
                    "the output differs with the kernel or the threads");
            Require(again.Index.OutputSize == bytesOut.size(), "the output's size is not the one reckoned");
        }
    }
    // The page mapped from a file and read from a source give the same bytes, and so the same output.
    {
        const int fd = ::memfd_create("fuzz-page", MFD_CLOEXEC);
        Require(fd >= 0, "no memory file for the page");
        Require(::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size()), "page not written");
        TPage mapped = TPage::Open("/proc/self/fd/" + std::to_string(fd));
        mapped.Load();
        Require(mapped.Bytes() == page, "the mapped page's bytes differ");
        test::TTestPage read(test::OpenMemorySource(page), 1 + page.size() % 7);
        read.Load();
        Require(read.Bytes() == page, "the read page's bytes differ");
        const TSortedPage again = SortPage(mapped.Bytes(), "page.html", TStopper(stopper), {}, '/', false, one);
        Require(test::SortedOutput(again, mapped.Bytes(), one) == bytesOut, "a mapped page sorts differently");
        ::close(fd);
    }
    // The plain line-by-line conversion gives the same page and log.
    const test::TReferenceResult reference = test::ReferenceConvert(page, {std::string(stopper)});
    Require(reference.Output == bytesOut, "the sorted page differs from the plain conversion's");
    Require(reference.Log == log, "the log differs from the plain conversion's");

    TLineList out;
    for (std::size_t from = 0; from < bytesOut.size();) {
        const std::size_t end = bytesOut.find("\r\n", from);
        Require(end != std::string::npos, "the output does not end each line with CR LF");
        out.push_back(std::string_view(bytesOut).substr(from, end - from));
        from = end + 2;
    }

    Require(log.size() == sections.size() + 2, "the log does not hold one line per section");
    Require(log.front() == "Converting file page.html", "the log does not start with the file's name");
    Require(log.back().empty(), "the log does not end with an empty line");

    // Walk the log: each section once, the head first, the foot last and the dated sections in date order
    // between them, and the output is their entries in that order.
    std::vector<std::string_view> expectedOut;
    TPlace previousPlace = HeadPlace;
    TDateValue previous = std::numeric_limits<TDateValue>::lowest();
    for (std::size_t k = 1; k + 1 < log.size(); ++k) {
        const std::size_t first = RangeStart(log[k]);
        Require(first < sectionAt.size() && sectionAt[first] < sections.size(),
                "a log range starts where no section starts");
        TSection* section = &sections[sectionAt[first]];
        Require(!section->Seen, "a section is logged twice");
        Require(log[k] == section->LogLine, "a log line does not name its section's date and stretch");
        section->Seen = true;
        Require(section->Place >= previousPlace, "the head is not first or the foot not last");
        Require(section->Place != DatedPlace || previousPlace != DatedPlace || section->Date >= previous,
                "the sections are not in date order");
        previousPlace = section->Place;
        previous = section->Date;
        for (std::size_t e = section->First; e <= section->Last; ++e)
            expectedOut.push_back(entries[e]);
    }
    Require(out.size() == expectedOut.size(), "the output does not hold every entry once");
    for (std::size_t k = 0; k < out.size(); ++k)
        Require(out[k] == expectedOut[k], "the output is not the logged sections' entries in order");

    std::vector<std::string_view> sortedOut(out.begin(), out.end());
    std::vector<std::string_view> sortedEntries(entries.begin(), entries.end());
    std::sort(sortedOut.begin(), sortedOut.end());
    std::sort(sortedEntries.begin(), sortedEntries.end());
    Require(sortedOut == sortedEntries, "the output and the line list differ as multisets");
    return 0;
}
