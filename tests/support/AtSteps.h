// A conversion with the tests' hook at its steps: the seam at which a test acts at a moment of a run as
// another program would then (changes the page, takes a lock, kills the program), or makes a run wait.
#pragma once

#include "datesort/Convert.h"
#include "datesort/Log.h"
#include "datesort/Steps.h"
#include "datesort/Stopper.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace datesort::test {

// Called on the converting thread at each step of a run, the steps of a rewrite in place among them.
using TAtStep = std::function<void(TConvertStep)>;

// Converts as ConvertFile does, calling atStep at each step.
void ConvertAtSteps(const std::string& inputPath, const std::string& outFolder, const TStopper& stopper,
                    const TLogSink& log, const TConvertOptions& options, const TAtStep& atStep);

// Returns a conversion for a window's form (TForm1::ConvertPage) that converts as ConvertFile does,
// calling atStep at each step.
inline auto ConvertingAtSteps(TAtStep atStep) {
    return [atStep = std::move(atStep)](const std::string& inputPath, const std::string& outFolder,
                                        const TStopper& stopper, const TLogSink& log,
                                        const TConvertOptions& options) {
        ConvertAtSteps(inputPath, outFolder, stopper, log, options, atStep);
    };
}

// Checks the page's order as CheckPageOrder does, calling atStep at Loaded and Sorted.
std::optional<std::string> CheckOrderAtSteps(const std::string& inputPath, const TStopper& stopper,
                                             const TConvertOptions& options, const TAtStep& atStep);

} // namespace datesort::test
