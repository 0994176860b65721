// The conversion: ConvertFile, which reads a page, sorts it and writes it, watching the page until its
// output is in place; and the names of the input and the output.
#include "datesort/Convert.h"

#include "ConvertLog.h"
#include "PageOutput.h"
#include "SortPass.h"
#include "datesort/Errors.h"
#include "PageFile.h"
#include "platform/Platform.h"

#include <memory>
#include <optional>
#include <utility>

namespace datesort {
namespace {

// Reads an opened page within the options' limit, and returns the threads that scan it.
std::unique_ptr<TWorkers> LoadPage(TPage& page, const TConvertOptions& options) {
    // The threads start before a page file comes in, so that starting them costs nothing then; the size of
    // a page read from a stream is known only once it is in.
    auto workers = std::make_unique<TWorkers>(TWorkers::ThreadsFor(page.SizeHint()) - 1);
    page.Load(options.ReadLimit);
    if (const unsigned wanted = TWorkers::ThreadsFor(page.Bytes().size()); wanted > workers->Threads())
        workers = std::make_unique<TWorkers>(wanted - 1);
    return workers;
}

} // namespace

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
    TConvertProgress progress;
    const auto step = [&options, &progress](TConvertStep reached) {
        progress.Step = reached;
        if (options.AtStep)
            options.AtStep(reached);
        if (options.OnProgress)
            options.OnProgress(progress);
    };
    TPage page = options.FromStandardInput ? TPage::StandardInput() : TPage::Open(inputPath);
    if (options.ToStandardOutput && page.IsStandardOutput()) {
        if (options.FromStandardInput)
            throw EOutputIsPageError();
        throw EOutputIsPageError(platform::FullPath(inputPath));
    }
    const std::unique_ptr<TWorkers> workers = LoadPage(page, options);
    const std::string_view name = InputFileName(inputPath);
    step(TConvertStep::Loaded);

    // Another program may cut a mapped page short or rewrite it while it is read: the missing bytes read
    // as zeros, and the run fails before anything is replaced. The page stays open until its output is in
    // place, so that a change at any moment before is seen.
    std::optional<platform::TMappedReadGuard> guard(std::in_place, page.Bytes(), page.Mapped());
    bool cut = false;
    auto checkPage = [&] {
        if (cut || (guard && guard->PageWasCut()) || page.Changed())
            throw EPageChangedError(platform::FullPath(inputPath));
    };
    // The log is handed over whole before the output is made.
    const TSortedPage sorted =
        SortPage(page.Bytes(), name, stopper, log, options.DateSeparator, options.NewestFirst, *workers);
    progress.OutputSize = sorted.Index.OutputSize;
    step(TConvertStep::Sorted);
    checkPage();
    // The ranges are made as they are written, from the sorted keys, rather than kept in a list of their
    // own: at the most, that list would take as much room again as the keys.
    const TRangeSource ranges = OutputRangeSource(sorted);
    // A write straight from a page cut short fails in the system: that is the page's fault, not the disk's.
    auto writeRanges = [&](const TPieceWriter& write) {
        bool first = true;
        try {
            WriteRanges(page.Bytes(), ranges, *workers, [&](std::span<const std::string_view> pieces) {
                write(pieces);
                for (const std::string_view piece : pieces)
                    progress.BytesWritten += piece.size();
                if (std::exchange(first, false))
                    step(TConvertStep::Writing);
                else if (options.OnProgress)
                    options.OnProgress(progress);
            });
        } catch (const EWriteError&) {
            checkPage();
            throw;
        }
        checkPage();
    };
    if (options.ToStandardOutput) {
        writeRanges([](std::span<const std::string_view> pieces) {
            if (platform::WriteStandard(platform::TStandardStream::Output, pieces))
                return;
            if (platform::StandardReaderGone(platform::TStandardStream::Output))
                throw EOutputClosedError();
            throw EWriteError();
        });
        return;
    }
    const std::string outputPath = OutputPath(outFolder, inputPath);
    // Where the output replaces the page itself, what keeps others from writing the page would keep this
    // process from replacing it too; and rewriting it in place reserves its room, which changes its times.
    const bool replacesPage = page.IsFileAt(outputPath);
    if (replacesPage) {
        page.ReleaseLock();
        checkPage();
    }
    const std::unique_ptr<platform::TOutputFile> output =
        platform::TOutputFile::Create(outputPath, sorted.Index.OutputSize);
    if (replacesPage)
        page.AcceptOwnChange();
    writeRanges([&output](std::span<const std::string_view> pieces) { output->Write(pieces); });
    // The bytes are released before the output takes the target's place (it may be the page itself), and
    // their guard with them.
    cut = guard->PageWasCut();
    guard.reset();
    page.ReleaseBytes();
    output->Flush();
    step(TConvertStep::Flushed);
    // The last look at the page, a few system calls, right before the output takes the target's place.
    checkPage();
    output->Commit();
}

std::optional<std::string> CheckPageOrder(const std::string& inputPath, const TStopper& stopper,
                                          const TConvertOptions& options) {
    TPage page = options.FromStandardInput ? TPage::StandardInput() : TPage::Open(inputPath);
    const std::unique_ptr<TWorkers> workers = LoadPage(page, options);
    if (options.AtStep)
        options.AtStep(TConvertStep::Loaded);
    // A page cut short while it is read reads as zeros behind the guard, and fails as the run does.
    const platform::TMappedReadGuard guard(page.Bytes(), page.Mapped());
    const TSortedPage sorted = SortPage(page.Bytes(), InputFileName(inputPath), stopper, TLogSink{},
                                        options.DateSeparator, options.NewestFirst, *workers);
    if (options.AtStep)
        options.AtStep(TConvertStep::Sorted);
    std::optional<std::string> text;
    if (const std::optional<TOrderBreak> at = FirstOutOfOrder(sorted))
        text = OrderBreakText(sorted, *at, page.Bytes());
    if (guard.PageWasCut() || page.Changed())
        throw EPageChangedError(platform::FullPath(inputPath));
    return text;
}

} // namespace datesort
