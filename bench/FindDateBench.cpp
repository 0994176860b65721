// datesort-bench-finddate: the engine's inner steps in isolation, in bytes per second: FindDate on typical
// lines and on the lines of a page that hold a month name, SplitAtParagraph, the window kernels alone, the
// page scan on one thread and on all, finding the sections, the date sort, the output into a sink that
// discards, and the whole sorting pass without file I/O.
//
// The page is a typical one of 16 MiB; BENCH_PAGE_MIB=N makes it N MiB (the phases of a large page).

#include "PageMaker.h"

#include "PageOutput.h"
#include "PageScan.h"
#include "ConvertLog.h"
#include "PageSections.h"
#include "SectionSort.h"
#include "SortPass.h"
#include "TextScan.h"
#include "Workers.h"

#include "datesort/Convert.h"
#include "DateLine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace datesort;
using namespace datesort::bench;

std::uint64_t PageMiB() {
    const char* text = std::getenv("BENCH_PAGE_MIB");
    const long mib = text != nullptr ? std::atol(text) : 0;
    return mib > 0 ? static_cast<std::uint64_t>(mib) : 16;
}

// A typical page, made once.
const std::string& TypicalPage() {
    static const std::string page = MakePageString({TPageKind::Typical, 1, PageMiB() << 20, 0});
    return page;
}

// The threads a run on all cores uses for the page, as the conversion picks them.
unsigned AllThreads() {
    return TWorkers::ThreadsFor(PageMiB() << 20);
}

// Workers for "threads" threads in all (the caller's included).
TWorkers MakeWorkers(std::int64_t threads) {
    return TWorkers(threads <= 1 ? 0u : static_cast<unsigned>(threads) - 1);
}

// The lines of a page without their line ends (LF or CR LF), cut plainly.
std::vector<std::string_view> PageLines(std::string_view page) {
    std::vector<std::string_view> lines;
    while (!page.empty()) {
        const std::size_t lf = page.find('\n');
        std::string_view line = page.substr(0, lf);
        page.remove_prefix(lf == std::string_view::npos ? page.size() : lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

void SetBytes(benchmark::State& state, std::size_t bytesPerIteration) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytesPerIteration));
}

const char* KernelName(textscan::TKernel kernel) {
    switch (kernel) {
    case textscan::TKernel::Scalar:
        return "scalar";
    case textscan::TKernel::Sse2:
        return "sse2";
    case textscan::TKernel::Avx2:
        return "avx2";
    }
    return "?";
}

// Sets the kernel of argument index, or skips the benchmark when this processor does not run it.
bool TakeKernel(benchmark::State& state, int index, textscan::TKernel& kernel) {
    kernel = static_cast<textscan::TKernel>(state.range(index));
    if (!textscan::KernelRuns(kernel)) {
        state.SkipWithError("kernel not run by this processor");
        return false;
    }
    state.SetLabel(KernelName(kernel));
    return true;
}

void BM_FindDate(benchmark::State& state, std::string line) {
    for (auto _ : state) {
        TDateValue date = 0;
        benchmark::DoNotOptimize(FindDate(line, date));
        benchmark::DoNotOptimize(date);
    }
    SetBytes(state, line.size());
}
BENCHMARK_CAPTURE(BM_FindDate, no_month_name,
                  std::string("<p>Thanks to everyone who helped with the annual picnic at the old bridge.</p>"));
BENCHMARK_CAPTURE(BM_FindDate, date_line, std::string("<p><b>June 13, 2009</b></p>"));
BENCHMARK_CAPTURE(BM_FindDate, split_date_line,
                  std::string("Photos from the walk.</p><p><b>December 25, 2008</b> - notes and minutes"));
BENCHMARK_CAPTURE(BM_FindDate, trap_line,
                  std::string("<p>The mayor may bring the May issue; marching band at the hall.</p>"));
BENCHMARK_CAPTURE(BM_FindDate, trap_line_64KiB, MakePageString({TPageKind::Traps, 1, std::uint64_t{64} << 10, 0}));

void BM_SplitAtParagraph(benchmark::State& state, std::string line) {
    TDateValue date = 0;
    const std::size_t position = FindDate(line, date);
    for (auto _ : state) {
        std::string_view before, after;
        SplitAtParagraph(line, position, before, after);
        benchmark::DoNotOptimize(before);
        benchmark::DoNotOptimize(after);
    }
    SetBytes(state, line.size());
}
BENCHMARK_CAPTURE(BM_SplitAtParagraph, unsplit, std::string("<p><b>June 13, 2009</b></p>"));
BENCHMARK_CAPTURE(BM_SplitAtParagraph, split,
                  std::string("Photos from the walk.</p><p><b>December 25, 2008</b> - notes and minutes"));

// FindDate on the lines of the page in which a month name starts: the lines the scan hands to it.
void BM_FindDateOnNameLines(benchmark::State& state) {
    std::vector<std::string_view> lines;
    for (std::string_view line : PageLines(TypicalPage())) {
        TMonthPlaces names;
        if (textscan::FirstMonthNames(line, names))
            lines.push_back(line);
    }
    for (auto _ : state) {
        std::size_t dateLines = 0;
        for (std::string_view line : lines) {
            TDateValue date = 0;
            dateLines += FindDate(line, date) > 0;
        }
        benchmark::DoNotOptimize(dateLines);
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    SetBytes(state, TypicalPage().size());
}
BENCHMARK(BM_FindDateOnNameLines)->Unit(benchmark::kMillisecond);

// A window kernel alone over the page: its masks, with the line ends counted so that nothing is dropped.
void BM_WindowKernel(benchmark::State& state) {
    textscan::TKernel kernel{};
    if (!TakeKernel(state, 0, kernel))
        return;
    const textscan::TWindowScanner scan = textscan::WindowScanner(kernel);
    const std::string& page = TypicalPage();
    const std::size_t windows = (page.size() - 66) / 64;
    for (auto _ : state) {
        std::uint64_t lines = 0, names = 0;
        for (std::size_t k = 0; k < windows; ++k) {
            textscan::TWindowMasks m;
            scan(page.data() + 64 * k, m);
            lines += static_cast<std::uint64_t>(__builtin_popcountll(m.Lf));
            names |= m.Names;
        }
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(names);
    }
    SetBytes(state, windows * 64);
}
BENCHMARK(BM_WindowKernel)->ArgName("kernel")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The one scan over a page in memory (line ends, name places, FindDate on the lines that hold one): on the
// calling thread alone and on as many threads as the conversion gives the page, with each kernel.
void BM_ScanPage(benchmark::State& state) {
    textscan::TKernel kernel{};
    if (!TakeKernel(state, 1, kernel))
        return;
    TWorkers workers = MakeWorkers(state.range(0));
    const std::string& page = TypicalPage();
    for (auto _ : state) {
        TPageIndex index = ScanPage(page, workers, kernel);
        benchmark::DoNotOptimize(index.Blocks.data());
    }
    SetBytes(state, page.size());
}
void ScanArgs(benchmark::internal::Benchmark* b) {
    for (const std::int64_t threads : {std::int64_t{1}, std::int64_t{2}, std::int64_t{AllThreads()}})
        for (int kernel = 0; kernel <= 2; ++kernel)
            b->Args({threads, kernel});
}
BENCHMARK(BM_ScanPage)->ArgNames({"threads", "kernel"})->Apply(ScanArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scan over the pages whose lines all go to FindDate: lines of month names that are no dates, and date
// lines of one date (28 bytes each), as large as the typical page, with the fastest kernel.
void BM_ScanNameLines(benchmark::State& state, TPageKind kind) {
    static const std::string trapLines = MakePageString({TPageKind::TrapLines, 1, PageMiB() << 20, 0});
    static const std::string sameDate = MakePageString({TPageKind::SameDate, 1, 0, (PageMiB() << 20) / 28});
    const std::string& page = kind == TPageKind::TrapLines ? trapLines : sameDate;
    TWorkers workers = MakeWorkers(state.range(0));
    for (auto _ : state) {
        TPageIndex index = ScanPage(page, workers, textscan::BestKernel());
        benchmark::DoNotOptimize(index.Blocks.data());
    }
    SetBytes(state, page.size());
}
BENCHMARK_CAPTURE(BM_ScanNameLines, trap_lines, TPageKind::TrapLines)
    ->ArgName("threads")->Arg(1)->Arg(AllThreads())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScanNameLines, same_date, TPageKind::SameDate)
    ->ArgName("threads")->Arg(1)->Arg(AllThreads())->Unit(benchmark::kMillisecond)->UseRealTime();

// Finding the sections (head, dated sections, foot; the stopper's search) in a scanned page.
void BM_FindSections(benchmark::State& state) {
    TWorkers workers = MakeWorkers(state.range(0));
    const TStopper stopper(DefaultStopper);
    TPageIndex scanned;
    for (auto _ : state) {
        // The search uses up the index's marked lines, which are moved, never copied: each round scans anew.
        state.PauseTiming();
        scanned = ScanPage(TypicalPage(), workers);
        state.ResumeTiming();
        TSections found = FindSections(scanned, stopper, workers);
        benchmark::DoNotOptimize(found.Keys.data());
    }
    SetBytes(state, TypicalPage().size());
}
BENCHMARK(BM_FindSections)->ArgName("threads")->Arg(1)->Arg(AllThreads())->Unit(benchmark::kMillisecond)->UseRealTime();

// The date sort on 2^20 sections: random dates with repeats, strictly decreasing dates, one single date,
// and the organ pipe (distinct dates, the even ones rising, then the odd ones falling).
void BM_SortByDate(benchmark::State& state) {
    const auto order = state.range(0);
    const std::size_t count = std::size_t{1} << 20;
    std::vector<TSectionKey> entries;
    entries.reserve(count);
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t k = 0; k < count; ++k) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const auto i = static_cast<double>(k);
        const auto n = static_cast<double>(count);
        const double date = order == 0      ? 35000.0 + static_cast<double>(x % 12000)
                            : order == 1    ? 2.9e6 - i
                            : order == 2    ? 39977.0
                            : k < count / 2 ? 1000.0 + 2 * i
                                            : 1000.0 + 2 * (n - 1 - i) + 1;
        entries.emplace_back(k, date);
    }
    std::vector<TSectionKey> items;
    for (auto _ : state) {
        state.PauseTiming();
        items = entries;
        state.ResumeTiming();
        SortByDate(items);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_SortByDate)
    ->ArgName("random0_decreasing1_same2_organpipe3")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);

// The date sort on the sections of the typical page (dates repeat there, so the procedure decides).
void BM_SortSectionsOfPage(benchmark::State& state) {
    TWorkers workers = MakeWorkers(state.range(0));
    TPageIndex index = ScanPage(TypicalPage(), workers);
    const TSectionKeys records = FindSections(index, TStopper(DefaultStopper), workers).Keys;
    TSectionKeys items;
    for (auto _ : state) {
        state.PauseTiming();
        items = records;
        state.ResumeTiming();
        SortByDate(items, workers);
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["sections"] = static_cast<double>(records.size());
    SetBytes(state, TypicalPage().size());
}
BENCHMARK(BM_SortSectionsOfPage)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(AllThreads())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Writing a sorted page's ranges (copying with mended line ends, in order) into a sink that discards.
void BM_WriteRanges(benchmark::State& state) {
    TWorkers workers = MakeWorkers(state.range(0));
    const std::string& page = TypicalPage();
    const TSortedPage sorted = SortPage(page, "page.html", TStopper(DefaultStopper), {}, '/', false, workers);
    const std::vector<TByteRange> ranges = OutputRanges(sorted);
    std::uint64_t written = 0;
    const TPieceWriter discard = [&written](std::span<const std::string_view> pieces) {
        for (std::string_view piece : pieces)
            written += piece.size();
        benchmark::DoNotOptimize(pieces.data());
    };
    for (auto _ : state)
        WriteRanges(sorted.Index.Bytes, ranges, workers, discard);
    benchmark::DoNotOptimize(written);
    SetBytes(state, page.size());
}
BENCHMARK(BM_WriteRanges)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(AllThreads())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole sorting pass over a page in memory (scan, sections, sort, the log dropped), without files.
void BM_SortPage(benchmark::State& state) {
    TWorkers workers = MakeWorkers(state.range(0));
    const std::string& page = TypicalPage();
    const TLogSink log = [](std::string_view line) { benchmark::DoNotOptimize(line.data()); };
    const TStopper stopper(DefaultStopper);
    for (auto _ : state) {
        TSortedPage sorted = SortPage(page, "page.html", stopper, log, '/', false, workers);
        benchmark::DoNotOptimize(sorted.Order.data());
    }
    SetBytes(state, page.size());
}
BENCHMARK(BM_SortPage)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(AllThreads())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
