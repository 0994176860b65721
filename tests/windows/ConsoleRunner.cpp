// A program for the console tests: runs a program on a console of its own, which this process makes, and
// tells what happened there on its own standard output (a file or a pipe):
//   datesort_console_runner screen PROGRAM [ARGS...]
//       runs PROGRAM with the console's code page set to 437, and prints "exit N" and then the console's
//       screen, row by row, in UTF-8, without the blanks at the rows' ends;
//   datesort_console_runner ctrl-c|ctrl-break PROGRAM [ARGS...]
//       runs PROGRAM with its standard output a pipe, sends the console's event once PROGRAM has written its
//       first line there, and prints "exit N" and what PROGRAM wrote.
// N is PROGRAM's exit status in hexadecimal; "exit none" when it has not ended within a minute.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string Utf8(std::wstring_view text) {
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// Returns the command line of the arguments from first on, each quoted as the C runtime takes them apart
// (the tests' arguments hold no quotes and end in no backslash).
std::wstring CommandLine(int argc, wchar_t* argv[], int first) {
    std::wstring line;
    for (int i = first; i < argc; ++i)
        line += (i > first ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    return line;
}

std::string ExitText(HANDLE process) {
    if (::WaitForSingleObject(process, 60000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process, 99);
        return "exit none\n";
    }
    DWORD status = 0;
    ::GetExitCodeProcess(process, &status);
    char text[32];
    std::snprintf(text, sizeof text, "exit %lx\n", static_cast<unsigned long>(status));
    return text;
}

// Returns the rows of the console's screen up to its cursor.
std::string ScreenText(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(screen, &info))
        return "no screen\n";
    std::string text;
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD n = 0;
        ::ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &n);
        std::wstring_view shown(row.data(), n);
        shown = shown.substr(0, shown.find_last_not_of(L' ') + 1);
        text += Utf8(shown) + "\n";
    }
    return text;
}

BOOL WINAPI Stay(DWORD) {
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t* argv[]) {
    HANDLE report = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const std::wstring_view mode = argc >= 3 ? argv[1] : L"";
    if (mode != L"screen" && mode != L"ctrl-c" && mode != L"ctrl-break") {
        std::fputs("usage: datesort_console_runner screen|ctrl-c|ctrl-break PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    ::FreeConsole();
    if (!::AllocConsole()) {
        std::fprintf(stderr, "datesort_console_runner: no console (%lu)\n", ::GetLastError());
        return 1;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr);
    // A code page in which most of the world's letters have no bytes: only text written as text shows them.
    ::SetConsoleOutputCP(437);
    HANDLE pipeRead = nullptr;
    HANDLE pipeWrite = nullptr;
    if (mode != L"screen") {
        ::CreatePipe(&pipeRead, &pipeWrite, &inherit, 0);
        ::SetHandleInformation(pipeRead, HANDLE_FLAG_INHERIT, 0);
        ::SetConsoleCtrlHandler(Stay, TRUE);
    }
    // The program's standard output and error are the console's screen (standard output the pipe, when
    // there is one), never this process's own streams.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = pipeWrite != nullptr ? pipeWrite : screen;
    startup.hStdError = screen;
    std::wstring line = CommandLine(argc, argv, 2);
    // Ctrl-Break goes to a process group: the program's own.
    const DWORD flags = mode == L"ctrl-break" ? CREATE_NEW_PROCESS_GROUP : 0;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "datesort_console_runner: cannot start the program (%lu)\n", ::GetLastError());
        return 1;
    }
    std::string text;
    if (pipeWrite != nullptr) {
        ::CloseHandle(pipeWrite);
        char buffer[256];
        DWORD n = 0;
        while (text.find('\n') == std::string::npos && ::ReadFile(pipeRead, buffer, sizeof buffer, &n, nullptr) && n > 0)
            text.append(buffer, n);
        if (!text.empty())
            ::GenerateConsoleCtrlEvent(mode == L"ctrl-c" ? CTRL_C_EVENT : CTRL_BREAK_EVENT,
                                       mode == L"ctrl-c" ? 0 : process.dwProcessId);
        while (::ReadFile(pipeRead, buffer, sizeof buffer, &n, nullptr) && n > 0)
            text.append(buffer, n);
    }
    // The screen is read once the program has ended.
    const std::string exit = ExitText(process.hProcess);
    text = exit + (pipeWrite != nullptr ? text : ScreenText(screen));
    DWORD written = 0;
    ::WriteFile(report, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return 0;
}
