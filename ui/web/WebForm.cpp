// The form as the browser's worker runs it: the same handlers as the desktop windows' (TForm1), with a view
// and dialogs that hand what they show to the worker's script, which posts it to the page. The page itself
// chooses the files and the folder (the browser's dialogs answer later, not while a handler waits).
//
// The worker's script sets the module object's datesortView: appendLines(lines), error(caption, text),
// progress(step, bytesWritten, outputSize).
#include "TForm1.h"

#include "datesort/Errors.h"
#include "datesort/Stopper.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace {

// clang-format off
EM_JS(void, HostAppendLines, (const char* lines, int size), {
    Module.datesortView.appendLines(UTF8ToString(lines, size >>> 0).split("\n"));
});

EM_JS(void, HostShowError, (const char* caption, const char* text), {
    Module.datesortView.error(UTF8ToString(caption), UTF8ToString(text));
});

EM_JS(void, HostShowProgress, (int step, double written, double size), {
    Module.datesortView.progress(step, written, size);
});
// clang-format on

// Returns a step as the page's progress bar counts them: 0 sorting, 1 sorted, 2 writing, 3 saving.
int PageStep(datesort::TConvertStep step) noexcept {
    using enum datesort::TConvertStep;
    switch (step) {
    case Waiting:
    case Loaded:
        return 0;
    case Sorted:
    case Created:
        return 1;
    case Writing:
        return 2;
    default: // flushed, and the steps of a rewrite in place after it
        return 3;
    }
}

// The module's memory is one wasm32 heap: what the browser gives it at most, and what runs out first.
class EOutOfMemory final : public std::bad_alloc {
public:
    const char* what() const noexcept override {
        return "Out of memory: in the browser a page and its sorting must fit in 4 GiB (pages up to about "
               "2000 MiB); the command line converts larger ones";
    }
};

// The new handler: a failed allocation, the engine's or the platform's, reads as the limit it met.
[[noreturn]] void OutOfMemory() {
    throw EOutOfMemory();
}

// Milliseconds between two progress reports to the page: often enough for a smooth bar, rarely enough that
// the messages cost nothing beside the work.
constexpr double ProgressInterval = 100;

// The view and dialogs in the worker. Log lines go out in batches (each on its own would cost a message to
// the page apiece), so the page takes in a long log a piece at a time.
class TWorkerView final : public TFormView, public TFormDialogs {
public:
    std::string Stopper;
    // The page's name in a batch of several, which each error box then names as the command line does; empty
    // for a page on its own.
    std::string PageNamed;

    void SetText(EComponent, const std::string&) override {}
    std::string Text(EComponent component) const override { return component == EComponent::StopEdt ? Stopper : ""; }
    void AppendListLine(std::string_view line) override {
        if (!lines_.empty())
            lines_ += '\n';
        lines_ += line;
        if (++count_ == LinesPerBatch)
            FlushLines();
    }
    void FocusComponent(EComponent) override {}
    void ShowBusy(bool busy) override {
        lastStep_ = -1;
        lastWritten_ = 0;
        if (!busy)
            FlushLines();
    }
    void ShowProgress(const datesort::TConvertProgress& progress) override {
        // Called after each piece of the output: the clock (a call into JavaScript) is read only after each
        // MiB written, or at a new step.
        const int step = PageStep(progress.Step);
        if (step == lastStep_ && progress.BytesWritten - lastWritten_ < ProgressGrain)
            return;
        lastWritten_ = progress.BytesWritten;
        const double now = emscripten_get_now();
        if (step == lastStep_ && now - lastProgress_ < ProgressInterval)
            return;
        lastStep_ = step;
        lastProgress_ = now;
        HostShowProgress(step, static_cast<double>(progress.BytesWritten), static_cast<double>(progress.OutputSize));
    }
    void SetEnabled(EComponent, bool) override {}
    // The worker is the form's one thread: the run and what it posts happen at once.
    void Post(std::function<void()> task) override { task(); }

    std::string OpenFile(const std::string&) override { return {}; }
    std::string BrowseFolder(const std::string&, const std::string&, bool) override { return {}; }
    void ShowError(const std::string& caption, const std::string& text) override {
        FlushLines();
        HostShowError(caption.c_str(), (PageNamed.empty() ? text : PageNamed + ": " + text).c_str());
    }
    void OpenUrl(const std::string&) override {}

private:
    static constexpr std::size_t LinesPerBatch = 8192;
    static constexpr std::uint64_t ProgressGrain = std::uint64_t{1} << 20;

    void FlushLines() {
        if (count_ == 0)
            return;
        HostAppendLines(lines_.data(), static_cast<int>(lines_.size()));
        lines_.clear();
        count_ = 0;
    }

    std::string lines_;
    std::size_t count_ = 0;
    int lastStep_ = -1;
    std::uint64_t lastWritten_ = 0;
    double lastProgress_ = -1;
};

TWorkerView& View() {
    static TWorkerView view;
    return view;
}

// The one form of the worker; its title is the desktop windows' own, so that the error box reads the same.
TForm1& Form() {
    static TForm1 form(View(), View(), TFormPlaces{"datesort-gui", "", "", "", {}});
    return form;
}

} // namespace

extern "C" {

// Converts the page at pagePath into outFolder with the stopper typed in StopEdt, as ConvertPnl's click does;
// inBatch: the page is one of several, and its error box names it.
EMSCRIPTEN_KEEPALIVE void DatesortConvert(const char* pagePath, const char* outFolder, const char* stopper,
                                          int inBatch) {
    std::set_new_handler(OutOfMemory);
    TForm1& form = Form();
    View().Stopper = stopper;
    View().PageNamed = inBatch ? pagePath : "";
    form.InFileName = pagePath;
    form.OutFolder = outFolder;
    form.ConvertBtnClick();
    View().PageNamed.clear();
}

// Returns how many of the size UTF-8 bytes at text a stopper pasted into StopEdt keeps: the desktop's rule
// for a pasted text, so that the field shows what the conversion will look for.
EMSCRIPTEN_KEEPALIVE int DatesortPastedStopperSize(const char* text, int size) {
    return static_cast<int>(datesort::CutAtLineEnd({text, static_cast<std::size_t>(static_cast<unsigned>(size))}).size());
}

// Shows the error box for a sorted page that the browser would not save at path, for the browser's reason.
EMSCRIPTEN_KEEPALIVE void DatesortShowSaveFailure(const char* path, const char* reason) {
    Form().ShowErrorBox(datesort::CreateFailure(path, reason).what());
}

// Shows the error box with message, as a handler shows its failure.
EMSCRIPTEN_KEEPALIVE void DatesortShowError(const char* message) {
    Form().ShowErrorBox(message);
}

} // extern "C"
