#include "UTestLog.h"

#include "UUtf16.h"

#include <windows.h>

#include <string>

void TestLog(std::string_view what, std::string_view text) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetEnvironmentVariableW(L"DATESORT_GUI_TEST_LOG", path, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4)
        return;
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // One write per line, so a reader never sees half of one.
    std::string line;
    line.append(what).append("\t").append(text).append("\n");
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}
