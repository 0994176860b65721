// The conversion: cuts a page into sections at its date lines, puts them in date order between the page
// head and the page foot, logs what went where, and writes the sorted page. The one call both front ends use
// is ConvertFile; what they give it is the page's path, the output folder, the stopper (Stopper.h), a log
// sink (Log.h) and the options below. Its failures are the errors of Errors.h.
#pragma once

#include "datesort/Log.h"
#include "datesort/Steps.h"
#include "datesort/Stopper.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace datesort {

// Returns the date separator of the user's regional settings: the first punctuation character of the
// date format, or "/" when it cannot be read or is not a single ASCII byte.
char LocaleDateSeparator();

// Returns the input file's name: the part of the path after its last folder separator.
std::string_view InputFileName(std::string_view inputPath) noexcept;

// Returns the output path: the folder, one separator (not doubled), the input file's name.
std::string OutputPath(std::string_view outFolder, std::string_view inputPath);

// How far a run has come, for a progress bar: the step last reached and, from the first piece of the
// output on, how many of its bytes are written.
struct TConvertProgress {
    TConvertStep Step = TConvertStep::Loaded;
    std::uint64_t BytesWritten = 0;
    std::uint64_t OutputSize = 0; // the whole output's size, known once the page is sorted
};

// How a conversion runs beyond its page, folder and stopper.
struct TConvertOptions {
    // The date separator of the log's keys.
    char DateSeparator = '/';
    // Puts the sections in decreasing date order between the head and the foot.
    bool NewestFirst = false;
    // The most bytes read from an input that is not a regular file; 0: a quarter of the machine's memory.
    std::uint64_t ReadLimit = 0;
    // How long a run whose output replaces the page waits for another run that replaces it too, before
    // it gives up with EPageBusyError.
    std::chrono::milliseconds RunWait{60'000};
    // Reads the page from standard input (inputPath only names it in the log).
    bool FromStandardInput = false;
    // Writes the sorted page to standard output instead of into the output folder.
    bool ToStandardOutput = false;
    // Called on the converting thread at each step and after each piece of the output is written, for a
    // front end's progress bar. Empty: nothing is called.
    std::function<void(const TConvertProgress&)> OnProgress;
    // Called on the converting thread, before the page is read, when a rewrite in place of the page or of
    // its target that was interrupted (the program killed, a power cut) is completed from its journal,
    // with the line that says so. Empty: nothing is called.
    std::function<void(std::string_view message)> OnRecovered;
};

// Converts the page file at inputPath into outFolder under the input file's name (or as the options say).
// The page stays open until its output is in place: a page that another program changes meanwhile fails
// the run with EPageChangedError, the target left as it was. Throws ENoInputError, EInOutError,
// EInputTooLargeError, EStringListError, EPageChangedError, EPageBusyError, EOutputIsPageError,
// EOutputClosedError, EFCreateError or EWriteError; log lines handed over stay handed over.
void ConvertFile(const std::string& inputPath, const std::string& outFolder, const TStopper& stopper,
                 const TLogSink& log, const TConvertOptions& options);

// Converts the pages at inputPaths into outFolder as ConvertFile converts each, several side by side on
// worker threads (as many pages in flight as the machine's cores and memory allow), each committed on its
// own. The callers' order is kept for everything they are told: on the calling thread, page by page in
// inputPaths' order, the page's OnRecovered line and its log lines, then done(index, failure) with the
// exception its run threw (empty when it was converted). OnProgress, when given, is called on the page's
// worker thread. Returns false at once, nothing converted and nothing called, when the pages
// could touch one another's files (one page named twice, a page missing or a link to another's output,
// two outputs whose names may be one file, an existing output that is another page), when the options
// read standard input or write standard output, for fewer than two pages or cores, or where no thread can
// be started; the caller converts them one after the other then.
bool ConvertFiles(const std::vector<std::string>& inputPaths, const std::string& outFolder, const TStopper& stopper,
                  const TLogSink& log, const TConvertOptions& options,
                  const std::function<void(std::size_t index, std::exception_ptr failure)>& done);

// Reads the page at inputPath as ConvertFile does (options: the stopper, NewestFirst, ReadLimit and
// FromStandardInput count) and tells whether its sections already stand in the order ConvertFile would
// write them: head, sections, foot, sections of one date in either order. Returns nothing when they do,
// else the words for the first section out of place ("the section of June 13, 2009 at line 120 stands
// before that of June 1, 2009"). Writes nothing. Throws the errors of
// reading a page that ConvertFile throws (ENoInputError, EInOutError, EInputTooLargeError, EStringListError,
// EPageChangedError).
std::optional<std::string> CheckPageOrder(const std::string& inputPath, const TStopper& stopper,
                                          const TConvertOptions& options);

} // namespace datesort
