// What the system's standard controls need beyond their class to look and act as the form asks: the group
// box paints its own colour and passes its children's notifications on, push buttons are drawn with their
// text colour, the about line shows a hand, the help text takes Tab as a move to the next control.
#pragma once

#include <windows.h>

// Makes group (a BUTTON with BS_GROUPBOX) fill itself with its colour and hand its children's
// notifications to the top-level window.
void MakeGroupBoxContainer(HWND group);

// Makes text (a STATIC) show the hand pointer.
void SetHandCursor(HWND text);

// Makes memo (a multi-line EDIT) leave Tab to the window's tab order and keep its selection when entered.
void MakeTabLeaveMemo(HWND memo);

// Draws an owner-drawn push button in the classic style with its caption in textColour.
void DrawPushButton(const DRAWITEMSTRUCT& item, COLORREF textColour);
