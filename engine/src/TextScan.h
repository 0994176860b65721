// Fast scans over page bytes, 64 at a time: where lines end (LF, CR) and where a month name may
// start, in one pass, with a scalar, an SSE2 and an AVX2 kernel; and the search for a text (a stopper's form)
// in a page, filtered on its first two bytes and its last.
// Every table of the names comes from MonthNames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace datesort::textscan {

// The ways of computing a window's masks. Each gives the same line bytes; the names mask may hold more
// places than the names (never fewer), which MonthAt then confirms.
enum class TKernel { Scalar, Sse2, Avx2 };

// Returns whether this processor runs the kernel.
bool KernelRuns(TKernel kernel) noexcept;
// Returns the fastest kernel this processor runs.
TKernel BestKernel() noexcept;

// The bytes of interest in a window of 64 bytes; bit k stands for the window's byte k.
struct TWindowMasks {
    std::uint64_t Lf = 0;
    std::uint64_t Cr = 0;
    std::uint64_t Names = 0; // places where the three letters of a month name's start stand (any case)
};

// Computes the masks of the 64 bytes at p, which must have 66 readable bytes (names look two ahead).
using TWindowScanner = void (*)(const char* p, TWindowMasks& masks) noexcept;

// Returns the window scanner of a kernel (the processor must run it).
TWindowScanner WindowScanner(TKernel kernel) noexcept;

// Computes the names mask of the 64 bytes at p, which must have 66 readable bytes.
using TNamesScanner = std::uint64_t (*)(const char* p) noexcept;

// Returns the names scanner of a kernel (the processor must run it), for the lookups of a line's names.
TNamesScanner NamesScanner(TKernel kernel) noexcept;

// Returns a window scanner of a kernel that finds LF and CR alone (the other masks stay clear), for the
// writer, which needs nothing else.
TWindowScanner LineEndScanner(TKernel kernel) noexcept;

// Returns the first place in [from, to) where form stands whole in page, or npos (also for an empty form),
// searched with the kernel given (one that runs here).
std::uint64_t FindForm(std::string_view page, std::string_view form, std::uint64_t from, std::uint64_t to,
                       TKernel kernel = BestKernel());

} // namespace datesort::textscan
