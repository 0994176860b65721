// The conversion with a hook called at each of its steps: what ConvertFile and CheckPageOrder run, with the
// seam at which a caller acts at a given moment of a run as another program would then (the tests'
// ConvertAtSteps, tests/support/AtSteps.h). The door's calls run it with no hook.
#pragma once

#include "datesort/Convert.h"
#include "datesort/Log.h"
#include "datesort/Steps.h"
#include "datesort/Stopper.h"

#include <functional>
#include <optional>
#include <string>

namespace datesort {

// Called on the converting thread at each step of a run (in a rewrite in place, its steps too). Empty:
// nothing is called.
using TStepHook = std::function<void(TConvertStep)>;

// ConvertFile, calling atStep at each step.
void ConvertFile(const std::string& inputPath, const std::string& outFolder, const TStopper& stopper,
                 const TLogSink& log, const TConvertOptions& options, const TStepHook& atStep);

// CheckPageOrder, calling atStep at Loaded and Sorted.
std::optional<std::string> CheckPageOrder(const std::string& inputPath, const TStopper& stopper,
                                          const TConvertOptions& options, const TStepHook& atStep);

} // namespace datesort
