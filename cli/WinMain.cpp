// The datesort program on Windows: takes the arguments as Windows gives them (UTF-16), hands them to the
// shared command line in UTF-8, and keeps the standard streams binary so that page bytes are never
// translated (no CR put before LF, no Ctrl-Z taken for the end).
#include "Cli.h"

#include "datesort/System.h"

#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

std::string Utf8(const wchar_t* text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(length > 0 ? static_cast<std::size_t>(length - 1) : 0, '\0');
    if (length > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

} // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (!datesort::ReserveStandardStreams())
        return datesort::ExitFailed;
    for (const int fd : {0, 1, 2})
        _setmode(fd, _O_BINARY);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        arguments.push_back(Utf8(argv[i]));
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return datesort::RunDatesort(argc, pointers.data());
}
