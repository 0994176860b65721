// Pieces that both systems' platform files share: the texts of failures, and the random part of the names
// of temporary files.
#pragma once

#include "Platform.h"

#include <random>
#include <string>

namespace datesort::platform {

// Returns the error for an output that cannot be created or replaced for reason:
// "Cannot create file "FULL PATH". REASON".
EFCreateError CreateFailureWith(const std::string& path, const std::string& reason);

// Returns whether c is an ASCII punctuation character.
constexpr bool IsAsciiPunctuation(unsigned c) noexcept {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Returns eight random letters and digits: the part that keeps temporary names apart.
std::string RandomSuffix(std::mt19937_64& random);

} // namespace datesort::platform
