#include "TWin32Form1.h"

#include "TControls.h"
#include "TDialogs.h"
#include "TFormLayout.h"
#include "TPanel.h"
#include "UAccessible.h"
#include "UBrowseFolder.h"
#include "UResources.h"
#include "UTestLog.h"
#include "UUtf16.h"

#include "datesort/Progress.h"
#include "datesort/System.h"

#include <commctrl.h>
#include <oleacc.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Returns the paths of a drop, in its order, each of any length; the drop is released.
std::vector<std::string> DroppedFiles(HDROP drop) {
    std::vector<std::string> files;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
        DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
        files.push_back(Utf8(path));
    }
    DragFinish(drop);
    return files;
}

constexpr wchar_t FormClassName[] = L"DatesortForm1";
constexpr wchar_t ApplicationClassName[] = L"DatesortApplication";
// Posted when the window is first activated, so the activation step runs once the activation is done.
constexpr UINT WM_FIRSTACTIVATION = WM_APP + 1;
// Posted when tasks wait in the window's queue (TFormView::Post).
constexpr UINT WM_POSTEDTASKS = WM_APP + 2;
// Shows the progress bar once a conversion has lasted ProgressBarDelayMs.
constexpr UINT_PTR ProgressTimer = 1;
// The most log lines ListBox1 takes in one go while a conversion runs.
constexpr std::size_t LinesPerBatch = 2000;
// How far a click on a scroll bar's arrow moves the form, at 96 pixels per inch.
constexpr int ScrollLine = 16;
// The panels' bevel, inside which a label's text ends.
constexpr int BevelWidth = 1;

// System colours are looked up at each call, so a changed colour scheme is picked up at the next
// repaint. Only an entry with no system colour uses its own red, green and blue.
COLORREF ToColorRef(const TColour& colour) {
    switch (colour.System) {
    case ESystemColour::ButtonFace:
        return GetSysColor(COLOR_BTNFACE);
    case ESystemColour::Window:
        return GetSysColor(COLOR_WINDOW);
    case ESystemColour::WindowText:
        return GetSysColor(COLOR_WINDOWTEXT);
    case ESystemColour::None:
        break;
    }
    return RGB(colour.Red, colour.Green, colour.Blue);
}

// Gives empty text when the system does not know the folder. The path is freed on both branches,
// because the shell asks for that even after a failure, and freeing null does nothing.
std::string KnownFolder(REFKNOWNFOLDERID folder) {
    PWSTR path = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(folder, 0, nullptr, &path)))
        result = Utf8(path);
    CoTaskMemFree(path);
    return result;
}

// The buffer holds the longest path Windows allows, so a program deep in the tree is not cut at
// MAX_PATH. The returned length leaves out the terminator, and a failure gives length 0 and so
// empty text.
std::string ProgramFile() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return Utf8(std::wstring_view(path.data(), length));
}

// Cuts at the last separator of either kind. "C:\Tools\a.exe" has it at index 8 and gives
// "C:\Tools"; "C:\a.exe" has it at index 2 and gives "C:\", since "C:" alone would mean the
// drive's current folder. A bare file name gives ".".
std::string FolderOf(const std::string& file) {
    const std::size_t separator = file.find_last_of("\\/");
    if (separator == std::string::npos)
        return ".";
    // A drive's root keeps its separator: "X:\".
    return file.substr(0, separator == 2 && file[1] == ':' ? separator + 1 : separator);
}

// Collects the paths the form is given at its construction. It needs no window, so it can run in
// the constructor's initialiser list.
TFormPlaces ProgramPlaces() {
    const std::string program = ProgramFile();
    return TFormPlaces{program, FolderOf(program), KnownFolder(FOLDERID_Documents), KnownFolder(FOLDERID_Profile),
                       datesort::FolderWritable};
}

// Window classes belong to the process, so a second form object must not register them again. Only
// the first call's instance and procedure count. A form class that failed to register shows up as
// a failed window creation in the constructor.
void RegisterWindowClasses(HINSTANCE instance, WNDPROC formProc) {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    WNDCLASSEXW formClass{};
    // Zeroed fields matter here: with no background brush in the class, the window has to paint
    // its own background, which the WM_ERASEBKGND case does.
    formClass.cbSize = sizeof formClass;
    formClass.lpfnWndProc = formProc;
    formClass.hInstance = instance;
    formClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The program's own icon; the system's plain one where the program file has none (a test's).
    formClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(DATESORT_ICON));
    if (formClass.hIcon == nullptr)
        formClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    formClass.lpszClassName = FormClassName;
    RegisterClassExW(&formClass);

    WNDCLASSEXW applicationClass{};
    applicationClass.cbSize = sizeof applicationClass;
    applicationClass.lpfnWndProc = DefWindowProcW;
    applicationClass.hInstance = instance;
    applicationClass.lpszClassName = ApplicationClassName;
    RegisterClassExW(&applicationClass);

    RegisterPanelClass(instance);
}

} // namespace

TWin32Form1::TWin32Form1(HINSTANCE instance) : instance_(instance), form_(*this, *this, ProgramPlaces()) {
    RegisterWindowClasses(instance_, WindowProc);
    const std::wstring title = Utf16(form_.Title());
    applicationWindow_ = CreateWindowExW(WS_EX_TOOLWINDOW, ApplicationClassName, title.c_str(), WS_POPUP, 0, 0, 0, 0,
                                         nullptr, nullptr, instance_, nullptr);

    // The table is laid out for 96 pixels per inch; the program is aware of the system's setting (its
    // manifest), so every place, size and font is scaled by it here, as the system would scale it.
    const HDC screen = GetDC(nullptr);
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const std::span<const TComponent> components = FormComponents();
    const TPlace& client = components.front().Place;
    RECT frame{0, 0, Scaled(client.Width), Scaled(client.Height)};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    CreateWindowExW(0, FormClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                    CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance_,
                    this);
    if (window_ == nullptr)
        throw std::runtime_error("The window could not be created");
    components_[window_] = &components.front();
    controls_.emplace(std::string(components.front().Name), window_);
    for (std::size_t i = 1; i < components.size(); ++i)
        CreateComponent(components[i], FirstControlId + static_cast<int>(i));
    SetTabOrder();
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&classes);
    progress_ = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD, Scaled(ProgressBarPlace.Left),
                                Scaled(ProgressBarPlace.Top), Scaled(ProgressBarPlace.Width),
                                Scaled(ProgressBarPlace.Height), Control("ConvertPnl"), nullptr, instance_, nullptr);
    SendMessageW(progress_, PBM_SETRANGE32, 0, 1000);
    {
        const std::lock_guard lock(postedLock_);
        postTarget_ = window_;
    }
    UpdateScrollBars();
    DockComponents();
    // Pages dropped from Explorer arrive as WM_DROPFILES.
    DragAcceptFiles(window_, TRUE);
}

// The windows go first, since the controls use the fonts until they are destroyed. Messages sent
// during the destruction still reach HandleMessage, which is fine because the members live until
// this body ends. If the user has already closed the window, WM_NCDESTROY has set window_ to null
// and it is not destroyed twice.
TWin32Form1::~TWin32Form1() {
    if (window_ != nullptr)
        DestroyWindow(window_);
    if (applicationWindow_ != nullptr)
        DestroyWindow(applicationWindow_);
    for (const auto& [key, font] : fonts_)
        DeleteObject(font);
    for (const auto& [colour, brush] : brushes_)
        DeleteObject(brush);
}

void TWin32Form1::Show(int showCommand) {
    // Centred on the work area, frame and caption counted. Where the work area is smaller than the window, the
    // window shrinks to it and the form scrolls inside.
    RECT frame;
    GetWindowRect(window_, &frame);
    RECT workArea;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const int width = static_cast<int>(std::min(frame.right - frame.left, workArea.right - workArea.left));
    const int height = static_cast<int>(std::min(frame.bottom - frame.top, workArea.bottom - workArea.top));
    SetWindowPos(window_, nullptr, workArea.left + (workArea.right - workArea.left - width) / 2,
                 workArea.top + (workArea.bottom - workArea.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
}

void TWin32Form1::CreateComponent(const TComponent& component, int id) {
    const wchar_t* windowClass = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    switch (component.Kind) {
    case EComponentKind::Form:
        return;
    case EComponentKind::ListBox:
        // Unsorted, one item selectable, no sideways scrolling: a long line is cut at the right edge.
        windowClass = L"LISTBOX";
        style |= WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
        exStyle |= WS_EX_CLIENTEDGE;
        break;
    case EComponentKind::Memo:
        windowClass = L"EDIT";
        style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ((component.Flags & WordWrap) ? 0 : ES_AUTOHSCROLL);
        exStyle |= WS_EX_CLIENTEDGE;
        break;
    case EComponentKind::StaticText:
        style |= SS_NOTIFY | SS_NOPREFIX | ((component.Flags & Centred) ? SS_CENTER : SS_LEFT);
        break;
    case EComponentKind::Panel:
        windowClass = PanelClassName;
        style |= WS_CLIPCHILDREN | ((component.Flags & Bordered) ? WS_BORDER : 0);
        exStyle |= WS_EX_CONTROLPARENT;
        break;
    case EComponentKind::Button:
        // Drawn by the window, since the system's push button takes no text colour.
        windowClass = L"BUTTON";
        style |= BS_OWNERDRAW;
        break;
    case EComponentKind::Label:
        // A path is shown as it is, never with "&" taken as a mnemonic.
        style |= SS_NOPREFIX | ((component.Flags & WordWrap) ? SS_LEFT : SS_LEFTNOWORDWRAP);
        break;
    case EComponentKind::GroupBox:
        windowClass = L"BUTTON";
        style |= BS_GROUPBOX | WS_CLIPCHILDREN;
        exStyle |= WS_EX_CONTROLPARENT;
        break;
    case EComponentKind::Edit:
        windowClass = L"EDIT";
        style |= ES_AUTOHSCROLL;
        exStyle |= WS_EX_CLIENTEDGE;
        break;
    }
    if (component.Flags & Focusable)
        style |= WS_TABSTOP;

    const bool captionAtCreation =
        component.Kind == EComponentKind::StaticText || component.Kind == EComponentKind::Panel ||
        component.Kind == EComponentKind::Button || component.Kind == EComponentKind::GroupBox;
    const std::wstring caption = captionAtCreation ? Utf16(component.Caption) : std::wstring();
    const TPlace& place = component.Place;
    const HWND control =
        CreateWindowExW(exStyle, windowClass, caption.c_str(), style, Scaled(place.Left), Scaled(place.Top),
                        Scaled(place.Width), Scaled(place.Height), Control(component.Parent),
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    if (control == nullptr)
        throw std::runtime_error("The control " + std::string(component.Name) + " could not be created");
    controls_.emplace(std::string(component.Name), control);
    components_[control] = &component;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font(component)), FALSE);
    if (!component.Hint.empty())
        AddToolTip(control, component.Hint);
    // A screen reader names each control as its label reads, and hears the panel that converts as a push
    // button and the about line as a link; a label is named by the text it shows at the moment.
    if (component.Kind != EComponentKind::Label) {
        TAccessibleFacts facts;
        facts.Name = Utf16(AccessibleName(component));
        switch (AccessibleRole(component)) {
        case EAccessibleRole::Button:
            facts.Role = ROLE_SYSTEM_PUSHBUTTON;
            facts.DefaultAction = L"Press";
            break;
        case EAccessibleRole::Link:
            facts.Role = ROLE_SYSTEM_LINK;
            facts.DefaultAction = L"Jump";
            break;
        case EAccessibleRole::OfItsKind:
            break;
        }
        SetAccessibleFacts(control, std::move(facts));
    }

    switch (component.Kind) {
    case EComponentKind::ListBox:
        SendMessageW(control, LB_SETITEMHEIGHT, 0, Scaled(component.ItemHeight));
        break;
    case EComponentKind::Memo:
        SetWindowTextW(control, Utf16(Memo1Text("\r\n")).c_str());
        MakeTabLeaveMemo(control);
        break;
    case EComponentKind::StaticText:
        if (component.Flags & HandCursor)
            SetHandCursor(control);
        break;
    case EComponentKind::GroupBox:
        MakeGroupBoxContainer(control);
        break;
    case EComponentKind::Edit:
        // No limit: a pasted stopper must not be cut short.
        SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
        SetText(IdOf(component), std::string(component.Caption));
        break;
    case EComponentKind::Label:
        SetText(IdOf(component), std::string(component.Caption));
        break;
    default:
        break;
    }
}

// One tooltip window serves every hint and is made with the first. The main window owns it, so it
// is destroyed along with that window.
void TWin32Form1::AddToolTip(HWND control, std::string_view hint) {
    if (toolTip_ == nullptr) {
        const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&classes);
        toolTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
    }
    std::wstring text = Utf16(hint);
    // The size of the classic common controls' record, which every version takes.
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V1_SIZE;
    // The first flag says that uId is a window handle rather than a number. The second lets the
    // tooltip watch the control's mouse messages itself, so the message loop has nothing to relay.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text.data();
    SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TWin32Form1::SetTabOrder() {
    // The dialog manager visits the controls in their z-order: stack each parent's children in tab order.
    for (const TComponent& parent : FormComponents()) {
        HWND previous = HWND_TOP;
        for (const TComponent* child : TabOrderedChildren(parent.Name)) {
            const HWND control = Control(child->Name);
            SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            previous = control;
        }
    }
    // A screen reader takes a label to be the one just before its control in that order, and reads them so;
    // labels take no focus, so the controls' tab order stays as it is.
    for (const TComponent& component : FormComponents())
        if (const TComponent* label = LabelOf(component)) {
            const HWND control = Control(component.Name);
            const HWND labelControl = Control(label->Name);
            const HWND above = GetWindow(control, GW_HWNDPREV);
            if (above != labelControl)
                SetWindowPos(labelControl, above != nullptr ? above : HWND_TOP, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
}

int TWin32Form1::Scaled(int pixels) const {
    return MulDiv(pixels, dpi_, 96);
}

void TWin32Form1::DockComponents() {
    // Along the bottom of the form's area: the client area, or the whole form where the window is smaller.
    RECT client;
    GetClientRect(window_, &client);
    const TPlace& form = FormComponents().front().Place;
    const int width = std::max(static_cast<int>(client.right), Scaled(form.Width));
    const int height = std::max(static_cast<int>(client.bottom), Scaled(form.Height));
    for (const TComponent& component : FormComponents())
        if (component.Flags & DockBottom)
            SetWindowPos(Control(component.Name), nullptr, -scrolled_.x,
                         height - Scaled(component.Place.Height) - scrolled_.y, width, Scaled(component.Place.Height),
                         SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Form1::UpdateScrollBars() {
    if (settingScrollBars_)
        return;
    settingScrollBars_ = true;
    const TPlace& form = FormComponents().front().Place;
    // One bar's coming or going changes the room for the other: a second pass settles both.
    for (int pass = 0; pass < 2; ++pass) {
        RECT client;
        GetClientRect(window_, &client);
        SCROLLINFO info{
            sizeof info, SIF_RANGE | SIF_PAGE, 0, Scaled(form.Width) - 1, static_cast<UINT>(client.right), 0, 0};
        SetScrollInfo(window_, SB_HORZ, &info, TRUE);
        info.nMax = Scaled(form.Height) - 1;
        info.nPage = static_cast<UINT>(client.bottom);
        SetScrollInfo(window_, SB_VERT, &info, TRUE);
    }
    settingScrollBars_ = false;
    // The system keeps the positions within the new ranges; the form follows them.
    const POINT now{GetScrollPos(window_, SB_HORZ), GetScrollPos(window_, SB_VERT)};
    MoveForm(now);
}

void TWin32Form1::MoveForm(POINT to) {
    const int dx = scrolled_.x - to.x;
    const int dy = scrolled_.y - to.y;
    scrolled_ = to;
    if (dx == 0 && dy == 0)
        return;
    // Every control on the window moves by the same step, in one go.
    int count = 0;
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        ++count;
    HDWP moves = BeginDeferWindowPos(count);
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr && moves != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        RECT place;
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
        moves = DeferWindowPos(moves, child, nullptr, place.left + dx, place.top + dy, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (moves != nullptr)
        EndDeferWindowPos(moves);
    InvalidateRect(window_, nullptr, TRUE);
}

void TWin32Form1::Scroll(int bar, WORD request) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(window_, bar, &info);
    int position = info.nPos;
    switch (request) {
    case SB_LINEUP:
        position -= Scaled(ScrollLine);
        break;
    case SB_LINEDOWN:
        position += Scaled(ScrollLine);
        break;
    case SB_PAGEUP:
        position -= static_cast<int>(info.nPage);
        break;
    case SB_PAGEDOWN:
        position += static_cast<int>(info.nPage);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        position = info.nTrackPos;
        break;
    case SB_TOP:
        position = info.nMin;
        break;
    case SB_BOTTOM:
        position = info.nMax;
        break;
    default:
        return;
    }
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(window_, bar, &info, TRUE);
    // The system has kept the position within the range.
    MoveForm(POINT{GetScrollPos(window_, SB_HORZ), GetScrollPos(window_, SB_VERT)});
}

HFONT TWin32Form1::Font(const TComponent& component) {
    const TFont& wanted = component.Font;
    const auto key = std::make_tuple(wanted.Family, wanted.PixelHeight, wanted.Bold, wanted.Underline);
    if (const auto found = fonts_.find(key); found != fonts_.end())
        return found->second;
    // A negative height asks for characters of that many pixels, as the layout gives them.
    const HFONT font = CreateFontW(-Scaled(wanted.PixelHeight), 0, 0, 0, wanted.Bold ? FW_BOLD : FW_NORMAL, FALSE,
                                   wanted.Underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                   DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Utf16(wanted.Family).c_str());
    fonts_.emplace(key, font);
    // Tells a test which face the system found for the family asked for.
    const HDC screen = GetDC(nullptr);
    const HGDIOBJ oldFont = SelectObject(screen, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(screen, LF_FACESIZE, face);
    SelectObject(screen, oldFont);
    ReleaseDC(nullptr, screen);
    TestLog("Font", std::string(wanted.Family) + "\t" + std::to_string(Scaled(wanted.PixelHeight)) + "\t" + Utf8(face));
    return font;
}

// Colour messages come with each repaint, and the system does not delete the brush it is handed.
// Keeping one brush per colour stops the number of brushes from growing with each repaint.
HBRUSH TWin32Form1::Brush(COLORREF colour) {
    if (const auto found = brushes_.find(colour); found != brushes_.end())
        return found->second;
    const HBRUSH brush = CreateSolidBrush(colour);
    brushes_.emplace(colour, brush);
    return brush;
}

// Sets the text colours on the control's own device context and returns the brush for the rest of
// its background. Zero means the window is not in the table, and the caller then leaves it to the
// default handling.
LRESULT TWin32Form1::ControlColours(HDC dc, HWND control) {
    const TComponent* component = ComponentOf(control);
    if (component == nullptr)
        return 0;
    const COLORREF back = ToColorRef(component->Back);
    SetTextColor(dc, ToColorRef(component->Text));
    SetBkColor(dc, back);
    return reinterpret_cast<LRESULT>(Brush(back));
}

// Null is an ordinary answer here: it stands for a window not made from the table or for no window
// at all, and the callers test for it.
const TComponent* TWin32Form1::ComponentOf(HWND control) const {
    const auto found = components_.find(control);
    return found == components_.end() ? nullptr : found->second;
}

HWND TWin32Form1::Control(std::string_view component) const {
    const auto found = controls_.find(component);
    return found == controls_.end() ? nullptr : found->second;
}

// The order of the tests matters. Ctrl+Enter is taken first, then Enter on a focused button, and
// the dialog manager sees only what is left, since it has its own meaning for Enter.
bool TWin32Form1::PreTranslateMessage(MSG& msg) {
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && (GetKeyState(VK_CONTROL) & 0x8000) &&
        !((GetKeyState(VK_MENU) | GetKeyState(VK_SHIFT)) & 0x8000) &&
        (msg.hwnd == window_ || IsChild(window_, msg.hwnd))) {
        // Ctrl+Enter (the keypad's too) converts from any control: the panel itself takes no focus.
        form_.Click(EComponent::ConvertPnl);
        return true;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
        // Enter presses the focused button, as Space does; no button is the window's default.
        const HWND focus = GetFocus();
        const TComponent* component = ComponentOf(focus);
        const bool modified = (GetKeyState(VK_CONTROL) | GetKeyState(VK_MENU) | GetKeyState(VK_SHIFT)) & 0x8000;
        if (component != nullptr && component->Kind == EComponentKind::Button && !modified) {
            // Takes the same path as a mouse click, so the form needs no separate handling for the
            // keyboard.
            SendMessageW(focus, BM_CLICK, 0, 0);
            return true;
        }
    }
    // Handles Tab and the arrow keys. It dispatches the messages it uses, so a true result must
    // not be followed by a second dispatch.
    return IsDialogMessageW(window_, &msg) != 0;
}

LRESULT CALLBACK TWin32Form1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<TWin32Form1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TWin32Form1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The window's last message: from now on the form has no window to show itself in.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        const std::lock_guard lock(self->postedLock_);
        self->postTarget_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // No exception may cross the system's dispatch: what the handlers let through ends in the error box.
    try {
        return self->HandleMessage(message, wParam, lParam);
    } catch (const std::exception& error) {
        self->form_.ShowErrorBox(error.what());
    } catch (...) {
        self->form_.ShowErrorBox("Unexpected failure");
    }
    return 0;
}

LRESULT TWin32Form1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        const auto* component = ComponentOf(reinterpret_cast<HWND>(lParam));
        // BN_CLICKED and STN_CLICKED are both 0: a click on a button, a panel or the about line.
        if (component != nullptr && (component->Flags & Clickable) && HIWORD(wParam) == BN_CLICKED)
            form_.Click(IdOf(*component));
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
        if (const LRESULT brush = ControlColours(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)))
            return brush;
        break;
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        const TComponent* component = ComponentOf(item.hwndItem);
        if (component == nullptr || component->Kind != EComponentKind::Button)
            break;
        DrawPushButton(item, ToColorRef(component->Text));
        return TRUE;
    }
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(window_, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, Brush(ToColorRef(FormComponents().front().Back)));
        return 1;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            // Where the focus was, to give it back when the window is active again (after a dialog, too).
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window_, focus))
                focusBeforeDeactivation_ = focus;
            return 0;
        }
        if (!activated_) {
            activated_ = true;
            PostMessageW(window_, WM_FIRSTACTIVATION, 0, 0);
        }
        SetFocus(focusBeforeDeactivation_ != nullptr ? focusBeforeDeactivation_ : Control(TabChain().front()->Name));
        return 0;
    case WM_FIRSTACTIVATION:
        form_.FormActivate();
        return 0;
    case WM_SIZE:
        UpdateScrollBars();
        DockComponents();
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The window's own scroll bars (a scroll bar control would be named in lParam).
        if (lParam == 0)
            Scroll(message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
        return 0;
    case WM_DROPFILES:
        form_.OpenPages(DroppedFiles(reinterpret_cast<HDROP>(wParam)));
        return 0;
    case WM_SETCURSOR:
        // Working, yet answering: the arrow with the hourglass.
        if (busy_ && LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
            return TRUE;
        }
        break;
    case WM_TIMER:
        if (wParam != ProgressTimer)
            break;
        KillTimer(window_, ProgressTimer);
        if (busy_)
            ShowWindow(progress_, SW_SHOW);
        return 0;
    case WM_POSTEDTASKS:
        RunPostedTasks();
        return 0;
    case WM_CLOSE:
        // Closing asks nothing: the window goes at once, and a conversion under way ends with the program.
        if (form_.Converting()) {
            ShowWindow(window_, SW_HIDE);
            form_.FormClose();
        }
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void TWin32Form1::SetText(EComponent component, const std::string& text) {
    TestLog(ComponentName(component), text);
    const HWND control = Control(ComponentName(component));
    const std::wstring wide = Utf16(text);
    SetWindowTextW(control, wide.c_str());
    const TComponent& entry = Component(component);
    if (!(entry.Flags & AutoSize))
        return;
    // The label sizes itself to its text but ends at its panel's bevel, where the text is cut.
    const HDC dc = GetDC(control);
    const HGDIOBJ oldFont = SelectObject(dc, Font(entry));
    SIZE extent{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
    SelectObject(dc, oldFont);
    ReleaseDC(control, dc);
    RECT parent;
    GetClientRect(GetParent(control), &parent);
    const int room = std::max(0, static_cast<int>(parent.right) - BevelWidth - Scaled(entry.Place.Left));
    SetWindowPos(control, nullptr, 0, 0, std::min(static_cast<int>(extent.cx), room), Scaled(entry.Place.Height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Reads the control itself rather than a stored copy, so the result includes what the user has
// typed.
std::string TWin32Form1::Text(EComponent component) const {
    std::string utf8 = Utf8(WindowText(Control(ComponentName(component))));
    TestLog("Text", std::string(ComponentName(component)) + "\t" + utf8);
    return utf8;
}

void TWin32Form1::AppendListLine(std::string_view line) {
    TestLog("ListBox1", line);
    pendingLines_.push_back(Utf16(line));
    // The list takes the lines in batches, a redraw for each: at a run's end (its empty line) and every
    // LinesPerBatch lines meanwhile, so no batch holds the window for long.
    if (line.empty() || !busy_ || pendingLines_.size() >= LinesPerBatch)
        AddPendingLines();
}

void TWin32Form1::AddPendingLines() {
    if (pendingLines_.empty())
        return;
    const HWND list = Control(ComponentName(EComponent::ListBox1));
    // Counts a terminator for each line: "ab" and an empty line need 3 + 1 = 4 characters, which
    // is 8 bytes on Windows.
    std::size_t characters = 0;
    for (const std::wstring& line : pendingLines_)
        characters += line.size() + 1;
    // One redraw for all the lines, with the room for them reserved at once: a line at a time, with the
    // list redrawn after each, takes milliseconds a line.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_INITSTORAGE, pendingLines_.size(), static_cast<LPARAM>(characters * sizeof(wchar_t)));
    // A failure is only noted here and thrown at the end, because redrawing must be switched on
    // again first. Otherwise the list would stay frozen.
    bool added = true;
    for (const std::wstring& line : pendingLines_) {
        const LRESULT index = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        if (index == LB_ERR || index == LB_ERRSPACE) {
            added = false;
            break;
        }
    }
    // Emptied after a failure too, so the next call does not add the same lines a second time.
    pendingLines_.clear();
    ShowNewestLines(list);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
    if (!added)
        throw std::runtime_error("Unable to insert a line");
}

// Sets the top row so that the last line is the lowest full row. With 200 pixels of height and
// rows of 13, 15 rows fit; 40 lines give top index 25, and 10 lines give 0.
void TWin32Form1::ShowNewestLines(HWND list) {
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    const LRESULT itemHeight = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
    RECT client;
    GetClientRect(list, &client);
    // Also catches the negative error value, and keeps a zero height out of the division below.
    if (count <= 0 || itemHeight <= 0)
        return;
    // At least one row is assumed, so a list lower than a single row still shows the newest line.
    const LRESULT rows = std::max<LRESULT>(1, (client.bottom - client.top) / itemHeight);
    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(std::max<LRESULT>(0, count - rows)), 0);
}

void TWin32Form1::FocusComponent(EComponent component) {
    SetFocus(Control(ComponentName(component)));
}

void TWin32Form1::ShowBusy(bool busy) {
    busy_ = busy;
    if (busy) {
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        SendMessageW(progress_, PBM_SETPOS, 0, 0);
        SetTimer(window_, ProgressTimer, ProgressBarDelayMs, nullptr);
    } else {
        KillTimer(window_, ProgressTimer);
        ShowWindow(progress_, SW_HIDE);
        // The lines of a run that failed before its log was whole; the failure itself is reported next.
        try {
            AddPendingLines();
        } catch (const std::exception&) {
            pendingLines_.clear();
        }
        POINT pointer;
        GetCursorPos(&pointer);
        // Let the control under the pointer choose its cursor again.
        SetCursorPos(pointer.x, pointer.y);
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
}

void TWin32Form1::ShowProgress(const datesort::TConvertProgress& progress) {
    SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(datesort::ProgressPermille(progress)), 0);
}

void TWin32Form1::SetEnabled(EComponent component, bool enabled) {
    const HWND control = Control(ComponentName(component));
    // The focus leaves a control before it is disabled, to the next one Tab reaches, and comes back when it
    // is enabled again, unless the user has moved it meanwhile.
    if (!enabled) {
        if (GetFocus() == control) {
            if (focusBeforeDisabled_ == nullptr)
                focusBeforeDisabled_ = control;
            SetFocus(GetNextDlgTabItem(window_, control, FALSE));
            focusAfterDisabled_ = GetFocus();
        }
        EnableWindow(control, FALSE);
        return;
    }
    EnableWindow(control, TRUE);
    if (control != focusBeforeDisabled_)
        return;
    if (GetFocus() == focusAfterDisabled_)
        SetFocus(control);
    focusBeforeDisabled_ = nullptr;
    focusAfterDisabled_ = nullptr;
}

void TWin32Form1::Post(std::function<void()> task) {
    const std::lock_guard lock(postedLock_);
    if (postTarget_ == nullptr)
        return;
    // One message stands for every task waiting.
    const bool first = posted_.empty();
    posted_.push_back(std::move(task));
    if (first)
        PostMessageW(postTarget_, WM_POSTEDTASKS, 0, 0);
}

void TWin32Form1::RunPostedTasks() {
    // The tasks waiting now; those they post come with a message of their own, after what waits meanwhile.
    std::deque<std::function<void()>> tasks;
    {
        const std::lock_guard lock(postedLock_);
        tasks.swap(posted_);
    }
    for (std::function<void()>& task : tasks)
        task();
}

std::string TWin32Form1::OpenFile(const std::string& startPath) {
    return OpenPageDialog(window_, startPath);
}

std::string TWin32Form1::BrowseFolder(const std::string& title, const std::string& startFolder,
                                      bool mayCreateNewFolder) {
    // A cancelled dialog gives empty text, which is logged and returned like any other answer.
    const std::string chosen = BrowseForFolder(applicationWindow_, title, startFolder, mayCreateNewFolder);
    TestLog("BrowseFolder", chosen);
    // The dialog's owner is the hidden window: hand the activation back to the main window.
    SetForegroundWindow(window_);
    return chosen;
}

// WindowProc's error handling can lead here after the main window is gone; the owner passed is
// then null.
void TWin32Form1::ShowError(const std::string& caption, const std::string& text) {
    ShowErrorBox(window_, caption, text);
}

void TWin32Form1::OpenUrl(const std::string& url) {
    OpenWebAddress(window_, url);
}
