// What a test of the window reads back: in the window's test build (DATESORT_WINDOW_TEST_LOG), when
// DATESORT_GUI_TEST_LOG names a file, the window appends to it one line for each text it shows, each
// dialog's answer and each error box, so a test driving the window with the mouse and keys can tell what a
// user saw. The shipped program has no such record: its calls compile to nothing.
#pragma once

#include <string_view>

#ifdef DATESORT_WINDOW_TEST_LOG
// Appends "what<TAB>text" as one line to the test log, when there is one; does nothing otherwise.
void TestLog(std::string_view what, std::string_view text);
#else
inline void TestLog(std::string_view, std::string_view) {}
#endif
