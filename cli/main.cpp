// The datesort program: sorts the dated sections of saved web pages from the command line.
#include "Cli.h"

#include "datesort/System.h"

#include <clocale>

int main(int argc, char* argv[]) {
    // A closed standard stream would otherwise be taken by the next file opened, and a page meant for
    // standard output written into it.
    if (!datesort::ReserveStandardStreams())
        return datesort::ExitFailed;
    // The date separator in the log comes from the user's locale; page bytes are never decoded.
    std::setlocale(LC_ALL, "");
    return datesort::RunDatesort(argc, argv);
}
