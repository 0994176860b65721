// A program for the console tests, in two ways.
//   datesort_interrupted_output TARGET
//       starts the replacement of the file TARGET through the platform layer, writes the first half of a page
//       into it, says "half written" on standard output and waits for the console event that the test sends.
//       Only when none comes within a minute does it write the rest, put the page in place and say "went on".
//   datesort_interrupted_output --at-commit PAGE
//       converts PAGE into its own folder; when the output is flushed and about to take the page's place, it
//       says "flushed" and waits until the console event that the test sends is being handled, then goes on
//       into the replacement while the event's handler runs. It says "went on" only when no handler ended it
//       within a minute.
#include "Platform.h"

#include "datesort/Convert.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

HANDLE Noticed = nullptr;

void Say(std::string_view said) {
    DWORD n = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), said.data(), static_cast<DWORD>(said.size()), &n, nullptr);
}

// Called before the program's own handler (a handler set later is called first), which it then lets run.
BOOL WINAPI Notice(DWORD) {
    ::SetEvent(Noticed);
    return FALSE;
}

int ConvertInterruptedAtCommit(const std::string& page) {
    Noticed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    datesort::TConvertOptions options;
    options.AtStep = [](datesort::TConvertStep step) {
        if (step != datesort::TConvertStep::Flushed)
            return;
        ::SetConsoleCtrlHandler(Notice, TRUE);
        Say("flushed\n");
        ::WaitForSingleObject(Noticed, 60000);
    };
    const std::string folder = page.substr(0, page.find_last_of("\\/") + 1);
    datesort::ConvertFile(page, folder.empty() ? "." : folder, datesort::TStopper(""), {}, options);
    ::Sleep(60000);
    Say("went on\n");
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "--at-commit") == 0)
        return ConvertInterruptedAtCommit(argv[2]);
    if (argc != 2) {
        std::fputs("usage: datesort_interrupted_output TARGET | --at-commit PAGE\n", stderr);
        return 2;
    }
    constexpr std::string_view Page = "<p>June 1, 2009 the first half of the new page\r\n<p>June 2, 2009 the second\r\n";
    const std::string_view halves[] = {Page.substr(0, 40), Page.substr(40)};
    auto output = datesort::platform::TOutputFile::Create(argv[1], Page.size());
    output->Write(std::span(halves, 1));
    Say("half written\n");
    ::Sleep(60000);
    output->Write(std::span(halves + 1, 1));
    output->Commit();
    std::fputs("went on\n", stdout);
    return 0;
}
