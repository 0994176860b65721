// What the locale's date format may give as the log's date separator, for both systems' LocaleDateSeparator.
#pragma once

namespace datesort::platform {

// Returns whether c is an ASCII punctuation character.
constexpr bool IsAsciiPunctuation(unsigned c) noexcept {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

} // namespace datesort::platform
