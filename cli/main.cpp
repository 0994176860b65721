// The datesort program: sorts the dated sections of saved web pages from the command line.
#include "Cli.h"

#include "datesort/System.h"

#include <clocale>

int main(int argc, char* argv[]) {
    // A closed standard stream would otherwise be taken by the next file opened, and a page meant for
    // standard output written into it.
    if (!datesort::ReserveStandardStreams())
        return datesort::ExitFailed;
    // The system's failure texts in the user's language (the date separator reads the locale's date
    // format by itself); page bytes are never decoded. Only these two of the locale's parts are loaded:
    // loading all of them took about a tenth of a millisecond, a tenth of a small page's run.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    return datesort::RunDatesort(argc, argv);
}
