// The conversion: ConvertFile, which reads a page, sorts it and writes it; the key text of a date, and
// the names of the input and the output.
#include "datesort/Convert.h"

#include "PageOutput.h"
#include "SortPass.h"
#include "datesort/Errors.h"
#include "datesort/PageFile.h"
#include "platform/Platform.h"

#include <memory>

namespace datesort {

std::string DateKey(TDateValue date, char separator) {
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    auto digit = [](int value) { return static_cast<char>('0' + value % 10); };
    return {digit(year / 1000), digit(year / 100), digit(year / 10), digit(year),     separator,
            digit(month / 10),  digit(month),      separator,        digit(day / 10), digit(day)};
}

char LocaleDateSeparator() {
    return platform::LocaleDateSeparator();
}

std::string_view InputFileName(std::string_view inputPath) noexcept {
    return platform::FileNameOf(inputPath);
}

std::string OutputPath(std::string_view outFolder, std::string_view inputPath) {
    return platform::JoinPath(outFolder, InputFileName(inputPath));
}

void ConvertFile(const std::string& inputPath, const std::string& outFolder, const TStopper& stopper,
                 const TLogSink& log, const TConvertOptions& options) {
    TPage page = options.FromStandardInput ? TPage::StandardInput() : TPage::Open(inputPath);
    // The threads start before a page file comes in, so that starting them costs nothing then; the size of
    // a page read from a stream is known only once it is in.
    auto workers = std::make_unique<TWorkers>(TWorkers::ThreadsFor(page.SizeHint()) - 1);
    page.Load(options.ReadLimit);
    if (const unsigned wanted = TWorkers::ThreadsFor(page.Bytes().size()); wanted > workers->Threads())
        workers = std::make_unique<TWorkers>(wanted - 1);
    const std::string_view name = InputFileName(inputPath);

    // Another program may cut a mapped page short or rewrite it while it is read: the missing bytes read
    // as zeros, and the run fails before anything is replaced. (Once the file is closed, only a page cut
    // short is seen.)
    const platform::TMappedReadGuard guard(page.Bytes(), page.Mapped());
    auto checkPage = [&] {
        if (guard.PageWasCut() || page.Changed())
            throw EPageChangedError(platform::FullPath(inputPath));
    };
    TSortedPage sorted;
    try {
        // The log is handed over whole before the output is made.
        sorted = SortPage(page.Bytes(), name, stopper, log, options, *workers);
    } catch (const EStringListError&) {
        page.Close();
        throw;
    }
    checkPage();
    // The file is closed before the output is made, as the output may replace it; the bytes stay mapped.
    page.Close();
    const std::vector<TByteRange> ranges = OutputRanges(sorted);
    // A write straight from a page cut short fails in the system: that is the page's fault, not the disk's.
    auto writeRanges = [&](const TPieceWriter& write) {
        try {
            WriteRanges(page.Bytes(), ranges, *workers, write);
        } catch (const EWriteError&) {
            checkPage();
            throw;
        }
        checkPage();
    };
    if (options.ToStandardOutput) {
        writeRanges([](std::span<const std::string_view> pieces) {
            if (!platform::WriteStandard(platform::TStandardStream::Output, pieces))
                throw EWriteError();
        });
        return;
    }
    const std::unique_ptr<platform::TOutputFile> output =
        platform::TOutputFile::Create(OutputPath(outFolder, inputPath), sorted.Index.OutputSize);
    writeRanges([&output](std::span<const std::string_view> pieces) { output->Write(pieces); });
    // The page is released before its replacement takes its place: it may be the page itself.
    page.Release();
    output->Commit();
}

void ConvertFile(const std::string& inputPath, const std::string& outFolder, std::string_view stopper,
                 const TLogSink& log, char separator) {
    TConvertOptions options;
    options.DateSeparator = separator;
    ConvertFile(inputPath, outFolder, TStopper(stopper), log, options);
}

} // namespace datesort
