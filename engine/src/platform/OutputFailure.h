// The failures of outputs that cannot be created or replaced, with the output's full path, for both
// systems' outputs and journals (CreateFailure with a system code is declared in Platform.h).
#pragma once

#include "Platform.h"

#include <string>

namespace datesort::platform {

// Returns the error for an output that cannot be created or replaced for reason:
// "Cannot create file "FULL PATH". REASON".
EFCreateError CreateFailureWith(const std::string& path, const std::string& reason);

} // namespace datesort::platform
