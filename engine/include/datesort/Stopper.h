// The stopper: the text a line holds to start the page foot, as the user gives it, and the byte forms a
// line of the page is searched for.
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

} // namespace datesort
