// The main window on Windows: native controls made from the form's layout table, their events handed to
// the form (TForm1), which holds the state and the handlers.
#pragma once

#include "TForm1.h"
#include "TFormView.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

struct TComponent;

// The window of the program. Each control's id is its component's place in the table plus FirstControlId.
class TWin32Form1 final : private TFormView, private TFormDialogs {
public:
    // The id of the table's first component after the window; the ids below are the dialog manager's own
    // (IDOK, IDCANCEL, ...).
    static constexpr int FirstControlId = 100;

    // Makes the window and its controls, hidden; its defaults live by the program's folder. Throws
    // std::runtime_error when the system makes no window.
    explicit TWin32Form1(HINSTANCE instance);
    ~TWin32Form1() override;
    TWin32Form1(const TWin32Form1&) = delete;
    TWin32Form1& operator=(const TWin32Form1&) = delete;

    // Shows the window centred on the screen's work area.
    void Show(int showCommand);
    // Handles the keys that move between the controls, press a focused button and convert (Ctrl+Enter);
    // returns true when it used msg, which must then not be dispatched.
    bool PreTranslateMessage(MSG& msg);

    // Returns the form the window shows.
    TForm1& Form1() { return form_; }
    // Returns the main window.
    HWND Handle() const { return window_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateComponent(const TComponent& component, int id);
    void AddToolTip(HWND control, std::string_view hint);
    void SetTabOrder();
    void DockComponents();
    // Returns a length of the table (96 pixels per inch) in the screen's pixels.
    int Scaled(int pixels) const;
    HFONT Font(const TComponent& component);
    HBRUSH Brush(COLORREF colour);
    LRESULT ControlColours(HDC dc, HWND control);
    const TComponent* ComponentOf(HWND control) const;
    // Puts the lines gathered so far into ListBox1 in one go and scrolls to the newest. Throws
    // std::runtime_error when the list takes no further line.
    void AddPendingLines();
    void ShowNewestLines(HWND list);
    HWND Control(std::string_view component) const;
    void RunPostedTasks();
    // Sets the scroll bars for the client area's size: the form scrolls where the window is smaller.
    void UpdateScrollBars();
    void Scroll(int bar, WORD request);
    // Moves the form's controls to show it scrolled to the point to.
    void MoveForm(POINT to);

    // TFormView
    void SetText(EComponent component, const std::string& text) override;
    std::string Text(EComponent component) const override;
    void AppendListLine(std::string_view line) override;
    void FocusComponent(EComponent component) override;
    void ShowBusy(bool busy) override;
    void ShowProgress(const datesort::TConvertProgress& progress) override;
    void SetEnabled(EComponent component, bool enabled) override;
    void Post(std::function<void()> task) override;

    // TFormDialogs
    std::string OpenFile(const std::string& startPath) override;
    std::string BrowseFolder(const std::string& title, const std::string& startFolder,
                             bool mayCreateNewFolder) override;
    void ShowError(const std::string& caption, const std::string& text) override;
    void OpenUrl(const std::string& url) override;

    HINSTANCE instance_;
    HWND window_ = nullptr;
    // The application's hidden window: it owns the folder dialog, so the main window stays usable then.
    HWND applicationWindow_ = nullptr;
    TForm1 form_;
    std::map<std::string, HWND, std::less<>> controls_;
    std::map<HWND, const TComponent*> components_;
    std::map<std::tuple<std::string_view, int, bool, bool>, HFONT> fonts_; // by the whole font asked for
    std::map<COLORREF, HBRUSH> brushes_;
    HWND toolTip_ = nullptr; // shows the components' hints; made with the first of them
    HWND focusBeforeDeactivation_ = nullptr;
    bool activated_ = false;
    bool busy_ = false;
    int dpi_ = 96;                           // the screen's pixels per inch, as the system tells this program
    std::vector<std::wstring> pendingLines_; // log lines not yet in ListBox1
    HWND progress_ = nullptr;                // the progress bar, inside ConvertPnl
    HWND focusBeforeDisabled_ = nullptr;     // the control that had the focus when it was disabled
    HWND focusAfterDisabled_ = nullptr;      // where the focus went then
    POINT scrolled_{};                       // how far the form is scrolled, in pixels
    bool settingScrollBars_ = false;         // a scroll bar's coming or going resizes the client area
    std::mutex postedLock_;                  // guards posted_ and the window's handle as Post reads it
    std::deque<std::function<void()>> posted_;
    HWND postTarget_ = nullptr; // window_ while it takes posted tasks
};
