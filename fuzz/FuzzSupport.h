// Shared by the fuzz targets: a check that stops the run with a message, and a plain whole-buffer line
// splitter that the reader's output is compared with.
#pragma once

#include "ReferencePass.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace datesort::fuzz {

// Stops the run with what when ok is false; libFuzzer keeps the input that did it.
inline void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Returns the input's bytes as a string view.
inline std::string_view AsBytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Cuts a whole page into lines by the reading rules (the plain conversion's splitter): each line's bytes
// and its text without lone CRs.
inline std::vector<test::TReferenceLine> SplitPage(std::string_view bytes) {
    return test::ReferenceLines(bytes);
}

} // namespace datesort::fuzz
