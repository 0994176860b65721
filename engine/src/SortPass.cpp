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
                     char separator, bool newestFirst, TWorkers& workers, textscan::TKernel kernel) {
    TSortedPage page;
    page.Index = ScanPage(bytes, workers, kernel);
    TSections found = FindSections(page.Index, stopper, workers);
    if (found.Records.empty())
        throw EStringListError("List index out of bounds (-1)");
    std::vector<TEntryObj>& sections = page.Sections;
    sections = std::move(found.Records);
    page.Index.Marks = {}; // the records hold all that is needed of them now
    const std::int64_t headLine = found.HeadLine, footLine = found.FootLine;

    SortByDate(sections, workers);
    if (newestFirst) {
        // The head first and the foot last; between them the sections in the reverse of the date order.
        auto isEnd = [&](const TEntryObj& e) { return e.FirstLine == headLine || e.FirstLine == footLine; };
        std::vector<TEntryObj> ordered;
        ordered.reserve(sections.size());
        std::copy_if(sections.begin(), sections.end(), std::back_inserter(ordered),
                     [&](const TEntryObj& e) { return e.FirstLine == headLine; });
        std::copy_if(sections.rbegin(), sections.rend(), std::back_inserter(ordered),
                     [&](const TEntryObj& e) { return !isEnd(e); });
        std::copy_if(sections.begin(), sections.end(), std::back_inserter(ordered),
                     [&](const TEntryObj& e) { return e.FirstLine == footLine; });
        sections = std::move(ordered);
    }

    LogSections(inputName, sections, separator, log);
    return page;
}

std::vector<TByteRange> OutputRanges(const TSortedPage& page) {
    std::vector<TByteRange> ranges;
    ranges.reserve(page.Sections.size());
    for (const TEntryObj& section : page.Sections)
        ranges.push_back({section.Begin, section.End});
    return ranges;
}

} // namespace datesort
