// The datesort program on Windows: takes the arguments as Windows gives them (UTF-16) and hands them to the
// shared command line in UTF-8.
#include "Cli.h"

#include "datesort/System.h"

#include <string>
#include <vector>

int wmain(int argc, wchar_t* argv[]) {
    if (!datesort::ReserveStandardStreams())
        return datesort::ExitFailed;
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        arguments.push_back(datesort::Utf8(argv[i]));
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return datesort::RunDatesort(argc, pointers.data());
}
