// Fast scans over page bytes, 64 at a time: where lines end (LF, CR) and where a month name may
// start, in one pass, with a scalar, an SSE2 and an AVX2 kernel; and the month names of one line for
// FindDate; and the search for a text (a stopper's form) in a page, filtered on its first two bytes and its
// last.
// Every table comes from MonthNames.
#pragma once

#include "MonthNames.h"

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

// Returns a window scanner of a kernel that finds LF and CR alone (the other masks stay clear), for the
// writer, which needs nothing else.
TWindowScanner LineEndScanner(TKernel kernel) noexcept;

// Returns the month (1-12) whose whole name starts at position i of text (letters compared without
// case), else 0. The months whose bits (1 << (month - 1)) are in skipped count as no name: a walk that keeps
// each month's first name has them already, and their letters are not compared.
int MonthAt(std::string_view text, std::size_t i, unsigned skipped = 0) noexcept;

// Returns the position of the first place at or after from where the name of month (1-12) starts; npos
// when there is none.
std::size_t NextNameOf(std::string_view line, std::size_t from, int month) noexcept;

// Sets where the first name of each month stands in line. Returns whether the line holds any month name.
bool FirstMonthNames(std::string_view line, TMonthPlaces& first) noexcept;

// Returns the first place in [from, to) where form stands whole in page, or npos (also for an empty form),
// searched with the kernel given (one that runs here).
std::uint64_t FindForm(std::string_view page, std::string_view form, std::uint64_t from, std::uint64_t to,
                       TKernel kernel = BestKernel());

} // namespace datesort::textscan
