// The form as the browser's worker runs it: the same handlers as the desktop windows' (TForm1), with a view
// and dialogs that hand what they show to the worker's script, which posts it to the page. The page itself
// chooses the files and the folder (the browser's dialogs answer later, not while a handler waits).
//
// The worker's script sets the module object's datesortView: appendLines(lines), error(caption, text).
#include "TForm1.h"

#include "datesort/Errors.h"

#include <emscripten/emscripten.h>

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
// clang-format on

// The view and dialogs in the worker. Log lines go out together when the conversion is done (each on its
// own would cost a message to the page apiece).
class TWorkerView final : public TFormView, public TFormDialogs {
public:
    std::string Stopper;

    void SetText(EComponent, const std::string&) override {}
    std::string Text(EComponent component) const override { return component == EComponent::StopEdt ? Stopper : ""; }
    void AppendListLine(std::string_view line) override {
        if (!lines_.empty())
            lines_ += '\n';
        lines_ += line;
        ++count_;
    }
    void FocusComponent(EComponent) override {}
    void ShowBusy(bool busy) override {
        if (!busy)
            FlushLines();
    }
    void ShowProgress(int) override {}
    void SetEnabled(EComponent, bool) override {}
    // The worker is the form's one thread: the run and what it posts happen at once.
    void Post(std::function<void()> task) override { task(); }

    std::string OpenFile(const std::string&) override { return {}; }
    std::string BrowseFolder(const std::string&, const std::string&, bool) override { return {}; }
    void ShowError(const std::string& caption, const std::string& text) override {
        FlushLines();
        HostShowError(caption.c_str(), text.c_str());
    }
    void OpenUrl(const std::string&) override {}

private:
    void FlushLines() {
        if (count_ == 0)
            return;
        HostAppendLines(lines_.data(), static_cast<int>(lines_.size()));
        lines_.clear();
        count_ = 0;
    }

    std::string lines_;
    std::size_t count_ = 0;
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

// Converts the page at pagePath into outFolder with the stopper typed in StopEdt, as ConvertPnl's click does.
EMSCRIPTEN_KEEPALIVE void DatesortConvert(const char* pagePath, const char* outFolder, const char* stopper) {
    TForm1& form = Form();
    View().Stopper = stopper;
    form.InFileName = pagePath;
    form.OutFolder = outFolder;
    form.ConvertBtnClick();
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
