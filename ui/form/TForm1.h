// The main window's state and handlers, free of any toolkit: the choice of the input file and the output
// folder, the defaults of the first activation, the conversion with its log, and the error box. A view
// shows it (TFormView) and opens its dialogs (TFormDialogs); ConvertFile does the sorting.
#pragma once

#include "TFormView.h"

#include "datesort/Convert.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Where the program lives and what the system says about it, as the view finds out.
struct TFormPlaces {
    std::string ProgramFile;     // the program file's full path; its name gives the title
    std::string ProgramFolder;   // the folder the defaults live by when the user may write there
    std::string DocumentsFolder; // the user's documents folder; empty when there is none
    std::string HomeFolder;      // the user's home folder
    std::function<bool(const std::string&)> FolderWritable; // whether the user may create files in a folder
};

// The file-open dialog: starts in its initial folder, and at the file chosen last once there is one.
class TOpenDialog {
public:
    // Sets the folder the dialog starts in until a file has been chosen.
    void SetInitialDir(std::string folder) { initialDir_ = std::move(folder); }
    // Returns the initial folder.
    const std::string& InitialDir() const { return initialDir_; }
    // Returns the full path of the file chosen last; empty until one is chosen.
    const std::string& FileName() const { return fileName_; }
    // Shows the dialog through dialogs; returns true and keeps the file when the user chose one.
    bool Execute(TFormDialogs& dialogs);
    // Keeps file as if the user had chosen it in the dialog.
    void Choose(std::string file) { fileName_ = std::move(file); }

private:
    std::string initialDir_;
    std::string fileName_;
};

struct TConversionRun;

// The one window of the program. Every handler catches its own failures and shows them in the error box;
// none leaves a handler. A conversion runs on a thread of its own; its log, progress and end come back to
// the window's thread through TFormView::Post.
class TForm1 {
public:
    // Makes the form for view and dialogs; places say where its defaults live. It shows nothing yet.
    TForm1(TFormView& view, TFormDialogs& dialogs, TFormPlaces places);
    // Waits for a conversion still running.
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Full path of the chosen input file; empty until one is chosen.
    std::string InFileName;
    // The output folder; empty until the first activation sets it.
    std::string OutFolder;
    // The file-open dialog.
    TOpenDialog OpenDialog1;

    // Chooses the input file.
    void InputBtnClick();
    // Sets the defaults; does its work on the first call only, as the window is first activated.
    void FormActivate();
    // Starts converting the input file into the output folder, its log appended to ListBox1 as it comes;
    // does nothing while a conversion runs.
    void ConvertBtnClick();
    // Returns whether a conversion runs.
    bool Converting() const { return run_ != nullptr; }
    // The window is being closed: a conversion under way ends with the program at once, as on Ctrl-C (its
    // temporary output removed, the target as it was); otherwise nothing happens here.
    void FormClose();
    // Chooses the output folder.
    void OutputBtnClick();
    // Opens the about line's address.
    void StaticText1Click();
    // Runs the handler of a click on the component, if it has one.
    void Click(EComponent component);
    // Takes pages given to the window (its arguments, pages dropped on it), the defaults set first as at
    // the first activation: one page is chosen as if with the file dialog; several are converted in turn, as
    // the command line does, each run on its thread after the last has ended and each failure shown in the
    // error box before the next page. No page, or a run under way: nothing.
    void OpenPages(const std::vector<std::string>& pages);

    // Returns the application title, the error box's caption.
    const std::string& Title() const { return title_; }
    // Shows message in the error box, with its full stop, as every handler does with its failure.
    void ShowErrorBox(std::string_view message);

    // How the form converts a page, on the converting thread: the engine's ConvertFile. The form knows the
    // engine only through this call and its options, so another conversion may take its place (the tests'
    // acts at the run's steps).
    using TConvertPage = std::function<void(const std::string& inputPath, const std::string& outFolder,
                                            const datesort::TStopper& stopper, const datesort::TLogSink& log,
                                            const datesort::TConvertOptions& options)>;
    TConvertPage ConvertPage = [](const std::string& inputPath, const std::string& outFolder,
                                  const datesort::TStopper& stopper, const datesort::TLogSink& log,
                                  const datesort::TConvertOptions& options) {
        datesort::ConvertFile(inputPath, outFolder, stopper, log, options);
    };

private:
    template <class TWork> void Guarded(TWork work);
    void ShowRunLines(const std::shared_ptr<TConversionRun>& run);
    // Shows at most most of the run's lines handed over; returns whether more are waiting.
    bool ShowSomeRunLines(const std::shared_ptr<TConversionRun>& run, std::size_t most);
    void ShowRunProgress(const std::shared_ptr<TConversionRun>& run);
    void EndRun(const std::shared_ptr<TConversionRun>& run, const std::optional<std::string>& failure);
    void EnableChoices(bool enabled);
    // Chooses page as if with the file dialog; returns false, its failure shown, when it could not.
    bool ChoosePage(const std::string& page);
    // Converts the pages given to the window that wait, in turn, while no run lasts.
    void ConvertNextPage();

    TFormView& view_;
    TFormDialogs& dialogs_;
    TFormPlaces places_;
    std::string title_;
    bool activated_ = false;
    std::shared_ptr<TConversionRun> run_;  // the conversion under way, if any
    std::thread worker_;                   // the converting thread of the last run
    std::deque<std::string> pendingPages_; // pages given to the window, converted in turn after the run
};
