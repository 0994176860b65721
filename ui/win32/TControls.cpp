#include "TControls.h"

#include "TPanel.h"
#include "UUtf16.h"

#include <commctrl.h>

#include <string>

namespace {

LRESULT CALLBACK GroupBoxProc(HWND group, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    LRESULT forwarded = 0;
    if (ForwardToTopLevel(group, message, wParam, lParam, forwarded))
        return forwarded;
    if (message == WM_ERASEBKGND) {
        // The box has a colour of its own, not its parent's; the system's group box leaves its inside alone.
        RECT client;
        GetClientRect(group, &client);
        const HDC dc = reinterpret_cast<HDC>(wParam);
        FillRect(dc, &client, ControlBrush(group, dc));
        return 1;
    }
    return DefSubclassProc(group, message, wParam, lParam);
}

LRESULT CALLBACK HandCursorProc(HWND text, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    }
    return DefSubclassProc(text, message, wParam, lParam);
}

LRESULT CALLBACK MemoProc(HWND memo, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_GETDLGCODE) {
        // Tab moves on as from every other control, Enter starts a new line, and entering by Tab selects
        // nothing (only StopEdt selects all then).
        LRESULT code =
            DefSubclassProc(memo, message, wParam, lParam) & ~(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_HASSETSEL);
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    return DefSubclassProc(memo, message, wParam, lParam);
}

} // namespace

void MakeGroupBoxContainer(HWND group) {
    SetWindowSubclass(group, GroupBoxProc, 0, 0);
}

void SetHandCursor(HWND text) {
    SetWindowSubclass(text, HandCursorProc, 0, 0);
}

void MakeTabLeaveMemo(HWND memo) {
    SetWindowSubclass(memo, MemoProc, 0, 0);
}

void DrawPushButton(const DRAWITEMSTRUCT& item, COLORREF textColour) {
    const HDC dc = item.hDC;
    RECT frame = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;
    // The classic focused button: a dark line around the bevel, and a dotted line inside.
    if (focused) {
        FrameRect(dc, &frame, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&frame, -1, -1);
    }
    DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));

    const std::wstring caption = WindowText(item.hwndItem);
    RECT text = frame;
    if (pressed)
        OffsetRect(&text, 1, 1);
    const HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, (item.itemState & ODS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT) : textColour);
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, oldFont);
    if (focused) {
        RECT focus = frame;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(dc, &focus);
    }
}
