// datesort-bench-finddate: the engine's inner steps in isolation, in bytes per second: FindDate on typical
// lines, SplitAtParagraph, the page reader over a page in memory, the key sort, the writer, and the whole
// sorting pass without file I/O.

#include "PageMaker.h"

#include "datesort/Convert.h"
#include "datesort/DateLine.h"
#include "datesort/PageFile.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace datesort;
using namespace datesort::bench;

// A 16 MiB typical page, made once.
const std::string& TypicalPage() {
    static const std::string page = MakePageString({TPageKind::Typical, 1, std::uint64_t{16} << 20, 0});
    return page;
}

// The lines of a page as the reader hands them out (the views point into reader).
std::vector<std::string_view> ReadLines(TPageReader& reader, std::string_view page) {
    reader.OpenSource(OpenMemorySource(page));
    std::vector<std::string_view> lines;
    while (!reader.PageEnded())
        lines.push_back(reader.NextLine());
    reader.ClosePage();
    return lines;
}

void SetBytes(benchmark::State& state, std::size_t bytesPerIteration) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytesPerIteration));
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

// FindDate on every line of the page, as the sorting pass calls it.
void BM_FindDateOverPage(benchmark::State& state) {
    TPageReader reader;
    const std::vector<std::string_view> lines = ReadLines(reader, TypicalPage());
    for (auto _ : state) {
        std::size_t dateLines = 0;
        for (std::string_view line : lines) {
            TDateValue date = 0;
            dateLines += FindDate(line, date) > 0;
        }
        benchmark::DoNotOptimize(dateLines);
    }
    SetBytes(state, TypicalPage().size());
}
BENCHMARK(BM_FindDateOverPage)->Unit(benchmark::kMillisecond);

// The reader over a page in memory: its copy into its own storage and the cut into lines.
void BM_ReadPage(benchmark::State& state) {
    const std::string& page = TypicalPage();
    for (auto _ : state) {
        TPageReader reader;
        reader.OpenSource(OpenMemorySource(page));
        std::size_t lines = 0;
        while (!reader.PageEnded()) {
            benchmark::DoNotOptimize(reader.NextLine());
            ++lines;
        }
        reader.ClosePage();
        benchmark::DoNotOptimize(lines);
    }
    SetBytes(state, page.size());
}
BENCHMARK(BM_ReadPage)->Unit(benchmark::kMillisecond);

// The whole sorting pass over a page in memory, without opening or writing files; the log is dropped.
void BM_SortPage(benchmark::State& state) {
    const std::string& page = TypicalPage();
    const TLogSink log = [](std::string_view line) { benchmark::DoNotOptimize(line.data()); };
    for (auto _ : state) {
        TPageReader reader;
        reader.OpenSource(OpenMemorySource(page));
        TLineList out = SortPage(reader, "page.html", DefaultStopper, log, '/');
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, page.size());
}
BENCHMARK(BM_SortPage)->Unit(benchmark::kMillisecond);

// The key sort on 2^20 keys: random dates with repeats, strictly decreasing dates, one single date.
void BM_SortKeys(benchmark::State& state) {
    const auto order = state.range(0);
    const std::size_t count = std::size_t{1} << 20;
    std::vector<TEntryObj> entries;
    entries.reserve(count);
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t k = 0; k < count; ++k) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const double date = order == 0   ? 35000.0 + static_cast<double>(x % 12000)
                            : order == 1 ? 3e6 - static_cast<double>(k)
                                         : 39977.0;
        entries.emplace_back(static_cast<std::int64_t>(k), date);
    }
    std::vector<TKey> keys(count);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t k = 0; k < count; ++k)
            keys[k].Entry = &entries[k];
        state.ResumeTiming();
        SortKeys(keys);
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_SortKeys)->ArgName("random0_decreasing1_same2")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The writer's copying and write calls, into /dev/null.
void BM_WritePageLines(benchmark::State& state) {
    TPageReader reader;
    const std::vector<std::string_view> lines = ReadLines(reader, TypicalPage());
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state)
        WritePageLines(fd, lines);
    ::close(fd);
    SetBytes(state, TypicalPage().size());
}
BENCHMARK(BM_WritePageLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
