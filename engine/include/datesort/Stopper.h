// The stopper: the text a line holds to start the page foot, as the user gives it, and the byte forms a
// line of the page is searched for, and the one rule by which every front end reads a stopper the user gives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace datesort {

// The stopper text the window starts with: the foot that shared-border page editors write.
inline constexpr std::string_view DefaultStopper = "<!--msnavigation--></td></tr><!--msnavigation--></table>";

// The texts a line may hold to start the page foot: the stopper's bytes, and for a stopper typed as text
// also its Windows-1252 form, so that a foot pasted from an 8-bit page is found in it. No text: no foot.
class TStopper {
public:
    // A stopper that no line holds: the page has no foot.
    TStopper() = default;
    // A line holding these bytes exactly (letter case included) starts the foot; empty bytes: no foot.
    TStopper(std::string_view bytes);
    // A stopper typed as UTF-8 text: a line holding its UTF-8 bytes or, where every character of it exists
    // in Windows-1252, its Windows-1252 bytes starts the foot. Bytes that are no UTF-8 are taken as they are.
    static TStopper FromText(std::string_view utf8);

    // Returns the byte forms a line may hold, none empty, at most two.
    const std::vector<std::string>& Forms() const noexcept { return forms_; }

private:
    std::vector<std::string> forms_;
};

// Returns text up to its first CR or LF: a line copied from a page's source with its line end, pasted as
// the stopper, is the line alone. No line of a page holds a line end, so nothing after it could match.
std::string_view CutAtLineEnd(std::string_view text) noexcept;

// Returns the stopper for the text the user typed, pasted or gave the command line: cut at its first line
// end, then found in a page as its UTF-8 bytes or, where the page is 8-bit, as its Windows-1252 bytes
// (TStopper::FromText). One rule for every front end, so the same text finds the same foot everywhere. An
// empty text (or a line end first) means the page has no foot.
TStopper MakeTypedStopper(std::string_view text);

} // namespace datesort
