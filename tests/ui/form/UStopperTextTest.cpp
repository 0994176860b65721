// Tests of the one rule by which the window and the command line read the stopper the user gives.
#include "UStopperText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
        EXPECT_EQ(MakeTypedStopper(c.Text).Forms(), c.Forms);
    }
}

} // namespace
