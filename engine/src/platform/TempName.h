// The part of a temporary file's name that keeps it apart from others beside the same target, for both
// systems' outputs.
#pragma once

#include <random>
#include <string>

namespace datesort::platform {

// Returns eight random letters and digits.
std::string RandomSuffix(std::mt19937_64& random);

} // namespace datesort::platform
