// The form's handlers and its state: what each event does, independent of the toolkit that shows it.
#include "TForm1.h"

#include "UAbout.h"
#include "UDefaults.h"

#include "datesort/Convert.h"
#include "datesort/Errors.h"
#include "datesort/Stopper.h"
#include "datesort/System.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

// What the converting thread and the window's thread share during one run. The converting thread hands over
// log lines and progress; the window's thread shows them. At most one task of each kind waits in the
// window's queue at a time, so that a page of many sections or many pieces does not flood it.
struct TConversionRun {
    std::mutex Lock;
    std::condition_variable LinesShown;
    std::deque<std::string> Lines; // handed over, not yet shown
    std::uint64_t LinesHanded = 0;
    std::uint64_t LinesDone = 0; // shown, or dropped once the list refused one
    bool LinesPosted = false;
    bool ListRefused = false;
    std::string ListFailure; // the list's message when it refused a line
    bool Abandoned = false;  // the form is going: the run ends at its next line or step
    datesort::TConvertProgress Progress;
    bool ProgressPosted = false;
};

namespace {

// The most log lines the window's thread takes in one task: between two such tasks the window answers, also
// for a page of a million sections.
constexpr std::size_t LinesPerTask = 2000;

} // namespace

bool TOpenDialog::Execute(TFormDialogs& dialogs) {
    std::string chosen = dialogs.OpenFile(fileName_.empty() ? initialDir_ : fileName_);
    if (chosen.empty())
        return false;
    fileName_ = std::move(chosen);
    return true;
}

TForm1::TForm1(TFormView& view, TFormDialogs& dialogs, TFormPlaces places)
    : view_(view), dialogs_(dialogs), places_(std::move(places)), title_(ApplicationTitle(places_.ProgramFile)) {}

TForm1::~TForm1() {
    if (run_) {
        const std::lock_guard lock(run_->Lock);
        run_->Abandoned = true;
        run_->LinesShown.notify_all();
    }
    if (worker_.joinable())
        worker_.join();
}

void TForm1::ShowErrorBox(std::string_view message) {
    dialogs_.ShowError(title_, datesort::WithFullStop(message));
}

// Runs a handler's work and shows its failure in the error box, so no exception leaves the handler.
template <class TWork> void TForm1::Guarded(TWork work) {
    try {
        work();
    } catch (const std::exception& error) {
        ShowErrorBox(error.what());
    } catch (...) {
        ShowErrorBox("Unexpected failure");
    }
}

void TForm1::InputBtnClick() {
    // The choices wait while a run lasts, as their disabled buttons show.
    if (run_)
        return;
    Guarded([this] {
        if (OpenDialog1.Execute(dialogs_)) {
            InFileName = OpenDialog1.FileName();
            view_.SetText(EComponent::Label4, InFileName);
        }
    });
}

void TForm1::OpenPages(const std::vector<std::string>& pages) {
    // Pages given while a run lasts are refused, as the choices are.
    if (pages.empty() || run_)
        return;
    FormActivate();
    if (pages.size() == 1) {
        ChoosePage(pages.front());
        return;
    }
    pendingPages_.assign(pages.begin(), pages.end());
    ConvertNextPage();
}

bool TForm1::ChoosePage(const std::string& page) {
    bool chosen = false;
    Guarded([&] {
        OpenDialog1.Choose(datesort::FullPath(page));
        InFileName = OpenDialog1.FileName();
        view_.SetText(EComponent::Label4, InFileName);
        chosen = true;
    });
    return chosen;
}

void TForm1::ConvertNextPage() {
    // One run at a time: the next page starts when a run ends, or at once after a page that failed to start.
    while (!run_ && !pendingPages_.empty()) {
        const std::string page = std::move(pendingPages_.front());
        pendingPages_.pop_front();
        if (ChoosePage(page))
            ConvertBtnClick();
    }
}

void TForm1::FormActivate() {
    if (activated_)
        return;
    activated_ = true;
    view_.FocusComponent(EComponent::ListBox1);
    Guarded([this] {
        // An installed program keeps its defaults in the user's documents, wherever it was installed; a build
        // tree or a copied program beside itself where the user may write.
        const bool writable = !IsInstalledProgram(places_.ProgramFolder) && places_.FolderWritable &&
                              places_.FolderWritable(places_.ProgramFolder);
        const std::string base =
            ChooseBaseFolder(places_.ProgramFolder, writable, places_.DocumentsFolder, places_.HomeFolder);
        OpenDialog1.SetInitialDir(base);
        OutFolder = DefaultOutFolder(base);
        datesort::EnsureFolder(OutFolder);
        view_.SetText(EComponent::OutLbl, OutFolder);
        view_.SetText(EComponent::StopEdt, std::string(datesort::DefaultStopper));
    });
}

void TForm1::ConvertBtnClick() {
    // A click while a run lasts starts nothing, not even later.
    if (run_)
        return;
    Guarded([this] {
        // The stopper is typed text: a pasted line end ends it, and a foot pasted from an 8-bit page is found in
        // its Windows-1252 form too.
        const datesort::TStopper stopper = datesort::MakeTypedStopper(view_.Text(EComponent::StopEdt));
        auto run = std::make_shared<TConversionRun>();
        datesort::TConvertOptions options;
        options.DateSeparator = datesort::LocaleDateSeparator();
        options.OnProgress = [this, run](const datesort::TConvertProgress& progress) {
            {
                std::unique_lock lock(run->Lock);
                // The log is whole once the page is sorted, and no output exists yet: the list takes it all
                // first, so that a line it refuses ends the run with nothing written.
                if (progress.Step == datesort::TConvertStep::Sorted)
                    run->LinesShown.wait(lock, [&run] { return run->LinesDone == run->LinesHanded || run->Abandoned; });
                if (run->ListRefused)
                    throw std::runtime_error(run->ListFailure);
                if (run->Abandoned)
                    throw std::runtime_error("The window was closed");
                run->Progress = progress;
                if (std::exchange(run->ProgressPosted, true))
                    return;
            }
            view_.Post([this, run] { ShowRunProgress(run); });
        };
        const datesort::TLogSink log = [this, run](std::string_view line) {
            {
                const std::lock_guard lock(run->Lock);
                if (run->ListRefused)
                    throw std::runtime_error(run->ListFailure);
                if (run->Abandoned)
                    throw std::runtime_error("The window was closed");
                run->Lines.emplace_back(line);
                ++run->LinesHanded;
                if (std::exchange(run->LinesPosted, true))
                    return;
            }
            view_.Post([this, run] { ShowRunLines(run); });
        };
        // The line that an interrupted rewrite was completed comes first in the log, handed over as its lines.
        options.OnRecovered = log;
        auto work = [this, run, log, options, stopper, input = InFileName, folder = OutFolder,
                     convert = ConvertPage] {
            std::optional<std::string> failure;
            try {
                convert(input, folder, stopper, log, options);
            } catch (const std::exception& error) {
                failure = error.what();
            } catch (...) {
                failure = "Unexpected failure";
            }
            view_.Post([this, run, failure] { EndRun(run, failure); });
        };
        run_ = run;
        EnableChoices(false);
        view_.ShowBusy(true);
#ifdef __EMSCRIPTEN__
        // The browser's form runs in a Web Worker, off the page's thread already, and the worker has no threads
        // of its own: the run happens here, its view taking what is posted at once.
        work();
#else
        try {
            worker_ = std::thread(std::move(work));
        } catch (...) {
            EndRun(run, std::nullopt);
            throw;
        }
#endif
    });
}

void TForm1::ShowRunLines(const std::shared_ptr<TConversionRun>& run) {
    if (ShowSomeRunLines(run, LinesPerTask))
        view_.Post([this, run] { ShowRunLines(run); });
}

bool TForm1::ShowSomeRunLines(const std::shared_ptr<TConversionRun>& run, std::size_t most) {
    std::vector<std::string> lines;
    bool refused = false;
    bool more = false;
    {
        const std::lock_guard lock(run->Lock);
        const std::size_t count = std::min(most, run->Lines.size());
        lines.assign(std::make_move_iterator(run->Lines.begin()),
                     std::make_move_iterator(run->Lines.begin() + static_cast<std::ptrdiff_t>(count)));
        run->Lines.erase(run->Lines.begin(), run->Lines.begin() + static_cast<std::ptrdiff_t>(count));
        more = !run->Lines.empty();
        // The converting thread posts again for lines it hands over from now on.
        run->LinesPosted = more;
        refused = run->ListRefused;
    }
    std::string failure;
    try {
        for (const std::string& line : lines)
            if (!refused)
                view_.AppendListLine(line);
    } catch (const std::exception& error) {
        refused = true;
        failure = error.what();
    }
    const std::lock_guard lock(run->Lock);
    if (refused && !run->ListRefused) {
        run->ListRefused = true;
        run->ListFailure = failure;
    }
    run->LinesDone += lines.size();
    run->LinesShown.notify_all();
    return more;
}

void TForm1::ShowRunProgress(const std::shared_ptr<TConversionRun>& run) {
    datesort::TConvertProgress progress;
    {
        const std::lock_guard lock(run->Lock);
        progress = run->Progress;
        run->ProgressPosted = false;
    }
    view_.ShowProgress(progress);
}

void TForm1::EndRun(const std::shared_ptr<TConversionRun>& run, const std::optional<std::string>& failure) {
    // The converting thread has handed over its last task: it is ending.
    if (worker_.joinable())
        worker_.join();
    // A run that failed before its log was shown whole: the rest of its lines, then the failure.
    while (ShowSomeRunLines(run, LinesPerTask)) {
    }
    run_.reset();
    view_.ShowBusy(false);
    EnableChoices(true);
    if (failure)
        ShowErrorBox(*failure);
    ConvertNextPage();
}

void TForm1::EnableChoices(bool enabled) {
    for (const EComponent component : {EComponent::InputBtn, EComponent::OutputBtn, EComponent::ConvertPnl})
        view_.SetEnabled(component, enabled);
}

void TForm1::FormClose() {
    if (run_)
        datesort::EndProgram(0);
}

void TForm1::OutputBtnClick() {
    if (run_)
        return;
    Guarded([this] {
        std::string folder = dialogs_.BrowseFolder(" Select an output folder", OutFolder, true);
        if (!folder.empty()) {
            OutFolder = std::move(folder);
            view_.SetText(EComponent::OutLbl, OutFolder);
        }
    });
}

void TForm1::StaticText1Click() {
    // Whether a browser opens is the desktop's affair; nothing is reported either way.
    if (AboutUrl[0] != '\0')
        Guarded([this] { dialogs_.OpenUrl(AboutUrl); });
}

void TForm1::Click(EComponent component) {
    if (component == EComponent::InputBtn)
        InputBtnClick();
    else if (component == EComponent::OutputBtn)
        OutputBtnClick();
    else if (component == EComponent::ConvertPnl)
        ConvertBtnClick();
    else if (component == EComponent::StaticText1)
        StaticText1Click();
}
