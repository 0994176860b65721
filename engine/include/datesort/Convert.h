// The conversion: cuts a page into sections at its date lines, puts them in date order between the page
// head and the page foot, logs what went where, and writes the sorted page. The one call both front ends use
// is ConvertFile.
#pragma once

#include "datesort/DateLine.h"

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

// A section: its date, the stretch of entries of the run's line list that it covers (a line cut at its
// "<P" is two entries), and its bytes in the page.
class TEntryObj {
public:
    TEntryObj(std::int64_t firstLine, TDateValue date) : Date(date), FirstLine(firstLine) {}

    TDateValue Date;
    std::int64_t FirstLine;
    std::int64_t LineCount = 0;
    std::uint64_t Begin = 0; // byte offset of the section's first byte
    std::uint64_t End = 0;   // byte offset just past its last byte
};

// Returns the key text of a date: "yyyy/mm/dd" with separator in place of "/".
std::string DateKey(TDateValue date, char separator);

// Returns the date separator of the user's regional settings: the first punctuation character of the
// date format, or "/" when it cannot be read or is not a single ASCII byte.
char LocaleDateSeparator();

// Returns the input file's name: the part of the path after its last folder separator.
std::string_view InputFileName(std::string_view inputPath) noexcept;

// Returns the output path: the folder, one separator (not doubled), the input file's name.
std::string OutputPath(std::string_view outFolder, std::string_view inputPath);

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

// The moments of a conversion at which TConvertOptions::AtStep is called.
enum class TConvertStep {
    Loaded,  // the page is mapped or read, nothing of it scanned yet
    Sorted,  // the sections are sorted and the log handed over; no output exists yet
    Writing, // the first piece of the output is written
    Flushed, // the whole output is written and flushed, just before it takes the target's place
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
    // Called on the converting thread at each step: the seam at which tests act as another program would
    // at that moment. Empty: nothing is called.
    std::function<void(TConvertStep)> AtStep;
};

// Converts the page file at inputPath into outFolder under the input file's name (or as the options say).
// The page stays open until its output is in place: a page that another program changes meanwhile fails
// the run with EPageChangedError, the target left as it was. Throws ENoInputError, EInOutError,
// EInputTooLargeError, EStringListError, EPageChangedError, EOutputIsPageError, EOutputClosedError,
// EFCreateError or EWriteError; log lines handed over stay handed over.
void ConvertFile(const std::string& inputPath, const std::string& outFolder, const TStopper& stopper,
                 const TLogSink& log, const TConvertOptions& options);

// Converts as above with the stopper's bytes and the date separator given.
void ConvertFile(const std::string& inputPath, const std::string& outFolder, std::string_view stopper,
                 const TLogSink& log, char separator = LocaleDateSeparator());

} // namespace datesort
