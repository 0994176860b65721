// The Windows window as made from the form's table: every control where the table puts it, in its font,
// with a tab stop where it takes the focus, and Tab visiting the controls in the table's order.
#include "TWin32Form1.h"
#include "TFormLayout.h"
#include "UUtf16.h"

#include "datesort/Convert.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The controls under window by their ids.
std::map<int, HWND> ControlsById(HWND window) {
    std::map<int, HWND> controls;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM found) {
            (*reinterpret_cast<std::map<int, HWND>*>(found))[GetDlgCtrlID(child)] = child;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&controls));
    return controls;
}

// Dispatches the window's messages, as the program's loop does, until done() holds or ten minutes pass.
bool PumpUntil(const std::function<bool()>& done) {
    const ULONGLONG end = GetTickCount64() + 600000;
    while (!done()) {
        if (GetTickCount64() > end)
            return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

// A folder of its own under the temporary folder, removed with what it holds.
class TScratchFolder {
public:
    explicit TScratchFolder(const wchar_t* name) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TScratchFolder() {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileW((path_ + L"\\" + found.cFileName).c_str());
            while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(path_.c_str());
    }
    const std::wstring& Path() const { return path_; }
    void Write(const std::wstring& name, const std::string& bytes) const {
        const HANDLE file =
            CreateFileW((path_ + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }

private:
    std::wstring path_;
};

RECT PlaceInParent(HWND control) {
    RECT place;
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

class Win32Form1 : public testing::Test {
protected:
    Win32Form1() : form_(GetModuleHandleW(nullptr)), controls_(ControlsById(form_.Handle())) {}

    // The control of a component, by its place in the table.
    HWND Control(const TComponent& component) const {
        const std::span<const TComponent> components = FormComponents();
        const int id = TWin32Form1::FirstControlId + static_cast<int>(&component - components.data());
        const auto found = controls_.find(id);
        return found == controls_.end() ? nullptr : found->second;
    }

    TWin32Form1 form_;
    std::map<int, HWND> controls_;
};

TEST_F(Win32Form1, client_area_is_the_tables) {
    RECT client;
    GetClientRect(form_.Handle(), &client);
    const TPlace& place = FormComponents().front().Place;
    EXPECT_EQ(client.right, place.Width);
    EXPECT_EQ(client.bottom, place.Height);
}

TEST_F(Win32Form1, every_control_has_the_tables_place_parent_and_font) {
    for (const TComponent& component : FormComponents().subspan(1)) {
        SCOPED_TRACE(std::string(component.Name));
        const HWND control = Control(component);
        ASSERT_NE(control, nullptr);
        const HWND parent = GetParent(control);
        EXPECT_EQ(GetDlgCtrlID(parent) == 0 ? FormComponents().front().Name
                                            : FormComponents()[GetDlgCtrlID(parent) - TWin32Form1::FirstControlId].Name,
                  component.Parent);

        const RECT place = PlaceInParent(control);
        EXPECT_EQ(place.left, component.Place.Left);
        EXPECT_EQ(place.top, component.Place.Top);
        EXPECT_EQ(place.bottom - place.top, component.Place.Height);
        // A label that sizes itself is as wide as its text; the others as wide as the table says.
        if (!(component.Flags & AutoSize)) {
            EXPECT_EQ(place.right - place.left, component.Place.Width);
        }

        LOGFONTW font{};
        const auto handle = reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0));
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(GetObjectW(handle, sizeof font, &font), static_cast<int>(sizeof font));
        EXPECT_EQ(font.lfHeight, -component.Font.PixelHeight);
        EXPECT_EQ(font.lfWeight, component.Font.Bold ? FW_BOLD : FW_NORMAL);
        EXPECT_EQ(font.lfUnderline != 0, component.Font.Underline);
        EXPECT_EQ(Utf8(font.lfFaceName), component.Font.Family);

        const bool tabStop = (GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) != 0;
        EXPECT_EQ(tabStop, (component.Flags & Focusable) != 0);
    }
}

TEST_F(Win32Form1, tab_visits_the_controls_in_the_tables_order_and_shift_tab_back) {
    const std::vector<const TComponent*> chain = TabChain();
    ASSERT_GE(chain.size(), 2u);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const TComponent& from = *chain[i];
        const TComponent& to = *chain[(i + 1) % chain.size()];
        SCOPED_TRACE(std::string(from.Name) + " to " + std::string(to.Name));
        EXPECT_EQ(GetNextDlgTabItem(form_.Handle(), Control(from), FALSE), Control(to));
        EXPECT_EQ(GetNextDlgTabItem(form_.Handle(), Control(to), TRUE), Control(from));
    }
}

TEST_F(Win32Form1, controls_hold_the_tables_texts_and_settings) {
    std::string memo;
    for (std::size_t i = 0; i < Memo1Lines.size(); ++i)
        memo.append(i > 0 ? "\r\n" : "").append(Memo1Lines[i]);
    struct TCase {
        const char* component;
        std::string text;
    };
    const TCase cases[] = {
        {"Memo1", memo},
        {"InputBtn", "Select an input file"},
        {"Label4", "No file selected"},
        {"OutLbl", "Output folder:"},
        {"GroupBox1", "Optional"},
        {"StopEdt", "Paste \"Stopper\" text here"},
        {"ConvertPnl", "Convert and save"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.component);
        wchar_t text[1024] = {};
        GetWindowTextW(Control(FindComponent(c.component)), text, 1024);
        EXPECT_EQ(Utf8(text), c.text);
    }
    EXPECT_EQ(SendMessageW(Control(FindComponent("ListBox1")), LB_GETITEMHEIGHT, 0, 0),
              FindComponent("ListBox1").ItemHeight);
    // No limit on the stopper: the system's largest.
    EXPECT_GE(SendMessageW(Control(FindComponent("StopEdt")), EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
}

} // namespace

namespace {

// Returns the lines of ListBox1.
std::vector<std::wstring> ListLines(HWND list) {
    std::vector<std::wstring> lines;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring line(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()));
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// Two conversions of a page with more log lines than the list shows: each run's lines follow the earlier
// ones, whole and in order, and the list is scrolled to the newest, the last line at its bottom.
TEST_F(Win32Form1, the_log_goes_into_the_list_and_the_newest_lines_show) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"datesort-list-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring page = folder + L"\\page.html";
    std::string bytes = "<html>\r\n";
    constexpr int Sections = 200;
    for (int i = 0; i < Sections; ++i)
        bytes += "<p>June " + std::to_string(28 - i % 28) + ", " + std::to_string(2000 + i) + " entry\r\n";
    const HANDLE file = CreateFileW(page.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);

    form_.Form1().InFileName = Utf8(page);
    form_.Form1().OutFolder = Utf8(folder + L"\\out");
    CreateDirectoryW((folder + L"\\out").c_str(), nullptr);
    const HWND list = Control(FindComponent("ListBox1"));
    ASSERT_NE(list, nullptr);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        form_.Form1().Click(EComponent::ConvertPnl);
        ASSERT_TRUE(PumpUntil([this] { return !form_.Form1().Converting(); }));
        const std::vector<std::wstring> lines = ListLines(list);
        // "Converting file", the head, one line a section, no trailer, and the empty line.
        const std::size_t perRun = 1 + 1 + Sections + 1;
        ASSERT_EQ(lines.size(), perRun * run);
        EXPECT_EQ(lines[perRun * (run - 1)], L"Converting file page.html");
        EXPECT_EQ(lines[perRun * (run - 1) + 2], L"   For date 2000/06/28, copy recs 1 to 1");
        EXPECT_EQ(lines.back(), L"");
        RECT client;
        GetClientRect(list, &client);
        const LRESULT rows = client.bottom / SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
        EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), static_cast<LRESULT>(lines.size()) - rows);
    }
    DeleteFileW((folder + L"\\out\\page.html").c_str());
    RemoveDirectoryW((folder + L"\\out").c_str());
    DeleteFileW(page.c_str());
    RemoveDirectoryW(folder.c_str());
}

namespace {

// The window answers at every moment of a long conversion: another thread asks it every 20 ms, and no answer
// waits long. Clicks on the disabled panel meanwhile, and the form's own handler, start no second run.
TEST_F(Win32Form1, answers_while_it_converts_and_takes_no_second_run) {
    const TScratchFolder folder(L"datesort-busy-");
    std::string page = "<html>\r\n";
    const std::string filler(200, 'x');
    // Enough that the run takes many times the bound below.
    for (int i = 0; page.size() < (std::size_t{160} << 20); ++i)
        page += "<p>June " + std::to_string(1 + i % 28) + ", " + std::to_string(1900 + i % 200) + " " + filler + "\r\n";
    folder.Write(L"big.html", page);
    form_.Form1().InFileName = Utf8(folder.Path() + L"\\big.html");
    form_.Form1().OutFolder = Utf8(folder.Path());
    const HWND window = form_.Handle();
    const HWND panel = Control(FindComponent("ConvertPnl"));

    std::atomic<bool> asking{true};
    std::atomic<bool> probeDone{false};
    std::atomic<long long> longestMs{0};
    std::atomic<long long> longestAtMs{0}; // when the longest wait began, from the click
    std::atomic<int> answers{0};
    // The run waits before its output until the progress bar has shown: however fast the machine, it lasts
    // that long.
    const HANDLE writing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    form_.Form1().AtStep = [writing, release](datesort::TConvertStep step) {
        if (step != datesort::TConvertStep::Writing)
            return;
        SetEvent(writing);
        WaitForSingleObject(release, INFINITE);
    };
    const auto started = std::chrono::steady_clock::now();
    const auto since = [&started](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t - started).count();
    };
    std::thread probe([&] {
        while (asking) {
            const auto start = std::chrono::steady_clock::now();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &result);
            const long long ms = since(std::chrono::steady_clock::now()) - since(start);
            if (ms > longestMs) {
                longestMs = ms;
                longestAtMs = since(start);
            }
            ++answers;
            Sleep(20);
        }
        probeDone = true;
    });
    form_.Form1().Click(EComponent::ConvertPnl);
    EXPECT_TRUE(form_.Form1().Converting());
    EXPECT_FALSE(IsWindowEnabled(panel));
    EXPECT_FALSE(IsWindowEnabled(Control(FindComponent("InputBtn"))));
    EXPECT_FALSE(IsWindowEnabled(Control(FindComponent("OutputBtn"))));
    // A click of the panel as the mouse would give it, and Ctrl+Enter's way in.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(panel), BN_CLICKED), reinterpret_cast<LPARAM>(panel));
    form_.Form1().Click(EComponent::ConvertPnl);
    // The progress bar inside the panel shows once the run has lasted half a second, and moves on.
    const HWND bar = FindWindowExW(panel, nullptr, PROGRESS_CLASSW, nullptr);
    ASSERT_NE(bar, nullptr);
    // The window itself is not shown here: the bar's own style says whether it would be.
    const auto barVisible = [bar] { return (GetWindowLongW(bar, GWL_STYLE) & WS_VISIBLE) != 0; };
    bool barShown = false;
    LRESULT barMost = 0;
    std::chrono::steady_clock::duration took{};
    const bool ended = PumpUntil([&] {
        if (barVisible()) {
            barShown = true;
            barMost = std::max(barMost, SendMessageW(bar, PBM_GETPOS, 0, 0));
            if (WaitForSingleObject(writing, 0) == WAIT_OBJECT_0)
                SetEvent(release);
        }
        if (form_.Form1().Converting())
            return false;
        // The window goes on answering until the probe has had its last answer.
        if (asking.exchange(false))
            took = std::chrono::steady_clock::now() - started;
        return probeDone.load();
    });
    probe.join();
    ASSERT_TRUE(ended);

    const std::vector<std::wstring> lines = ListLines(Control(FindComponent("ListBox1")));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L"Converting file big.html"), 1);
    EXPECT_TRUE(IsWindowEnabled(panel));
    EXPECT_TRUE(barShown);
    EXPECT_GE(barMost, 250);
    EXPECT_FALSE(barVisible());
    const long long tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    // A generous bound, for a loaded machine; a window that converts on its own thread waits the whole run.
    EXPECT_LT(longestMs.load(), 500) << "from " << longestAtMs << " ms on; the run took " << tookMs << " ms, "
                                     << answers << " answers";
    EXPECT_GE(answers.load(), 20) << "the run took " << tookMs << " ms";
    CloseHandle(writing);
    CloseHandle(release);
}

// A window smaller than the form: scroll bars over the whole form, the about line below the Convert panel,
// and every control reached by scrolling.
TEST_F(Win32Form1, a_small_window_scrolls_over_the_whole_form) {
    const HWND window = form_.Handle();
    RECT frame{0, 0, 500, 300};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const TPlace& form = FormComponents().front().Place;
    for (const int bar : {SB_HORZ, SB_VERT}) {
        SCOPED_TRACE(bar == SB_HORZ ? "across" : "down");
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(window, bar, &info));
        EXPECT_EQ(info.nMax - info.nMin + 1, bar == SB_HORZ ? form.Width : form.Height);
        EXPECT_GT(static_cast<int>(info.nPage), 0);
        EXPECT_LT(static_cast<int>(info.nPage), bar == SB_HORZ ? form.Width : form.Height);
    }
    const HWND about = Control(FindComponent("StaticText1"));
    EXPECT_EQ(PlaceInParent(about).top, FindComponent("StaticText1").Place.Top);

    // Scrolled to the far corner, the Convert panel and the list's bottom are in the client area.
    SendMessageW(window, WM_VSCROLL, SB_BOTTOM, 0);
    SendMessageW(window, WM_HSCROLL, SB_BOTTOM, 0);
    RECT client;
    GetClientRect(window, &client);
    for (const char* name : {"ConvertPnl", "StaticText1"}) {
        SCOPED_TRACE(name);
        const RECT place = PlaceInParent(Control(FindComponent(name)));
        EXPECT_LE(place.bottom, client.bottom);
        EXPECT_GE(place.top, 0);
    }
    const RECT list = PlaceInParent(Control(FindComponent("ListBox1")));
    EXPECT_LE(list.right, client.right);
    EXPECT_GT(list.right, 0);
    // And back at the top the form stands where the table puts it.
    SendMessageW(window, WM_VSCROLL, SB_TOP, 0);
    SendMessageW(window, WM_HSCROLL, SB_TOP, 0);
    EXPECT_EQ(PlaceInParent(Control(FindComponent("Memo1"))).top, FindComponent("Memo1").Place.Top);
    EXPECT_EQ(PlaceInParent(Control(FindComponent("Memo1"))).left, FindComponent("Memo1").Place.Left);
}

} // namespace
