/*
 * Implements a window class that paints itself, acts as a button and holds other controls. Each
 * panel's state is allocated when its window is created, kept in the window's user data and freed
 * with the window. Background colours come from the top-level window, which also receives the
 * clicks and the children's notifications, so nested containers need no handlers of their own.
 */
#include "TPanel.h"

#include "UUtf16.h"

#include <string>

namespace {

// Stored in the window's user data: the font of its caption.
struct TPanelState {
    HFONT Font = nullptr;
    bool Pressed = false;
};

// Null before WM_NCCREATE and again after WM_NCDESTROY.
TPanelState* State(HWND panel) {
    return reinterpret_cast<TPanelState*>(GetWindowLongPtrW(panel, GWLP_USERDATA));
}

void Paint(HWND panel) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(panel, &paint);
    RECT client;
    GetClientRect(panel, &client);
    FillRect(dc, &client, ControlBrush(panel, dc));
    // The bevel: one pixel of highlight at the top and left, of shadow at the bottom and right.
    DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);

    const std::wstring caption = WindowText(panel);
    if (!caption.empty()) {
        const HGDIOBJ oldFont =
            SelectObject(dc, State(panel)->Font ? State(panel)->Font : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        // Keeps the caption off the bevel.
        InflateRect(&client, -1, -1);
        DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, oldFont);
    }
    EndPaint(panel, &paint);
}

LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT forwarded = 0;
    if (ForwardToTopLevel(panel, message, wParam, lParam, forwarded))
        return forwarded;
    switch (message) {
    // Goes on to DefWindowProcW, whose nonzero answer lets the creation continue.
    case WM_NCCREATE:
        SetWindowLongPtrW(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new TPanelState));
        break;
    case WM_NCDESTROY:
        delete State(panel);
        SetWindowLongPtrW(panel, GWLP_USERDATA, 0);
        break;
    case WM_SETFONT:
        // The panel only borrows the font and never deletes it, so the font must outlive its use
        // here.
        State(panel)->Font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(panel, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(State(panel)->Font);
    case WM_SETTEXT: {
        const LRESULT result = DefWindowProcW(panel, message, wParam, lParam);
        InvalidateRect(panel, nullptr, TRUE);
        return result;
    }
    case WM_ERASEBKGND:
        // WM_PAINT fills the whole panel.
        return 1;
    case WM_PAINT:
        Paint(panel);
        return 0;
    case WM_LBUTTONDOWN:
        State(panel)->Pressed = true;
        // With the capture, the release arrives here even when the pointer has left the panel.
        SetCapture(panel);
        return 0;
    case WM_LBUTTONUP: {
        // A click is a press and a release both on the panel, as with a button.
        const bool pressed = State(panel)->Pressed;
        State(panel)->Pressed = false;
        // This sends WM_CAPTURECHANGED at once, which clears Pressed; hence the press is read
        // beforehand.
        ReleaseCapture();
        RECT client;
        GetClientRect(panel, &client);
        // The casts keep the sign: a release 5 pixels left of the panel arrives as 65531 and
        // becomes -5, outside the client area.
        const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (pressed && PtInRect(&client, point))
            SendMessageW(GetAncestor(panel, GA_ROOT), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(panel), BN_CLICKED),
                         reinterpret_cast<LPARAM>(panel));
        return 0;
    }
    // Losing the capture to another window cancels the click.
    case WM_CAPTURECHANGED:
        State(panel)->Pressed = false;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(panel, message, wParam, lParam);
}

} // namespace

void RegisterPanelClass(HINSTANCE instance) {
    WNDCLASSEXW panelClass{};
    panelClass.cbSize = sizeof panelClass;
    panelClass.lpfnWndProc = PanelProc;
    panelClass.hInstance = instance;
    panelClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    panelClass.lpszClassName = PanelClassName;
    RegisterClassExW(&panelClass);
}

// The caller must return result as its own answer, since the colour messages carry a brush in it.
// The container must not be the top-level window itself, or the message would come back to it
// endlessly.
bool ForwardToTopLevel(HWND container, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
        result = SendMessageW(GetAncestor(container, GA_ROOT), message, wParam, lParam);
        return true;
    default:
        return false;
    }
}

HBRUSH ControlBrush(HWND window, HDC dc) {
    const LRESULT brush = SendMessageW(GetAncestor(window, GA_ROOT), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(window));
    // Without an answer the system's button colour is used; the caller must not delete the brush.
    return brush != 0 ? reinterpret_cast<HBRUSH>(brush) : GetSysColorBrush(COLOR_BTNFACE);
}
