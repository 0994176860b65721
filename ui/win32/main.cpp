// Starts the desktop program on Windows: the component-object library the shell's dialogs need, the main
// window, and the message loop.
#include "TWin32Form1.h"

#include <ole2.h>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // The folder dialog's newer style runs on the component-object library, in a single-threaded apartment.
    const bool ole = SUCCEEDED(OleInitialize(nullptr));
    int status = 0;
    {
        TWin32Form1 form(instance);
        form.Show(showCommand);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (form.PreTranslateMessage(msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        status = static_cast<int>(msg.wParam);
    }
    if (ole)
        OleUninitialize();
    return status;
}
