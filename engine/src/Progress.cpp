// How far a conversion has come, from the steps and bytes the engine reports.
#include "datesort/Progress.h"

#include <algorithm>
#include <cstdint>

namespace datesort {
namespace {

// The share of the way that reading and sorting the page take; writing takes the rest.
constexpr int SortedPermille = 250;

} // namespace

int ProgressPermille(const TConvertProgress& progress) noexcept {
    using enum TConvertStep;
    switch (progress.Step) {
    case Waiting:
    case Loaded:
        return 0;
    case Sorted:
    case Created:
        return SortedPermille;
    case Writing:
        if (progress.OutputSize == 0)
            return SortedPermille;
        return SortedPermille + static_cast<int>(std::min<std::uint64_t>(progress.BytesWritten, progress.OutputSize) *
                                                 (1000 - SortedPermille) / progress.OutputSize);
    case Flushed:
    case JournalWritten:
    case JournalFlushed:
    case Rewriting:
    case Rewritten:
    case JournalRemoving:
        return 1000;
    }
    return 0;
}

} // namespace datesort
