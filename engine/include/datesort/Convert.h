// The conversion: cuts a page into sections at its date lines, puts them in date order between the page
// head and the page foot, logs what went where, and writes the sorted page. The one call both front ends use
// is ConvertFile.
#pragma once

#include "datesort/DateLine.h"
#include "datesort/PageFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace datesort {

// The stopper text the window starts with: the foot that shared-border page editors write.
inline constexpr std::string_view DefaultStopper = "<!--msnavigation--></td></tr><!--msnavigation--></table>";

// Receives the log lines of a conversion, one at a time, in order. An empty sink takes no log.
using TLogSink = std::function<void(std::string_view)>;

// A section: its date and the stretch of entries of the run's line list that it covers.
class TEntryObj {
public:
    TEntryObj(std::int64_t firstLine, TDateValue date) : Date(date), FirstLine(firstLine) {}

    TDateValue Date;
    std::int64_t FirstLine;
    std::int64_t LineCount = 0;
};

// One entry of the key list: the section's record (its key is the record's date).
struct TKey {
    TEntryObj* Entry;
};

// Sorts keys by date in the order the conversion's fixed partition-exchange procedure gives for equal
// dates (it is not stable), with an explicit stack of ranges.
void SortKeys(std::vector<TKey>& keys);

// Returns the key text of a date: "yyyy/mm/dd" with separator in place of "/".
std::string DateKey(TDateValue date, char separator);

// Returns the date separator of the user's regional settings (LC_TIME): the first punctuation character
// of the date format, or "/" when it cannot be read or is not a single ASCII byte.
char LocaleDateSeparator();

// Returns the input file's name: the part of the path after its last "/".
std::string_view InputFileName(std::string_view inputPath) noexcept;

// Returns the output path: the folder, one "/" (not doubled), the input file's name.
std::string OutputPath(std::string_view outFolder, std::string_view inputPath);

// A sorted page: the run's line list and the sections as runs of it, in output order. The lines are views
// into the reader's storage, so the reader must outlive it. It may be moved but not copied.
class TSortedPage {
public:
    TSortedPage() = default;
    TSortedPage(TSortedPage&&) noexcept = default;
    TSortedPage& operator=(TSortedPage&&) noexcept = default;

    // Returns the sections' lines as runs, in output order.
    const TLineRuns& Runs() const noexcept { return runs_; }
    // Returns the output lines, one by one.
    TLineList Lines() const;

private:
    friend TSortedPage SortSections(TPageReader&, std::string_view, std::string_view, const TLogSink&, char);
    std::vector<std::string_view> lines_;
    TLineRuns runs_;
};

// Reads an open page to its end and closes it, sorts its sections, and hands the log lines to log.
// Throws EInOutError from the reader and EStringListError for a page without lines.
TSortedPage SortSections(TPageReader& reader, std::string_view inputName, std::string_view stopper, const TLogSink& log,
                         char separator);

// Does what SortSections does, and returns the sorted page's lines one by one.
TLineList SortPage(TPageReader& reader, std::string_view inputName, std::string_view stopper, const TLogSink& log,
                   char separator);

// Converts the page file at inputPath into outFolder under the input file's name. Throws ENoInputError,
// EInOutError, EStringListError, EFCreateError or EWriteError; log lines handed over stay handed over.
void ConvertFile(const std::string& inputPath, const std::string& outFolder, std::string_view stopper,
                 const TLogSink& log, char separator = LocaleDateSeparator());

} // namespace datesort
