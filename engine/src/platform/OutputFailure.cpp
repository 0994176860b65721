// The failures of outputs that cannot be created or replaced; see OutputFailure.h.
#include "OutputFailure.h"

namespace datesort::platform {

EFCreateError CreateFailure(const std::string& path, TSystemCode code) {
    return CreateFailureWith(path, SystemText(code));
}

EFCreateError CreateFailureWith(const std::string& path, const std::string& reason) {
    return datesort::CreateFailure(FullPath(path), reason);
}

} // namespace datesort::platform
