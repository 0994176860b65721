// What the form asks of the window that shows it and of the dialogs it opens, in UTF-8 text, so that any
// toolkit can serve it.
#pragma once

#include "TFormLayout.h"

#include "datesort/Convert.h"

#include <functional>
#include <string>
#include <string_view>

// The window's controls as the form works them.
class TFormView {
public:
    virtual ~TFormView() = default;
    // Shows text as the component's caption or content.
    virtual void SetText(EComponent component, const std::string& text) = 0;
    // Returns what an edit field holds now.
    virtual std::string Text(EComponent component) const = 0;
    // Adds line as a new item at the end of ListBox1. Throws when the list takes no further line.
    virtual void AppendListLine(std::string_view line) = 0;
    // Gives the component the keyboard focus.
    virtual void FocusComponent(EComponent component) = 0;
    // Shows that the window is busy with a conversion (the pointer says so, the progress bar stands over
    // ConvertPnl once the run has lasted ProgressBarDelayMs) until called with false. The window goes on
    // answering meanwhile.
    virtual void ShowBusy(bool busy) = 0;
    // Shows how far the conversion has come (ProgressPermille turns it into the bar's place); called on the
    // window's thread, at most once for each task the run posts.
    virtual void ShowProgress(const datesort::TConvertProgress& progress) = 0;
    // Enables or disables a control; a disabled one takes no click, key or focus.
    virtual void SetEnabled(EComponent component, bool enabled) = 0;
    // Has task run on the window's thread after the tasks posted before it, in order. Called from any
    // thread; a task posted once the window is gone is dropped.
    virtual void Post(std::function<void()> task) = 0;
};

// The modal dialogs of the window and the desktop's web browser.
class TFormDialogs {
public:
    virtual ~TFormDialogs() = default;
    // Shows the file-open dialog at startPath (a folder, or a file to preselect); returns the chosen file's
    // full path, or empty text when the user cancelled.
    virtual std::string OpenFile(const std::string& startPath) = 0;
    // Shows the folder picker; returns the chosen folder's path, or empty text when the user cancelled.
    virtual std::string BrowseFolder(const std::string& title, const std::string& startFolder,
                                     bool mayCreateNewFolder) = 0;
    // Shows the error box: text, caption, the stop icon and one OK button.
    virtual void ShowError(const std::string& caption, const std::string& text) = 0;
    // Asks the desktop to open a web address; whether anything opens is not reported.
    virtual void OpenUrl(const std::string& url) = 0;
};
