// A program for the journal's tests.
//   datesort_killed_rewrite STEP PAGE FOLDER
//       converts PAGE into FOLDER and, when the conversion reaches the step numbered STEP (a TConvertStep),
//       ends at once with TerminateProcess, as a kill or a power cut ends a program: nothing of its own runs
//       after that moment. Exits with 3 when the step never comes, 4 when the conversion fails.
#include "AtSteps.h"
#include "datesort/Convert.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// The status the program ends with when it is killed at its step.
constexpr UINT KilledStatus = 9;

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fputs("usage: datesort_killed_rewrite STEP PAGE FOLDER\n", stderr);
        return 2;
    }
    const auto killAt = static_cast<datesort::TConvertStep>(std::atoi(argv[1]));
    const datesort::test::TAtStep atStep = [killAt](datesort::TConvertStep step) {
        if (step == killAt)
            ::TerminateProcess(::GetCurrentProcess(), KilledStatus);
    };
    try {
        datesort::test::ConvertAtSteps(argv[2], argv[3], datesort::TStopper("END"), {}, {}, atStep);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 4;
    }
    return 3;
}
