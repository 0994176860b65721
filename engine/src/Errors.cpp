// The engine's errors and their messages, and the error box's full-stop rule.
#include "datesort/Errors.h"

namespace datesort {

// Turns failures into message texts that carry no closing full stop of their own. The constructors
// hand a finished text to EDatesortError; EInOutError can take its text from the code, and a code
// not listed here, such as 7, reads "I/O error 7". CreateFailure trims the system's reason before
// joining it to the path, and WithFullStop can then end a message.
std::string InOutMessage(int code) {
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}

EInOutError::EInOutError(int code) : EDatesortError(InOutMessage(code)), code_(code) {}

// Keeps the code but replaces the text InOutMessage would give for it.
EInOutError::EInOutError(int code, const std::string& message) : EDatesortError(message), code_(code) {}

EWriteError::EWriteError() : EDatesortError("Stream write error") {}

ENoInputError::ENoInputError() : EDatesortError("No input file selected") {}

EInputTooLargeError::EInputTooLargeError(unsigned long long limit)
    : EDatesortError("Input larger than " + std::to_string(limit) + (limit == 1 ? " byte" : " bytes") +
                     ": reading stopped") {}

EPageChangedError::EPageChangedError(const std::string& fullPath)
    : EDatesortError("The page \"" + fullPath + "\" was changed by another program while it was read") {}

EPageBusyError::EPageBusyError(const std::string& fullPath)
    : EDatesortError("The page \"" + fullPath + "\" is being converted by another run") {}

EOutputIsPageError::EOutputIsPageError(const std::string& fullPath)
    : EDatesortError("The page \"" + fullPath + "\" is also the standard output: writing there would overwrite it") {}

EOutputIsPageError::EOutputIsPageError()
    : EDatesortError("Standard input and standard output are one file: writing there would overwrite the page") {}

EOutputClosedError::EOutputClosedError() : EDatesortError("Standard output was closed by its reader") {}

// Returns the error without throwing it; that is left to the caller.
EFCreateError CreateFailure(const std::string& fullPath, const std::string& reason) {
    return EFCreateError("Cannot create file \"" + fullPath + "\". " + TrimmedSystemText(reason));
}

std::string TrimmedSystemText(std::string text) {
    while (!text.empty()) {
        // Unsigned, or where char is signed the bytes of UTF-8 letters would be negative, count as
        // below 32 and be cut off.
        const auto c = static_cast<unsigned char>(text.back());
        if (c != ' ' && c != '.' && c >= 32 && c != 127)
            break;
        text.pop_back();
    }
    return text;
}

std::string WithFullStop(std::string_view message) {
    std::string text(message);
    // Compares byte values: "Disk full" gains a stop, while a text ending in ".", ")" or a quote
    // mark stays as it is, and so does an empty one.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

} // namespace datesort
