// The datesort program on Windows: takes the arguments as Windows gives them (UTF-16) and hands them to the
// shared command line in UTF-8.
#include "Cli.h"

#include "datesort/System.h"
#include "platform/Win32Common.h"

#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

int wmain(int argc, wchar_t* argv[]) {
    if (!datesort::ReserveStandardStreams())
        return datesort::ExitFailed;
    // Pages and the log go through the standard handles (ReadFile, WriteFile), never through the C runtime;
    // its descriptors are made binary for what the runtime may still write itself (the message of an
    // uncaught exception), so that no byte on a standard stream is ever translated.
    for (const int fd : {0, 1, 2})
        _setmode(fd, _O_BINARY);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        arguments.push_back(datesort::platform::Narrow(argv[i]));
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return datesort::RunDatesort(argc, pointers.data());
}
