// The panel control: a window class of our own that paints its parent's chosen colour, the classic raised
// bevel, a single line around it when it has WS_BORDER, and its caption centred; a click on it is reported
// to the top-level window as BN_CLICKED. It hands its children's notifications on to the top-level window.
#pragma once

#include <windows.h>

// The panel's window class.
inline constexpr wchar_t PanelClassName[] = L"DatesortPanel";

// Registers the panel's window class; call once before the first panel is made.
void RegisterPanelClass(HINSTANCE instance);

// Sends the notifications of a container's children (commands, colours, owner drawing) to the top-level
// window, which holds the handlers. Returns true and sets result when message is one of them.
bool ForwardToTopLevel(HWND container, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// Returns the brush for window's background as its top-level window chooses it (WM_CTLCOLORSTATIC), having
// set the text colour and the background colour in dc.
HBRUSH ControlBrush(HWND window, HDC dc);
