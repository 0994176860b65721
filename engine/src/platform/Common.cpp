// What the platform files of both systems share; see Common.h.
#include "Common.h"

namespace datesort::platform {

// Builds the error for an output path, given in full, and draws random suffixes.
EFCreateError CreateFailure(const std::string& path, TSystemCode code) {
    return CreateFailureWith(path, SystemText(code));
}

EFCreateError CreateFailureWith(const std::string& path, const std::string& reason) {
    return datesort::CreateFailure(FullPath(path), reason);
}

std::string RandomSuffix(std::mt19937_64& random) {
    // The array has 37 bytes with its closing zero; modulo 36 keeps that zero out of the suffix.
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, 'x');
    for (char& c : suffix)
        c = Letters[random() % (sizeof Letters - 1)];
    return suffix;
}

} // namespace datesort::platform
