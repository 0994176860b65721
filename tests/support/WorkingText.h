// A working text of FindDate shown as the one string it stands for: the tail of the line and the blanks
// appended to it.
#pragma once

#include "DateLine.h"

#include <string>

namespace datesort::test {

inline std::string Shown(const TWorkingText& text) {
    return std::string(text.Line.substr(text.Front)) + std::string(text.Blanks, ' ');
}

} // namespace datesort::test
