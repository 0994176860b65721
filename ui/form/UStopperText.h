// The stopper as the user gives it, typed or pasted into the window or given to the command line: one rule
// for every front end, so that the same text finds the same foot everywhere.
#pragma once

#include "datesort/Convert.h"

#include <string_view>

// Returns text up to its first CR or LF: a line copied from a page's source with its line end, pasted as
// the stopper, is the line alone. No line of a page holds a line end, so nothing after it could match.
std::string_view CutAtLineEnd(std::string_view text) noexcept;

// Returns the stopper for the text the user gave: cut at its first line end, then found in a page as its
// UTF-8 bytes or, where the page is 8-bit, as its Windows-1252 bytes (TStopper::FromText). Bytes that are
// no UTF-8 are taken as they are. An empty text (or a line end first) means the page has no foot.
datesort::TStopper MakeTypedStopper(std::string_view text);
