// The form's handlers and its state: what each event does, independent of the toolkit that shows it.
#include "TForm1.h"

#include "UAbout.h"
#include "UDefaults.h"
#include "UStopperText.h"

#include "datesort/Convert.h"
#include "datesort/Errors.h"
#include "datesort/System.h"

#include <exception>

namespace {

// Shows the window busy for as long as it lives, so a failed conversion ends the busy state too.
class TBusyState {
public:
    explicit TBusyState(TFormView& view) : view_(view) { view_.ShowBusy(true); }
    ~TBusyState() { view_.ShowBusy(false); }
    TBusyState(const TBusyState&) = delete;
    TBusyState& operator=(const TBusyState&) = delete;

private:
    TFormView& view_;
};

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
    Guarded([this] {
        if (OpenDialog1.Execute(dialogs_)) {
            InFileName = OpenDialog1.FileName();
            view_.SetText(EComponent::Label4, InFileName);
        }
    });
}

void TForm1::OpenPages(const std::vector<std::string>& pages) {
    if (pages.empty())
        return;
    FormActivate();
    for (const std::string& page : pages) {
        Guarded([&] {
            OpenDialog1.Choose(datesort::FullPath(page));
            InFileName = OpenDialog1.FileName();
            view_.SetText(EComponent::Label4, InFileName);
        });
        if (pages.size() > 1)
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
    Guarded([this] {
        const TBusyState busy(view_);
        // The stopper is typed text: a pasted line end ends it, and a foot pasted from an 8-bit page is found in
        // its Windows-1252 form too.
        const datesort::TStopper stopper = MakeTypedStopper(view_.Text(EComponent::StopEdt));
        datesort::TConvertOptions options;
        options.DateSeparator = datesort::LocaleDateSeparator();
        options.OnRecovered = [this](std::string_view line) { view_.AppendListLine(line); };
        options.OnProgress = [this](const datesort::TConvertProgress& progress) { view_.ShowProgress(progress); };
        datesort::ConvertFile(
            InFileName, OutFolder, stopper, [this](std::string_view line) { view_.AppendListLine(line); }, options);
    });
}

void TForm1::OutputBtnClick() {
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
