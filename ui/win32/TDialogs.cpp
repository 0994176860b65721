/*
 * Runs the system's modal dialogs and hands web addresses to the shell, converting UTF-8 text to
 * UTF-16 on the way in and a chosen path back on the way out. The file dialog and the error box
 * also report to TestLog. No state is kept between calls.
 */
#include "TDialogs.h"

#include "UTestLog.h"
#include "UUtf16.h"

#include <commdlg.h>
#include <shellapi.h>

#include <vector>

namespace {

// Shown name and pattern of each entry, each ended by a zero, the list by one more.
constexpr wchar_t PageFilter[] = L"Webpage  (*.htm, *.html)\0*.htm;*.html\0All files (*.*)\0*.*\0";

// Room for the chosen path: long paths are paths too.
constexpr std::size_t PathRoom = 32768;

} // namespace

std::string OpenPageDialog(HWND owner, const std::string& startPath) {
    const std::wstring start = WindowsPath(startPath);
    // An empty or missing path counts as no folder and is offered as a file name instead.
    const DWORD attributes = start.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(start.c_str());
    const bool startIsFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);

    std::vector<wchar_t> file(PathRoom, L'\0');
    // The strict limit leaves at least one zero to end the text.
    if (!startIsFolder && start.size() < PathRoom)
        start.copy(file.data(), start.size());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = PageFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = startIsFolder ? start.c_str() : nullptr;
    dialog.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_ENABLESIZING | OFN_EXPLORER;
    // Cancelling and a failing dialog both give empty text.
    const std::string chosen = GetOpenFileNameW(&dialog) ? Utf8(file.data()) : std::string();
    TestLog("OpenDialog1", chosen);
    return chosen;
}

void ShowErrorBox(HWND owner, const std::string& caption, const std::string& text) {
    // Logged first, because MessageBoxW returns only once the box is closed.
    TestLog("ErrorBox", caption + "\t" + text);
    MessageBoxW(owner, Utf16(text).c_str(), Utf16(caption).c_str(), MB_ICONERROR | MB_OK);
}

void OpenWebAddress(HWND owner, const std::string& url) {
    ShellExecuteW(owner, L"open", Utf16(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
