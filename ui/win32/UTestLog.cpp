#include "UTestLog.h"

#include "UUtf16.h"

#include <windows.h>

#include <string>

namespace {

// Returns the log's path, empty when there is none; the environment is asked once, as a log line can be
// written for each of a page's hundred thousand log lines.
const std::wstring& TestLogPath() {
    static const std::wstring path = [] {
        wchar_t buffer[MAX_PATH * 4];
        const DWORD length = GetEnvironmentVariableW(L"DATESORT_GUI_TEST_LOG", buffer, MAX_PATH * 4);
        return length == 0 || length >= MAX_PATH * 4 ? std::wstring() : std::wstring(buffer, length);
    }();
    return path;
}

} // namespace

void TestLog(std::string_view what, std::string_view text) {
    const std::wstring& path = TestLogPath();
    if (path.empty())
        return;
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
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
