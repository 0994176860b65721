// The Windows window as made from the form's table: every control where the table puts it, in its font,
// with a tab stop where it takes the focus, and Tab visiting the controls in the table's order.
#include "TWin32Form1.h"

#include "AtSteps.h"
#include "TFormLayout.h"
#include "UAbout.h"
#include "UUtf16.h"

#include "datesort/Convert.h"

#include <gtest/gtest.h>

#include <oleacc.h>
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The controls under window by their ids.
std::map<int, HWND> ControlsById(HWND window) {
    // EnumChildWindows also reaches grandchildren, so controls nested in a panel or group box land
    // in the same map. The callback can't capture, so the map travels as its LPARAM. If two
    // windows shared an id, the later one would replace the earlier.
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

// Returns path with the prefix that lets the system take it past 260 characters.
std::wstring Long(const std::wstring& path) {
    return L"\\\\?\\" + path;
}

// Removes the folder at path with everything in it (path may be past 260 characters).
void RemoveFolder(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Long(path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveFolder(path + L"\\" + name);
            else
                DeleteFileW(Long(path + L"\\" + name).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(Long(path).c_str());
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
    ~TScratchFolder() { RemoveFolder(path_); }
    const std::wstring& Path() const { return path_; }
    void Write(const std::wstring& name, const std::string& bytes) const {
        const HANDLE file =
            CreateFileW(Long(path_ + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }

private:
    std::wstring path_;
};

// GetWindowRect answers in screen coordinates. MapWindowPoints treats the rectangle as two points,
// its corners, and converts both to the parent's client coordinates, which the table uses. Right
// and bottom are exclusive, so right minus left is the width.
RECT PlaceInParent(HWND control) {
    RECT place;
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// Each test gets a newly made window. form_ must stay declared before controls_, because members
// are initialised in that order and controls_ is filled from the form's handle.
class Win32Form1 : public testing::Test {
protected:
    Win32Form1() : form_(GetModuleHandleW(nullptr)), controls_(ControlsById(form_.Handle())) {}

    // The control of a component, by its place in the table.
    HWND Control(const TComponent& component) const {
        const std::span<const TComponent> components = FormComponents();
        // The id comes from the row number: the component at index 3 has the id FirstControlId +
        // 3. The subtraction holds only for a reference into the table itself, so never pass a
        // copy.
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
    // The first row of the table is the form itself. A client rectangle starts at 0, 0, so its
    // right and bottom are the width and height.
    const TPlace& place = FormComponents().front().Place;
    EXPECT_EQ(client.right, place.Width);
    EXPECT_EQ(client.bottom, place.Height);
}

TEST_F(Win32Form1, every_control_has_the_tables_place_parent_and_font) {
    // Row 0, the form, is skipped because it has no control id and no parent in the table.
    for (const TComponent& component : FormComponents().subspan(1)) {
        SCOPED_TRACE(std::string(component.Name));
        const HWND control = Control(component);
        ASSERT_NE(control, nullptr);
        const HWND parent = GetParent(control);
        // An id of 0 is taken to mean the form, named by the first row. For another parent,
        // subtracting FirstControlId turns its id back into a row number.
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
        // WM_GETFONT answers null while a control still uses the system font, so this shows that a
        // font was set.
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(GetObjectW(handle, sizeof font, &font), static_cast<int>(sizeof font));
        // A negative lfHeight asks for a character height and a positive one for a cell height, so
        // a PixelHeight of 13 must appear as -13.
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
    // With fewer than two stops the loop below would prove nothing about order.
    ASSERT_GE(chain.size(), 2u);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const TComponent& from = *chain[i];
        // The modulo closes the ring: in a chain of five, the stop after index 4 is index 0.
        const TComponent& to = *chain[(i + 1) % chain.size()];
        SCOPED_TRACE(std::string(from.Name) + " to " + std::string(to.Name));
        EXPECT_EQ(GetNextDlgTabItem(form_.Handle(), Control(from), FALSE), Control(to));
        EXPECT_EQ(GetNextDlgTabItem(form_.Handle(), Control(to), TRUE), Control(from));
    }
}

TEST_F(Win32Form1, controls_hold_the_tables_texts_and_settings) {
    std::string memo;
    // The line break goes before each line but the first, so two lines a and b give "a\r\nb" with
    // nothing after the last.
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
        // A longer text would be cut to 1023 characters and the terminator, so the memo's text has
        // to fit in that.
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
        // LB_GETTEXTLEN leaves out the terminator, but LB_GETTEXT writes one. It falls on the null
        // that a std::string or std::wstring keeps just past its last character.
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
    form_.Form1().ConvertPage = datesort::test::ConvertingAtSteps([writing, release](datesort::TConvertStep step) {
        if (step != datesort::TConvertStep::Writing)
            return;
        SetEvent(writing);
        WaitForSingleObject(release, INFINITE);
    });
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

namespace {

// The control's accessible object as a screen reader gets it (WM_GETOBJECT through oleacc).
struct TAccessibleObject {
    IAccessible* Object = nullptr;
    explicit TAccessibleObject(HWND control) {
        AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                   reinterpret_cast<void**>(&Object));
    }
    ~TAccessibleObject() {
        if (Object != nullptr)
            Object->Release();
    }
    TAccessibleObject(const TAccessibleObject&) = delete;
    TAccessibleObject& operator=(const TAccessibleObject&) = delete;

    static VARIANT Self() {
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        return self;
    }
    // Returns a text the object gives of itself, "(none)" when it gives none.
    std::string Text(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) const {
        BSTR text = nullptr;
        if ((Object->*get)(Self(), &text) != S_OK || text == nullptr)
            return "(none)";
        std::string shown = Utf8(std::wstring(text, SysStringLen(text)));
        SysFreeString(text);
        return shown;
    }
    LONG Role() const {
        VARIANT role;
        VariantInit(&role);
        return Object->get_accRole(Self(), &role) == S_OK && role.vt == VT_I4 ? role.lVal : -1;
    }
};

class Win32Form1Accessible : public Win32Form1 {
protected:
    // oleacc hands the objects over through the component-object library, as the program's own start does.
    static void SetUpTestSuite() { OleInitialize(nullptr); }
    static void TearDownTestSuite() { OleUninitialize(); }
};

} // namespace

// What a screen reader hears of each control: its name as its visible label reads (the two with none by
// what they hold), and the panel that converts as a push button, the about line as a link.
TEST_F(Win32Form1Accessible, every_control_is_named_as_its_label_reads) {
    const std::string stopperLabel = "Paste first line of footer section  (without date) below ";
    struct TCase {
        const char* component;
        std::string name;
        LONG role; // 0: the system's, whatever it is
        std::string defaultAction;
    };
    const TCase cases[] = {
        {"ListBox1", "Log", 0, ""},
        {"Memo1", "Help", 0, ""},
        {"StaticText1", AboutText, ROLE_SYSTEM_LINK, "Jump"},
        {"InputBtn", "Select an input file", 0, ""},
        {"OutputBtn", "Change the output folder", 0, ""},
        {"GroupBox1", "Optional", 0, ""},
        {"StopEdt", stopperLabel, 0, ""},
        {"ConvertPnl", "Convert and save", ROLE_SYSTEM_PUSHBUTTON, "Press"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.component);
        const TAccessibleObject accessible(Control(FindComponent(c.component)));
        ASSERT_NE(accessible.Object, nullptr);
        EXPECT_EQ(accessible.Text(&IAccessible::get_accName), c.name);
        if (c.role != 0) {
            EXPECT_EQ(accessible.Role(), c.role);
            EXPECT_EQ(accessible.Text(&IAccessible::get_accDefaultAction), c.defaultAction);
        }
    }
    // The edit field's own text stays its value.
    const TAccessibleObject stopper(Control(FindComponent("StopEdt")));
    EXPECT_EQ(stopper.Text(&IAccessible::get_accValue), "Paste \"Stopper\" text here");
}

// A screen reader takes the label just before a control to be its label: each label stands right before
// the control it tells of, and the controls' tab order is the table's all the same (the test above).
TEST_F(Win32Form1Accessible, labels_stand_just_before_their_controls) {
    const std::pair<const char*, const char*> labelled[] = {
        {"StopEdt", "Label2"}, {"Label4", "Label3"}, {"OutLbl", "Label5"}};
    for (const auto& [control, label] : labelled) {
        SCOPED_TRACE(control);
        EXPECT_EQ(GetWindow(Control(FindComponent(control)), GW_HWNDPREV), Control(FindComponent(label)));
    }
}

// The panel's default action converts, as a click does, once the reader's call has returned.
TEST_F(Win32Form1Accessible, the_panels_default_action_converts) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"datesort-press-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring page = folder + L"\\page.html";
    const std::string bytes = "head\r\n<p>June 13, 2009 b\r\n<p>June 12, 2009 a\r\n";
    const HANDLE file = CreateFileW(page.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    form_.Form1().InFileName = Utf8(page);
    form_.Form1().OutFolder = Utf8(folder);

    const HWND list = Control(FindComponent("ListBox1"));
    const TAccessibleObject panel(Control(FindComponent("ConvertPnl")));
    ASSERT_NE(panel.Object, nullptr);
    EXPECT_EQ(panel.Object->accDoDefaultAction(TAccessibleObject::Self()), S_OK);
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0) << "converted before the reader's call returned";
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    ASSERT_TRUE(PumpUntil([this] { return !form_.Form1().Converting(); }));
    const std::vector<std::wstring> lines = ListLines(list);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], L"Converting file page.html");
    EXPECT_EQ(lines[2], L"   For date 2009/06/12, copy recs 2 to 2");
    DeleteFileW(page.c_str());
    DeleteFileW((folder + L"\\page.html").c_str());
    RemoveDirectoryW(folder.c_str());
}

namespace {

// Returns a drop of paths as Explorer makes it: a DROPFILES header and the wide paths, each ended by a zero,
// with one more zero at the end.
HDROP DropOf(const std::vector<std::wstring>& paths) {
    std::wstring list;
    for (const std::wstring& path : paths)
        list.append(path).push_back(L'\0');
    list.push_back(L'\0');
    const HGLOBAL memory =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

} // namespace

// Pages dropped on the window go to the form: one is chosen, shown in Label4; several are converted in turn
// into the output folder.
TEST_F(Win32Form1, pages_dropped_on_the_window_go_to_the_form) {
    const TScratchFolder scratch(L"datesort-drop-");
    const std::wstring& folder = scratch.Path();
    const std::wstring out = folder + L"\\out";
    CreateDirectoryW(out.c_str(), nullptr);
    // A long name: the whole path is past the old limit of 260 characters.
    const std::wstring longName = std::wstring(250, L'a') + L".html";
    const std::wstring first = folder + L"\\" + longName, second = folder + L"\\second.html";
    for (const std::wstring& name : {longName, std::wstring(L"second.html")})
        scratch.Write(name, "<p>June 2, 2009 b\r\n<p>June 1, 2009 a\r\n");

    // The form's defaults are made by the first page given, as at the first activation; the test's own
    // output folder replaces them after.
    SendMessageW(form_.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({first})), 0);
    EXPECT_EQ(form_.Form1().InFileName, Utf8(first));
    const HWND label = Control(FindComponent("Label4"));
    std::wstring shown(static_cast<std::size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
    shown.resize(static_cast<std::size_t>(GetWindowTextW(label, shown.data(), static_cast<int>(shown.size()))));
    EXPECT_TRUE(shown.starts_with(folder.substr(0, 3))) << Utf8(shown);

    form_.Form1().OutFolder = Utf8(out);
    SendMessageW(form_.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({first, second})), 0);
    // One run after the other, each on the converting thread.
    ASSERT_TRUE(PumpUntil([this] { return !form_.Form1().Converting(); }));
    for (const std::wstring& name : {longName, std::wstring(L"second.html")}) {
        const std::wstring output = Long(out + L"\\" + name);
        EXPECT_NE(GetFileAttributesW(output.c_str()), INVALID_FILE_ATTRIBUTES) << Utf8(name);
    }
    EXPECT_EQ(form_.Form1().InFileName, Utf8(second));
}
