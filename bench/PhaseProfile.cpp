// datesort-bench-phases: where the time of one conversion goes, step by step. Each run maps the page
// afresh, as the program does (so that the scan brings its bytes in), then times every step of the sorting
// pass and of the output on the threads the program gives a page of that size, and removes what it wrote.
// Prints the median of each step over the runs as a Markdown table.
//
//   datesort-bench-phases [--runs N] [--out DIR] PAGE
//
// N runs (default 5). The sorted page is written twice: into a fresh file in DIR (default: the page's
// folder), made with its size reserved as the program makes its output, and into a sink that discards it
// (the copying and mending alone). The log's lines are made and dropped. The total is what `datesort -q`
// does, so it leaves out the log (-q makes none) and the sink. The options are the program's defaults:
// oldest first, so no reversal of the order.

#include "PageOutput.h"
#include "SortPass.h"
#include "Workers.h"

#include "platform/Platform.h"

#include "datesort/Convert.h"
#include "datesort/Stopper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <fcntl.h>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace datesort;
using TClock = std::chrono::steady_clock;

int Usage() {
    std::fputs("usage: datesort-bench-phases [--runs N] [--out DIR] PAGE\n", stderr);
    return 2;
}

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The page mapped read-only, as the program maps it; unmapped and closed at the end.
class TMappedPage {
public:
    explicit TMappedPage(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0)
            Fail(path);
        size_ = static_cast<std::size_t>(st.st_size);
        if (size_ == 0)
            return;
        data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (data_ == MAP_FAILED)
            Fail(path);
        ::madvise(data_, size_, MADV_WILLNEED);
    }
    ~TMappedPage() {
        if (data_ != MAP_FAILED)
            ::munmap(data_, size_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    TMappedPage(const TMappedPage&) = delete;
    TMappedPage& operator=(const TMappedPage&) = delete;

    std::string_view Bytes() const noexcept {
        return data_ == MAP_FAILED ? std::string_view() : std::string_view(static_cast<const char*>(data_), size_);
    }

private:
    int fd_ = -1;
    void* data_ = MAP_FAILED;
    std::size_t size_ = 0;
};

// The steps, in the order they run: the page mapped, the sorting pass's own (SortPage's TPassStep), the output's.
enum TPhase { Map, Scan, Sections, Sort, Log, Ranges, Create, WriteFile, WriteDiscard, PhaseCount };

// Whether a run of `datesort -q` takes the step.
constexpr bool InTotal(int phase) {
    return phase != Log && phase != WriteDiscard;
}

constexpr const char* PhaseNames[PhaseCount] = {
    "page mapped (`mmap`)",
    "`SortPage`: `ScanPage` (`TPassStep::Scanned`)",
    "`SortPage`: `FindSections`, the marks freed after (`TPassStep::Sectioned`)",
    "`SortPage`: `SortByDate` (`TPassStep::Sorted`)",
    "`SortPage`: `LogSections` into a sink that drops the lines (no log with -q: not in the total)",
    "`SortPage`'s end (the log's entries freed) and `OutputRangeSource` (the ranges are made as they are written)",
    "output file made, its size reserved (the program's `TOutputFile::Create`)",
    "`WriteRanges` into the file",
    "`WriteRanges` into a sink that discards (not in the total)",
};

// Times one run of the steps; adds each one's milliseconds to times.
void RunOnce(const std::string& pagePath, const std::string& outPath, std::string_view name, TWorkers& workers,
             const TStopper& stopper, char separator, std::vector<std::vector<double>>& times) {
    auto at = TClock::now();
    auto lap = [&at, &times](TPhase phase) {
        const auto now = TClock::now();
        times[phase].push_back(std::chrono::duration<double, std::milli>(now - at).count());
        at = now;
    };

    const TMappedPage page(pagePath);
    lap(Map);

    // The program's own pass, each of its steps timed as it ends.
    std::uint64_t logBytes = 0;
    const TSortedPage sorted = SortPage(
        page.Bytes(), name, stopper, [&logBytes](std::string_view line) { logBytes += line.size(); }, separator, false,
        workers, textscan::BestKernel(), false,
        [&lap](TPassStep step) {
            constexpr TPhase phases[] = {Scan, Sections, Sort, Log};
            lap(phases[static_cast<int>(step)]);
        });
    const TRangeSource ranges = OutputRangeSource(sorted);
    lap(Ranges);

    {
        // The program's own output file, left uncommitted: destroying it removes what it made.
        const std::unique_ptr<platform::TOutputFile> output =
            platform::TOutputFile::Create(outPath, sorted.Index.OutputSize);
        lap(Create);
        std::uint64_t written = 0;
        WriteRanges(sorted.Index.Bytes, ranges, workers, [&](std::span<const std::string_view> pieces) {
            output->Write(pieces);
            for (std::string_view piece : pieces)
                written += piece.size();
        });
        lap(WriteFile);
        if (written != sorted.Index.OutputSize)
            throw std::runtime_error("the file took " + std::to_string(written) + " bytes, not " +
                                     std::to_string(sorted.Index.OutputSize));
    }

    at = TClock::now(); // the file's removal is no step of the program's
    std::uint64_t discarded = 0;
    WriteRanges(sorted.Index.Bytes, ranges, workers, [&discarded](std::span<const std::string_view> pieces) {
        for (std::string_view piece : pieces)
            discarded += piece.size();
    });
    lap(WriteDiscard);
    if (discarded != sorted.Index.OutputSize || logBytes == 0)
        throw std::runtime_error("the sink took " + std::to_string(discarded) + " bytes, not " +
                                 std::to_string(sorted.Index.OutputSize));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    long runs = 5;
    std::string pagePath, outFolder;
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (arg == "--runs" && k + 1 < argc) {
            char* end = nullptr;
            runs = std::strtol(argv[++k], &end, 10);
            if (*end != '\0' || runs < 1 || runs > 1000)
                return Usage();
        } else if (arg == "--out" && k + 1 < argc) {
            outFolder = argv[++k];
        } else if (pagePath.empty() && !arg.starts_with("-")) {
            pagePath = arg;
        } else {
            return Usage();
        }
    }
    if (pagePath.empty())
        return Usage();
    if (outFolder.empty())
        outFolder = FolderOf(pagePath);

    try {
        const std::string_view name = InputFileName(pagePath);
        const std::string outPath = outFolder + "/.phases-" + std::to_string(::getpid()) + "-" + std::string(name);
        struct stat st {};
        if (::stat(pagePath.c_str(), &st) != 0)
            Fail(pagePath);
        const auto size = static_cast<std::uint64_t>(st.st_size);
        // As the program starts them: before the page is touched, as many as a page of its size is worth.
        TWorkers workers(TWorkers::ThreadsFor(size) - 1);
        const TStopper stopper(DefaultStopper);
        const char separator = TConvertOptions{}.DateSeparator;

        std::vector<std::vector<double>> times(PhaseCount);
        std::vector<double> totals;
        for (long run = 0; run < runs; ++run) {
            RunOnce(pagePath, outPath, name, workers, stopper, separator, times);
            double total = 0;
            for (int phase = 0; phase < PhaseCount; ++phase)
                if (InTotal(phase))
                    total += times[phase].back();
            totals.push_back(total);
        }

        const double total = Median(totals);
        std::printf("Phases of a conversion of %.*s (%.1f MiB) on %u threads, medians of %ld runs (share: of the "
                    "median total):\n\n",
                    static_cast<int>(name.size()), name.data(), static_cast<double>(size) / 1048576.0,
                    workers.Threads(), runs);
        std::printf("| phase | ms | share |\n|---|---:|---:|\n");
        for (int phase = 0; phase < PhaseCount; ++phase) {
            const double ms = Median(times[phase]);
            std::printf("| %s | %.2f | %.1f %% |\n", PhaseNames[phase], ms, 100.0 * ms / total);
        }
        std::printf("| **total** | **%.2f** | 100 %% |\n", total);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "datesort-bench-phases: %s\n", e.what());
        return 1;
    }
    return 0;
}
