// Errors raised by the engine. Every one carries the message text the user is shown; what() returns it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace datesort {

// Base of every engine error.
class EDatesortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failed page-file or folder operation. Carries the code shown to the user (see InOutMessage).
class EInOutError : public EDatesortError {
public:
    // Makes the error for a code, with the message of the I/O message table.
    explicit EInOutError(int code);
    // Makes the error for a code with a message of its own.
    EInOutError(int code, const std::string& message);
    // Returns the code.
    int Code() const noexcept { return code_; }

private:
    int code_;
};

// The output file could not be created or replaced: "Cannot create file "PATH". REASON".
class EFCreateError : public EDatesortError {
public:
    using EDatesortError::EDatesortError;
};

// Returns the error for an output at fullPath that could not be created or replaced for reason (a system's
// text, or the store's of a front end): "Cannot create file "FULL PATH". REASON", the reason trimmed as
// TrimmedSystemText trims it. The path is taken as given: the errors look nothing up.
EFCreateError CreateFailure(const std::string& fullPath, const std::string& reason);

// Returns a system's text without the blanks, control characters and full stops at its end, so that every
// message puts its own full stop (WithFullStop).
std::string TrimmedSystemText(std::string text);

// The output file took fewer bytes than were written to it: "Stream write error".
class EWriteError : public EDatesortError {
public:
    EWriteError();
};

// A page without lines: "List index out of bounds (-1)".
class EStringListError : public EDatesortError {
public:
    using EDatesortError::EDatesortError;
};

// No input file was named: "No input file selected". Raised before anything is opened.
class ENoInputError : public EDatesortError {
public:
    ENoInputError();
};

// An input that is no regular file ran past the most bytes the engine reads:
// "Input larger than LIMIT bytes: reading stopped" ("1 byte" for a limit of one).
class EInputTooLargeError : public EDatesortError {
public:
    explicit EInputTooLargeError(unsigned long long limit);
};

// Another program cut short or rewrote the page while it was read:
// "The page "FULL PATH" was changed by another program while it was read".
class EPageChangedError : public EDatesortError {
public:
    explicit EPageChangedError(const std::string& fullPath);
};

// Another run that replaces the same page held it for longer than a run waits:
// "The page "FULL PATH" is being converted by another run".
class EPageBusyError : public EDatesortError {
public:
    explicit EPageBusyError(const std::string& fullPath);
};

// Standard output is the page itself, so that writing the sorted page there would overwrite the page:
// "The page "FULL PATH" is also the standard output: writing there would overwrite it", or for a page
// read from standard input "Standard input and standard output are one file: writing there would
// overwrite the page". Raised before anything is written.
class EOutputIsPageError : public EDatesortError {
public:
    explicit EOutputIsPageError(const std::string& fullPath);
    EOutputIsPageError();
};

// The reader of standard output went away before the sorted page was written whole, as when the output
// goes to a program that stops reading: "Standard output was closed by its reader".
class EOutputClosedError : public EDatesortError {
public:
    EOutputClosedError();
};

// Returns the I/O message table's text for a code: 2 "File not found", 3 "Invalid filename",
// 4 "Too many open files", 5 "File access denied", 100, 101, 106, else "I/O error CODE".
std::string InOutMessage(int code);

// Returns the message as the error box shows it: "." appended when the message is not empty and the code
// of its last character is greater than that of ".".
std::string WithFullStop(std::string_view message);

} // namespace datesort
