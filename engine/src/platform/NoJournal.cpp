// The browser holds its outputs in memory and never rewrites a target in place: it keeps no journal, and no
// rewrite is ever left unfinished there.
#include "Platform.h"

namespace datesort::platform {

bool CompleteInterruptedRewrite(const std::string&) {
    return false;
}

} // namespace datesort::platform
