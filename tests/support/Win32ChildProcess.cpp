// Runs a program as a child process on Windows (ChildProcess.h): CreateProcessW with the arguments quoted
// as Windows programs take them apart, standard output and error caught in files, standard input NUL or a
// pipe fed from a thread of its own.
#include "ChildProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

namespace datesort::test {
namespace {

// Closes a handle when it goes.
class THandle {
public:
    explicit THandle(HANDLE handle = nullptr) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~THandle() { Close(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;

    HANDLE Get() const { return handle_; }
    void Reset(HANDLE handle) {
        Close();
        handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }
    void Close() {
        if (handle_ != nullptr)
            ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

// Returns argument as the C runtime's parser of a command line gives it back: quoted when it is empty or
// holds a blank or a quote; backslashes doubled only where they stand before a quote.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    for (auto c = argument.begin();; ++c) {
        std::size_t backslashes = 0;
        for (; c != argument.end() && *c == L'\\'; ++c)
            ++backslashes;
        if (c == argument.end()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        quoted.append(*c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted.push_back(*c);
    }
    quoted.push_back(L'"');
    return quoted;
}

// Returns the test's environment with LC_ALL=C and then the given settings put over it, as the block
// CreateProcessW takes (sorted by name, each ended by a zero, and a zero after the last).
std::wstring ChildEnvironment(const std::vector<std::string>& settings) {
    std::vector<std::wstring> env;
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
        env.emplace_back(entry);
    ::FreeEnvironmentStringsW(block);
    auto put = [&env](const std::wstring& setting) {
        const std::wstring prefix = setting.substr(0, setting.find(L'=', 1) + 1);
        std::erase_if(env, [&prefix](const std::wstring& entry) {
            return entry.size() >= prefix.size() &&
                   ::CompareStringOrdinal(entry.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                          static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
        });
        env.push_back(setting);
    };
    put(L"LC_ALL=C");
    for (const std::string& setting : settings)
        put(Utf16(setting));
    std::sort(env.begin(), env.end(), [](const std::wstring& a, const std::wstring& b) {
        return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    std::wstring joined;
    for (const std::wstring& entry : env)
        joined += entry + L'\0';
    joined += L'\0';
    return joined;
}

// Returns a new empty file for the child's output, inheritable, removed when its last handle closes.
HANDLE OutputFile() {
    wchar_t folder[MAX_PATH] = {};
    wchar_t path[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    ::GetTempFileNameW(folder, L"out", 0, path);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// Returns what can be read from handle until its end.
std::string ReadRest(HANDLE handle) {
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(handle, buffer, sizeof buffer, &n, nullptr) && n > 0)
        bytes.append(buffer, n);
    return bytes;
}

std::string ReadFromStart(HANDLE handle) {
    ::SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    return ReadRest(handle);
}

} // namespace

TRunResult RunProgram(const std::string& program, const TRunRequest& request) {
    TRunResult result;
    const THandle out(OutputFile());
    const THandle err(OutputFile());
    if (out.Get() == nullptr || err.Get() == nullptr) {
        ADD_FAILURE() << "cannot make the output files";
        return result;
    }

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    THandle in;
    THandle inputEnd; // the test's end of the input pipe
    if (request.Input) {
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            ADD_FAILURE() << "cannot make the input pipe";
            return result;
        }
        in.Reset(readEnd);
        inputEnd.Reset(writeEnd);
        ::SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    } else {
        in.Reset(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr));
    }

    std::wstring commandLine = Quoted(Utf16(program));
    for (const std::string& argument : request.Args)
        commandLine += L" " + Quoted(Utf16(argument));
    std::wstring env = ChildEnvironment(request.Env);
    const std::wstring folder = Utf16(request.WorkFolder);

    THandle outFile;
    if (!request.StdoutPath.empty()) {
        outFile.Reset(::CreateFileW(Utf16(request.StdoutPath).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
        if (outFile.Get() == nullptr) {
            ADD_FAILURE() << "cannot open " << request.StdoutPath;
            return result;
        }
    }
    if (request.User != nullptr) {
        ADD_FAILURE() << "running as another user is not done on Windows";
        return result;
    }
    if (!request.Input && request.Stdin != TStdin::Null) {
        ADD_FAILURE() << StdinName(request.Stdin) << " is not offered on Windows";
        return result;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.Get();
    // No handle at all: given a null one, wine hands the child a console instead.
    startup.hStdOutput = request.CloseStdout ? INVALID_HANDLE_VALUE : outFile.Get() ? outFile.Get() : out.Get();
    startup.hStdError = request.CloseStderr ? INVALID_HANDLE_VALUE : err.Get();
    PROCESS_INFORMATION process{};
    auto start = [&] {
        return ::CreateProcessW(Utf16(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env.data(),
                                folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    };
    // Wine's process start now and then fails with an internal error when many start at once; a start
    // that fails so is tried again a few times before the test fails.
    BOOL started = start();
    for (int attempt = 1; !started && ::GetLastError() == ERROR_INTERNAL_ERROR && attempt < 5; ++attempt) {
        ::Sleep(50 * attempt);
        started = start();
    }
    if (!started) {
        ADD_FAILURE() << "cannot start " << program << " (system code " << ::GetLastError() << ")";
        return result;
    }
    const THandle child(process.hProcess);
    ::CloseHandle(process.hThread);
    // The child holds its own copy of the input's read end; the test keeps one to read what is left.

    // The input is written while the child runs, so that neither waits on the other whatever its size.
    std::thread feeder;
    if (request.Input) {
        feeder = std::thread([&inputEnd, &request] {
            std::string_view bytes = *request.Input;
            DWORD n = 0;
            while (!bytes.empty() &&
                   ::WriteFile(inputEnd.Get(), bytes.data(),
                               static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16)), &n, nullptr))
                bytes.remove_prefix(n);
            inputEnd.Close();
        });
    }
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(request.Limit).count();
    if (::WaitForSingleObject(child.Get(), static_cast<DWORD>(limit)) == WAIT_TIMEOUT) {
        result.TimedOut = true;
        ::TerminateProcess(child.Get(), 1);
        ::WaitForSingleObject(child.Get(), INFINITE);
    }
    DWORD status = 0;
    ::GetExitCodeProcess(child.Get(), &status);
    result.ExitStatus = static_cast<int>(status);
    if (request.Input) {
        // What the child left unread: reading it lets the feeder finish.
        std::string left;
        std::thread reader([&left, &in] { left = ReadRest(in.Get()); });
        feeder.join();
        reader.join();
        result.InputLeft = left;
    }
    result.Out = ReadFromStart(out.Get());
    result.Err = ReadFromStart(err.Get());
    return result;
}

} // namespace datesort::test
