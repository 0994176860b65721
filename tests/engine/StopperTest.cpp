// Tests of the one rule by which the windows and the command line read the stopper the user gives, and of
// the progress they show.
#include "datesort/Stopper.h"
#include "datesort/Progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text is cut at the first CR or LF, so a line end in front leaves no forms at all. Valid
// UTF-8 gets a second form only if Windows-1252 can hold it and the bytes differ: \xc3\xa9 adds
// \xe9, the arrow adds nothing, and plain ASCII stays one form.
TEST(StopperText, CutAtTheFirstLineEndThenUtf8OrWindows1252) {
    struct TCase {
        const char* Name;
        std::string Text;
        std::vector<std::string> Forms; // the byte forms a line may hold to start the foot
    };
    const TCase cases[] = {
        {"plain text", "End of news", {"End of news"}},
        {"a pasted CR LF", "End of news\r\n", {"End of news"}},
        {"a pasted LF, then the next line", "End of news\ncl\xc3\xa9", {"End of news"}},
        {"a lone CR", "End\rof news", {"End"}},
        {"a line end first", "\r\nEnd of news", {}},
        {"empty", "", {}},
        {"UTF-8 with a Windows-1252 form", "journal \xc3\xa9\r\n", {"journal \xc3\xa9", "journal \xe9"}},
        {"UTF-8 beyond Windows-1252", "\xe2\x86\x92 end", {"\xe2\x86\x92 end"}},
        {"bytes that are no UTF-8 stay as they are", "journal \xe9\n", {"journal \xe9"}},
        {"a blank and a tab are kept", " End\t", {" End\t"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(datesort::MakeTypedStopper(c.Text).Forms(), c.Forms);
    }
}

// Sorting done counts as 250, and the bytes written share the other 750: 100 of 400 gives 250 +
// 187.5, cut to 437. A size of 0 stays at 250 while writing, and more bytes than announced stop at
// 1000.
TEST(ProgressPermille, follows_the_steps_and_the_bytes_written) {
    using enum datesort::TConvertStep;
    struct TCase {
        const char* name;
        datesort::TConvertProgress progress;
        int permille;
    };
    const TCase cases[] = {
        {"waiting for another run", {Waiting, 0, 0}, 0},
        {"loaded", {Loaded, 0, 0}, 0},
        {"sorted", {Sorted, 0, 400}, 250},
        {"output started", {Created, 0, 400}, 250},
        {"first piece", {Writing, 100, 400}, 437},
        {"half written", {Writing, 200, 400}, 625},
        {"all written", {Writing, 400, 400}, 1000},
        {"empty output", {Writing, 0, 0}, 250},
        {"more than the size said", {Writing, 500, 400}, 1000},
        {"flushed", {Flushed, 400, 400}, 1000},
        {"rewritten in place", {Rewritten, 400, 400}, 1000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProgressPermille(c.progress), c.permille);
    }
}

} // namespace
