// A program for the console tests: starts the replacement of the file TARGET through the platform layer,
// writes the first half of a page into it, says "half written" on standard output and waits for the console
// event that the test sends. Only when none comes within a minute does it write the rest, put the page in
// place and say "went on".
//   datesort_interrupted_output.exe TARGET
#include "Platform.h"

#include <windows.h>

#include <cstdio>
#include <string_view>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: datesort_interrupted_output TARGET\n", stderr);
        return 2;
    }
    constexpr std::string_view Page = "<p>June 1, 2009 the first half of the new page\r\n<p>June 2, 2009 the second\r\n";
    const std::string_view halves[] = {Page.substr(0, 40), Page.substr(40)};
    auto output = datesort::platform::TOutputFile::Create(argv[1], Page.size());
    output->Write(std::span(halves, 1));
    const std::string_view said = "half written\n";
    DWORD n = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), said.data(), static_cast<DWORD>(said.size()), &n, nullptr);
    ::Sleep(60000);
    output->Write(std::span(halves + 1, 1));
    output->Commit();
    std::fputs("went on\n", stdout);
    return 0;
}
