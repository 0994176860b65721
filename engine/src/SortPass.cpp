// The sorting pass: a page scanned, cut into its sections, the sections put in date order (or its reverse
// between the head and the foot), and the log of what goes where.
#include "SortPass.h"

#include "ConvertLog.h"
#include "PageSections.h"
#include "SectionSort.h"

#include "datesort/Errors.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace datesort {

TSortedPage SortPage(std::string_view bytes, std::string_view inputName, const TStopper& stopper, const TLogSink& log,
                     char separator, bool newestFirst, TWorkers& workers, textscan::TKernel kernel, bool hashContent,
                     const TPassHook& afterStep) {
    const auto ended = [&afterStep](TPassStep step) {
        if (afterStep)
            afterStep(step);
    };
    TSortedPage page;
    page.Index = ScanPage(bytes, workers, kernel, hashContent);
    ended(TPassStep::Scanned);
    // Without a log the sections' entries would be made for nothing.
    TSections found = FindSections(page.Index, stopper, workers, static_cast<bool>(log));
    if (found.Keys.empty())
        throw EStringListError("List index out of bounds (-1)");
    page.Index.Blocks = std::vector<TMarkList>(); // the records hold all that is needed of the marked lines now
    TSectionKeys& order = page.Order;
    order = std::move(found.Keys);
    ended(TPassStep::Sectioned);

    SortByDate(order, workers);
    if (newestFirst) {
        // The head first and the foot last, as the sort leaves them; between them the sections in the
        // reverse of the date order.
        const auto from = order.begin() + (found.Head >= 0 ? 1 : 0);
        const auto to = order.end() - (found.Foot >= 0 ? 1 : 0);
        if (from < to)
            std::reverse(from, to);
    }
    ended(TPassStep::Sorted);

    LogSections(inputName, order, found.Records, separator, log);
    ended(TPassStep::Logged);
    page.Records = std::move(found.Records);
    page.Head = found.Head;
    page.Foot = found.Foot;
    page.Records.FirstEntries.Release();
    return page;
}

TRangeSource OutputRangeSource(const TSortedPage& page) {
    return {page.Order.size(), [&page](std::size_t& at, std::size_t last) {
                const TSectionRecords& records = page.Records;
                const std::string_view bytes = page.Index.Bytes;
                const auto begin = [&](std::size_t k) {
                    return records.Begin(static_cast<std::size_t>(page.Order[k].Index()));
                };
                const auto end = [&](std::size_t k) {
                    return records.End(static_cast<std::size_t>(page.Order[k].Index()));
                };
                // The sections are read in date order, from anywhere in the records: a few ahead are asked for.
                constexpr std::size_t ahead = 16;
                if (at + ahead < page.Order.size())
                    records.Begins.Prefetch(static_cast<std::size_t>(page.Order[at + ahead].Index()));
                TByteRange range{begin(at), end(at)};
                // A range that ends with a line end and the one that starts where it ends give the bytes of
                // the two when written as one.
                for (++at; at < last && range.End == begin(at) && range.End > 0 && bytes[range.End - 1] == '\n'; ++at)
                    range.End = end(at);
                return range;
            }};
}

std::optional<TOrderBreak> FirstOutOfOrder(const TSortedPage& page) {
    const TSectionKeys& order = page.Order;
    // The day of each section by its place in line order: two sections of one day are as good as each other
    // in a place, since the sort does not keep their order, unless one is the head or the foot.
    std::vector<std::uint32_t> days(order.size());
    for (const TSectionKey key : order)
        days[static_cast<std::size_t>(key.Index())] = key.Day();
    const auto isEnd = [&page](std::uint64_t place) {
        const auto k = static_cast<std::int64_t>(place);
        return k == page.Head || k == page.Foot;
    };
    for (std::uint64_t place = 0; place < order.size(); ++place) {
        const TSectionKey due = order[static_cast<std::size_t>(place)];
        if (due.Index() == place)
            continue;
        if (!isEnd(place) && !isEnd(due.Index()) && due.Day() == days[static_cast<std::size_t>(place)])
            continue;
        return TOrderBreak{place, due.Index()};
    }
    return std::nullopt;
}

} // namespace datesort
