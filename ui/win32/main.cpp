// Starts the desktop program on Windows: the component-object library the shell's dialogs need, the main
// window, and the message loop.
#include "TWin32Form1.h"
#include "UDefaults.h"
#include "UUtf16.h"

#include <ole2.h>
#include <windows.h>

#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

namespace {

// Returns the program's arguments after its own name: the pages given to it ("Open with", a page dropped
// on the program's file).
std::vector<std::string> PageArguments() {
    std::vector<std::string> pages;
    int count = 0;
    if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            pages.push_back(Utf8(arguments[i]));
        LocalFree(arguments);
    }
    return pages;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // The folder dialog's newer style runs on the component-object library, in a single-threaded apartment.
    const bool ole = SUCCEEDED(OleInitialize(nullptr));
    int status = 0;
    try {
        TWin32Form1 form(instance);
        form.Show(showCommand);
        form.Form1().OpenPages(PageArguments());
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (form.PreTranslateMessage(msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        status = static_cast<int>(msg.wParam);
    } catch (const std::exception& error) {
        // Only the window's making can fail here; the handlers show their own failures.
        wchar_t program[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        MessageBoxW(nullptr, Utf16(error.what()).c_str(), Utf16(ApplicationTitle(Utf8(program))).c_str(),
                    MB_ICONERROR | MB_OK);
        status = 1;
    }
    if (ole)
        OleUninitialize();
    return status;
}
