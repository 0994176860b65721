// The conversion: ConvertFile, which reads a page, sorts it and writes it, watching the page until its
// output is in place; and the names of the input and the output.
#include "datesort/Convert.h"

#include "ConvertLog.h"
#include "ConvertSteps.h"
#include "PageOutput.h"
#include "SortPass.h"
#include "datesort/Errors.h"
#include "PageFile.h"
#include "platform/Platform.h"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace datesort {
namespace {

// Opens a page that the run replaces, waiting up to wait for another run that replaces it to be done.
TPage OpenToReplace(const std::string& path, std::chrono::milliseconds wait, const std::function<void()>& waiting) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (bool told = false;; told = true) {
        try {
            return TPage::Open(path, true);
        } catch (const EPageBusyError&) {
            if (std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        if (!told)
            waiting();
        // The other run holds the page for as long as it sorts and writes: a short poll costs nothing beside.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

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
    ConvertFile(inputPath, outFolder, stopper, log, options, TStepHook());
}

void ConvertFile(const std::string& inputPath, const std::string& outFolder, const TStopper& stopper,
                 const TLogSink& log, const TConvertOptions& options, const TStepHook& atStep) {
    TConvertProgress progress;
    const auto step = [&options, &atStep, &progress](TConvertStep reached) {
        progress.Step = reached;
        if (atStep)
            atStep(reached);
        if (options.OnProgress)
            options.OnProgress(progress);
    };
    // A rewrite in place of the page or of its target that a killed run left unfinished is completed
    // before the page is read.
    const auto complete = [&options](const std::string& path) {
        if (platform::CompleteInterruptedRewrite(path) && options.OnRecovered)
            options.OnRecovered("an interrupted rewrite was completed from its journal");
    };
    if (!options.FromStandardInput)
        complete(inputPath);
    if (!options.ToStandardOutput)
        complete(OutputPath(outFolder, inputPath));
    // A run whose output takes the page's own place holds the page against another such run from the start,
    // so that two never replace one page at once; the second waits for the first.
    const auto pageIdentity = options.FromStandardInput || options.ToStandardOutput || inputPath.empty()
                                  ? std::nullopt
                                  : platform::IdentityOf(inputPath);
    const bool toPage = pageIdentity && pageIdentity == platform::IdentityOf(OutputPath(outFolder, inputPath));
    TPage page = options.FromStandardInput ? TPage::StandardInput()
                 : toPage ? OpenToReplace(inputPath, options.RunWait, [&] { step(TConvertStep::Waiting); })
                          : TPage::Open(inputPath);
    // The output takes the page's name as its folder stores it, not a short name or another case typed.
    const std::string storedName = page.StoredName();
    const std::string outputPath =
        storedName.empty() ? OutputPath(outFolder, inputPath) : platform::JoinPath(outFolder, storedName);
    if (options.ToStandardOutput && page.IsStandardOutput()) {
        if (options.FromStandardInput)
            throw EOutputIsPageError();
        throw EOutputIsPageError(platform::FullPath(inputPath));
    }
    const std::unique_ptr<TWorkers> workers = LoadPage(page, options);
    const std::string_view name = InputFileName(inputPath);
    step(TConvertStep::Loaded);
    // The output is started now where it goes by a rename (into another file, or into the page's place
    // through a temporary file beside it), so that its blocks are made ready while the page is scanned;
    // where it cannot be (a rewrite in place among others), it is made after the sort, and fails there if
    // it fails.
    const bool intoPage = !options.ToStandardOutput && page.IsFileAt(outputPath);
    std::unique_ptr<platform::TOutputFile> ahead;
    if (!options.ToStandardOutput)
        ahead = platform::TOutputFile::CreateAhead(outputPath, page.Bytes().size(), intoPage);

    // Another program may cut a mapped page short or rewrite it while it is read: the missing bytes read
    // as zeros, and the run fails before anything is replaced. The page stays open until its output is in
    // place, so that a change at any moment before is seen.
    std::optional<platform::TMappedReadGuard> guard(std::in_place, page.Bytes(), page.Mapped());
    bool cut = false;
    auto checkPage = [&] {
        if (cut || (guard && guard->PageWasCut()) || page.Changed())
            throw EPageChangedError(platform::FullPath(inputPath));
    };
    // Where nothing held other programs off the page since its opening (another user's page, a file system
    // without leases, a writer or a writable mapping open already), its times may not show a change: a
    // write under way sets them when it starts, and a write through a mapping may not set them at all.
    // The bytes are the proof then, hashed as the scan reads them and again just before the commit.
    const bool proveContent = page.NeedsContentProof();
    // The log is handed over whole before the output is made.
    const TSortedPage sorted = SortPage(page.Bytes(), name, stopper, log, options.DateSeparator,
                                        options.NewestFirst, *workers, textscan::BestKernel(), proveContent);
    if (proveContent)
        page.ExpectContent(sorted.Index.Content);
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
    // An output put in the page's place by a rename needs nothing of what holds the page. Only a rewrite in
    // place must give it up, to write the page itself, and its reservation changes the page's times: the
    // page is looked at once more while still held (and hashed then, if its scan did not), and from then on
    // its bytes decide.
    std::function<void()> letGo;
    if (intoPage)
        letGo = [&] {
            if (!page.ExpectsContent() && page.HoldsFileBytes())
                page.ExpectContent(HashContent(page.Bytes(), *workers));
            checkPage();
            page.ReleaseLock();
        };
    const std::unique_ptr<platform::TOutputFile> output =
        ahead ? std::move(ahead) : platform::TOutputFile::Create(outputPath, sorted.Index.OutputSize, letGo);
    output->SetRewriteHook(atStep);
    step(TConvertStep::Created);
    writeRanges([&output](std::span<const std::string_view> pieces) { output->Write(pieces); });
    // The bytes are released before the output takes the target's place (it may be the page itself), and
    // their guard with them.
    cut = guard->PageWasCut();
    guard.reset();
    page.ReleaseBytes();
    output->Flush();
    step(TConvertStep::Flushed);
    // The last look at the page right before the output takes the target's place: a few system calls, and
    // where the bytes are the proof, their hashes afresh (a change while they are taken shows in the times).
    checkPage();
    if (page.ContentChanged(*workers))
        throw EPageChangedError(platform::FullPath(inputPath));
    checkPage();
    output->Commit();
}

std::optional<std::string> CheckPageOrder(const std::string& inputPath, const TStopper& stopper,
                                          const TConvertOptions& options) {
    return CheckPageOrder(inputPath, stopper, options, TStepHook());
}

std::optional<std::string> CheckPageOrder(const std::string& inputPath, const TStopper& stopper,
                                          const TConvertOptions& options, const TStepHook& atStep) {
    TPage page = options.FromStandardInput ? TPage::StandardInput() : TPage::Open(inputPath);
    const std::unique_ptr<TWorkers> workers = LoadPage(page, options);
    if (atStep)
        atStep(TConvertStep::Loaded);
    // A page cut short while it is read reads as zeros behind the guard, and fails as the run does.
    const platform::TMappedReadGuard guard(page.Bytes(), page.Mapped());
    const TSortedPage sorted = SortPage(page.Bytes(), InputFileName(inputPath), stopper, TLogSink{},
                                        options.DateSeparator, options.NewestFirst, *workers);
    if (atStep)
        atStep(TConvertStep::Sorted);
    std::optional<std::string> text;
    if (const std::optional<TOrderBreak> at = FirstOutOfOrder(sorted))
        text = OrderBreakText(sorted, *at, page.Bytes());
    if (guard.PageWasCut() || page.Changed())
        throw EPageChangedError(platform::FullPath(inputPath));
    return text;
}

} // namespace datesort
