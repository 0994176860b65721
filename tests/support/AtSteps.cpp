// The tests' hook at the steps, handed to the engine's conversion with a hook (ConvertSteps.h).
#include "AtSteps.h"

#include "ConvertSteps.h"

namespace datesort::test {

void ConvertAtSteps(const std::string& inputPath, const std::string& outFolder, const TStopper& stopper,
                    const TLogSink& log, const TConvertOptions& options, const TAtStep& atStep) {
    ConvertFile(inputPath, outFolder, stopper, log, options, atStep);
}

std::optional<std::string> CheckOrderAtSteps(const std::string& inputPath, const TStopper& stopper,
                                             const TConvertOptions& options, const TAtStep& atStep) {
    return CheckPageOrder(inputPath, stopper, options, atStep);
}

} // namespace datesort::test
