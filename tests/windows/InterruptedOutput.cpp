// A program for the console tests, in three ways.
//   datesort_interrupted_output TARGET
//       starts the replacement of the file TARGET through the platform layer, writes the first half of a page
//       into it, says "half written" on standard output and waits for the console event that the test sends.
//       Only when none comes within a minute does it write the rest, put the page in place and say "went on".
//   datesort_interrupted_output --at-commit PAGE
//       converts PAGE into its own folder; when the output is flushed and about to take the page's place, it
//       says "flushed" and waits until the console event that the test sends is being handled, then goes on
//       into the replacement while the event's handler runs. It says "went on" only when no handler ended it
//       within a minute.
//   datesort_interrupted_output --in-journal PAGE FOLDER
//       converts PAGE into FOLDER, whose file of that name has a second link and so is rewritten in place;
//       when the new page is in the journal, it says "journal written" and waits until the console event
//       that the test sends is being handled, then goes on with the rewrite while the event's handler runs.
//       It says "went on" only when no handler ended it within a minute.
#include "Platform.h"

#include "AtSteps.h"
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

// Converts page into folder, waiting at step, after saying said, until the console event is being handled.
int ConvertInterruptedAt(datesort::TConvertStep at, const char* said, const std::string& page,
                         const std::string& folder) {
    Noticed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const datesort::test::TAtStep atStep = [at, said](datesort::TConvertStep step) {
        if (step != at)
            return;
        ::SetConsoleCtrlHandler(Notice, TRUE);
        Say(said);
        ::WaitForSingleObject(Noticed, 60000);
    };
    datesort::test::ConvertAtSteps(page, folder, datesort::TStopper(""), {}, {}, atStep);
    ::Sleep(60000);
    Say("went on\n");
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "--at-commit") == 0) {
        const std::string page = argv[2];
        const std::string folder = page.substr(0, page.find_last_of("\\/") + 1);
        return ConvertInterruptedAt(datesort::TConvertStep::Flushed, "flushed\n", page, folder.empty() ? "." : folder);
    }
    if (argc == 4 && std::strcmp(argv[1], "--in-journal") == 0)
        return ConvertInterruptedAt(datesort::TConvertStep::JournalWritten, "journal written\n", argv[2], argv[3]);
    if (argc != 2) {
        std::fputs("usage: datesort_interrupted_output TARGET | --at-commit PAGE | --in-journal PAGE FOLDER\n", stderr);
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
