// Systems whose outputs never rewrite a target in place keep no journal (Windows puts a new file in the
// target's place with ReplaceFileW, the browser holds its outputs in memory): no rewrite is ever left
// unfinished there.
#include "Platform.h"

namespace datesort::platform {

bool CompleteInterruptedRewrite(const std::string&) {
    return false;
}

} // namespace datesort::platform
