// What the platform files of both systems share; see Common.h.
#include "Common.h"

namespace datesort::platform {

EFCreateError CreateFailure(const std::string& path, TSystemCode code) {
    // Only the reason is looked up here; the wording is left to CreateFailureWith.
    return CreateFailureWith(path, SystemText(code));
}

EFCreateError CreateFailureWith(const std::string& path, const std::string& reason) {
    return EFCreateError("Cannot create file \"" + FullPath(path) + "\". " + reason);
}

std::string TrimmedSystemText(std::string text) {
    while (!text.empty()) {
        // Unsigned, so that bytes from 128 up do not turn negative where char is signed and get
        // cut as control characters.
        const auto c = static_cast<unsigned char>(text.back());
        if (c != ' ' && c != '.' && c >= 32 && c != 127)
            break;
        text.pop_back();
    }
    return text;
}

std::string RandomSuffix(std::mt19937_64& random) {
    // sizeof counts the closing null, 37 in all, so one is taken off and the index runs from 0 to
    // 35.
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, 'x');
    for (char& c : suffix)
        c = Letters[random() % (sizeof Letters - 1)];
    return suffix;
}

} // namespace datesort::platform
