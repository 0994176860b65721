// The random part of temporary files' names; see TempName.h.
#include "TempName.h"

namespace datesort::platform {

std::string RandomSuffix(std::mt19937_64& random) {
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, 'x');
    for (char& c : suffix)
        c = Letters[random() % (sizeof Letters - 1)];
    return suffix;
}

} // namespace datesort::platform
