// The engine's errors: the I/O message table, the classes' messages and the error box's full-stop rule.
#include "datesort/Errors.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace datesort {
namespace {

// Pins the texts and codes that the engine's errors show to the user. A code goes through
// InOutMessage to a fixed text, and EInOutError built from the code alone must carry that same
// text, while a second constructor argument replaces it. The other classes build their own
// messages, checked here by throwing them and reading class and text back through test::Outcome.
// WithFullStop is tested apart from the classes, on plain strings.
TEST(InOutMessage, FollowsTheMessageTable) {
    struct TCase {
        int Code;
        std::string Message;
    };
    // Codes outside the table, 0 and negative ones included, fall back to "I/O error" and the
    // number.
    const std::vector<TCase> cases = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {32, "I/O error 32"},
        {6, "I/O error 6"},
        {0, "I/O error 0"},
        {1, "I/O error 1"},
        {-1, "I/O error -1"},
        {102, "I/O error 102"},
        {1000, "I/O error 1000"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Code);
        EXPECT_EQ(InOutMessage(c.Code), c.Message);
        const EInOutError error(c.Code);
        EXPECT_EQ(error.Code(), c.Code);
        EXPECT_EQ(std::string(error.what()), c.Message);
    }
}

// The code and the text are independent when both are given: built from 5 alone, the error would
// say "File access denied".
TEST(InOutError, KeepsACodeWithAMessageOfItsOwn) {
    // EIO is 5 on Linux but is no "File access denied".
    const EInOutError error(5, "I/O error 5");
    EXPECT_EQ(error.Code(), 5);
    EXPECT_STREQ(error.what(), "I/O error 5");
}

TEST(EngineErrors, CarryTheirFixedMessagesUnderOneBase) {
    struct TCase {
        std::string Name;
        // Holds the throw back until test::Outcome calls it; an error thrown while the table is
        // being built would end the test.
        std::function<void()> Raise;
        std::string Outcome;
    };
    // EInOutError is the one row whose outcome shows a code after the class name. The size limit
    // changes its wording with the number, so 1 gives "byte" and 1024 gives "bytes".
    const std::vector<TCase> cases = {
        {"EWriteError", [] { throw EWriteError(); }, "EWriteError: Stream write error"},
        {"ENoInputError", [] { throw ENoInputError(); }, "ENoInputError: No input file selected"},
        {"EInOutError", [] { throw EInOutError(2); }, "EInOutError 2: File not found"},
        {"EInputTooLargeError", [] { throw EInputTooLargeError(1024); },
         "EInputTooLargeError: Input larger than 1024 bytes: reading stopped"},
        {"EInputTooLargeError of one byte", [] { throw EInputTooLargeError(1); },
         "EInputTooLargeError: Input larger than 1 byte: reading stopped"},
        {"EPageChangedError", [] { throw EPageChangedError("/a/page.html"); },
         "EPageChangedError: The page \"/a/page.html\" was changed by another program while it was read"},
    };
    // Outcome names the class of an error under EDatesortError; any other is an "unexpected exception".
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(test::Outcome(c.Raise), c.Outcome);
    }
}

TEST(WithFullStop, AppendsAFullStopAfterACharacterAboveIt) {
    struct TCase {
        std::string Message;
        std::string Shown;
    };
    // Only the last character decides, and it must be greater than "." (46): "/" is 47 and gets a
    // full stop, ")" is 41 and does not. The byte 0xE9 has to be compared as 233, since as a
    // signed char it would be -23 and the stop would be lost. An empty message has no last
    // character and stays empty.
    const std::vector<TCase> cases = {
        {"", ""},
        {"File not found", "File not found."},
        {"I/O error 32", "I/O error 32."},
        {"No input file selected", "No input file selected."},
        {"Cannot create file \"/a/b.html\". No such file or directory",
         "Cannot create file \"/a/b.html\". No such file or directory."},
        {"Done.", "Done."},      // "." itself is not above "."
        {"a-", "a-"},            // 45
        {"(-1)", "(-1)"},        // ")" is 41
        {"a ", "a "},            // 32
        {"path/", "path/."},     // 47
        {"x\"", "x\""},          // 34
        {"caf\xE9", "caf\xE9."}, // bytes above 127 count as above "."
        {"0", "0."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        EXPECT_EQ(WithFullStop(c.Message), c.Shown);
    }
}

} // namespace
} // namespace datesort
