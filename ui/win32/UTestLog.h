// What a test of the window reads back: when DATESORT_GUI_TEST_LOG names a file, the window appends to it
// one line for each text it shows, each dialog's answer and each error box, so a test driving the window
// with the mouse and keys can tell what a user saw.
#pragma once

#include <string_view>

// Appends "what<TAB>text" as one line to the test log, when there is one; does nothing otherwise.
void TestLog(std::string_view what, std::string_view text);
