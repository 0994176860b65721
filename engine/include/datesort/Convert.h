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
    friend TSortedPage SortSections(TPageReader&, std::string_view, const class TStopper&, const TLogSink&, char, bool);
    std::vector<std::string_view> lines_;
    TLineRuns runs_;
};

// Reads an open page to its end and closes it, sorts its sections, and hands the log lines to log.
// Throws EInOutError from the reader and EStringListError for a page without lines.
TSortedPage SortSections(TPageReader& reader, std::string_view inputName, std::string_view stopper, const TLogSink& log,
                         char separator);

// Does what SortSections does with a stopper of several forms, in decreasing date order when newestFirst.
TSortedPage SortSections(TPageReader& reader, std::string_view inputName, const class TStopper& stopper,
                         const TLogSink& log, char separator, bool newestFirst);

// Does what SortSections does, and returns the sorted page's lines one by one.
TLineList SortPage(TPageReader& reader, std::string_view inputName, std::string_view stopper, const TLogSink& log,
                   char separator);

// The texts a line may hold to start the page foot: the stopper's bytes, and for a stopper typed as text
// also its Windows-1252 form, so that a foot pasted from an 8-bit page is found in it. No text: no foot.
class TStopper {
public:
    // A stopper that no line holds: the page has no foot.
    TStopper() = default;
    // A line holding these bytes exactly (letter case included) starts the foot; empty bytes: no foot.
    TStopper(std::string_view bytes);
    // A stopper typed as UTF-8 text: a line holding its UTF-8 bytes or, where every character of it exists
    // in Windows-1252, its Windows-1252 bytes starts the foot. Bytes that are no UTF-8 are taken as they are.
    static TStopper FromText(std::string_view utf8);

    // Returns the byte forms a line may hold, none empty, at most two.
    const std::vector<std::string>& Forms() const noexcept { return forms_; }

private:
    std::vector<std::string> forms_;
};

// How a conversion runs beyond its page, folder and stopper.
struct TConvertOptions {
    // The date separator of the log's keys.
    char DateSeparator = '/';
    // Puts the sections in decreasing date order between the head and the foot.
    bool NewestFirst = false;
    // The most bytes read from an input that is not a regular file; 0: a quarter of the machine's memory.
    std::uint64_t ReadLimit = 0;
    // Reads the page from standard input (inputPath only names it in the log).
    bool FromStandardInput = false;
    // Writes the sorted page to standard output instead of into the output folder.
    bool ToStandardOutput = false;
};

// Converts the page file at inputPath into outFolder under the input file's name (or as the options say).
// Throws ENoInputError, EInOutError, EStringListError, EFCreateError or EWriteError; log lines handed
// over stay handed over.
void ConvertFile(const std::string& inputPath, const std::string& outFolder, const TStopper& stopper,
                 const TLogSink& log, const TConvertOptions& options);

// Converts as above with the stopper's bytes and the date separator given.
void ConvertFile(const std::string& inputPath, const std::string& outFolder, std::string_view stopper,
                 const TLogSink& log, char separator = LocaleDateSeparator());

} // namespace datesort
