// What screen readers hear of a control (Microsoft Active Accessibility, WM_GETOBJECT): the system's own
// account of it, with its name and its role put right where the system's falls short, as for an edit field
// named by no label before it, or the panel that serves as a push button.
#pragma once

#include <windows.h>

#include <string>

// What a control is to a screen reader, beyond the system's account of it.
struct TAccessibleFacts {
    std::wstring Name;          // the name it is spoken by
    LONG Role = 0;              // ROLE_SYSTEM_PUSHBUTTON, ROLE_SYSTEM_LINK, ...; 0 keeps the system's
    std::wstring DefaultAction; // for a role given here: the action that clicks it ("Press", "Jump")
};

// Makes control answer screen readers with the system's account of it and facts in place of its name (and
// role). The default action of a role given here sends the top-level window the control's BN_CLICKED, as a
// mouse click does, after the screen reader's request is answered. The control keeps its facts until it is
// destroyed.
void SetAccessibleFacts(HWND control, TAccessibleFacts facts);
