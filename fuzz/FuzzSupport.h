// Shared by the fuzz targets: a check that stops the run with a message, and a plain whole-buffer line
// splitter that the reader's output is compared with.
#pragma once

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

// Cuts a whole page into lines by the reading rules: a line ends at LF or CR LF, a CR not followed by LF
// is dropped, byte 26 ends the input, and bytes after the last line end make one more line.
inline std::vector<std::string> SplitPage(std::string_view bytes) {
    const std::size_t stop = bytes.find('\x1a');
    if (stop != std::string_view::npos)
        bytes = bytes.substr(0, stop);
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::string line;
        while (i < bytes.size()) {
            const char c = bytes[i++];
            if (c == '\n')
                break;
            if (c == '\r') {
                if (i < bytes.size() && bytes[i] == '\n') {
                    ++i;
                    break;
                }
                continue;
            }
            line += c;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace datesort::fuzz
