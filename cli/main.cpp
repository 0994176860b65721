// The datesort program: sorts the dated sections of saved web pages from the command line.
#include "Cli.h"

#include <cerrno>
#include <clocale>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Puts /dev/null, read-only, on each standard descriptor that is closed. Otherwise the next file the
// program opens would take that number and the log or a page meant for standard output would be written
// into it; opened this way, writes to the descriptor fail just as they would on a closed one.
void ReserveStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDONLY) < 0)
            _exit(datesort::ExitFailed);
}

} // namespace

int main(int argc, char* argv[]) {
    ReserveStandardDescriptors();
    // The date separator in the log comes from the user's locale; page bytes are never decoded.
    std::setlocale(LC_ALL, "");
    return datesort::RunDatesort(argc, argv);
}
