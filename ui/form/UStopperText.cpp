// The one rule for a stopper the user types, pastes or passes on the command line.
#include "UStopperText.h"

std::string_view CutAtLineEnd(std::string_view text) noexcept {
    return text.substr(0, text.find_first_of("\r\n"));
}

datesort::TStopper MakeTypedStopper(std::string_view text) {
    return datesort::TStopper::FromText(CutAtLineEnd(text));
}
