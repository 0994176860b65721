// Fast scans over page bytes, 64 at a time: where lines end (LF, CR) and where a month name may
// start, in one pass, with a scalar, an SSE2 and an AVX2 kernel; and the search for a text (a stopper's form)
// in a page, filtered on its first two bytes and its last.
// Every table of the names comes from MonthNames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The bytes a window's kernel reads from the window's start: its 64, and two more, since a name's first three
// letters may start at any of its bytes.
inline constexpr std::size_t WindowReach = 66;

// Computes the masks of the 64 bytes at p, which must have WindowReach readable bytes.
using TWindowScanner = void (*)(const char* p, TWindowMasks& masks) noexcept;

// Returns the window scanner of a kernel (the processor must run it).
TWindowScanner WindowScanner(TKernel kernel) noexcept;

// Computes the names mask of the 64 bytes at p, which must have WindowReach readable bytes.
using TNamesScanner = std::uint64_t (*)(const char* p) noexcept;

// Returns the names scanner of a kernel (the processor must run it), for the lookups of a line's names.
TNamesScanner NamesScanner(TKernel kernel) noexcept;

// Returns a window scanner of a kernel that finds LF and CR alone (the other masks stay clear), for the
// writer, which needs nothing else.
TWindowScanner LineEndScanner(TKernel kernel) noexcept;

// Computes with scan the masks of the window of n bytes (1-64) at p, bits past them clear, where readable
// bytes from p on may be read (n or more): in place where the kernel's reach is readable, else (the last
// window of a page) from a copy padded with zeros.
inline void ScanWindow(TWindowScanner scan, const char* p, std::size_t n, std::size_t readable,
                       TWindowMasks& masks) noexcept {
    if (readable >= WindowReach) {
        scan(p, masks);
    } else {
        char padded[WindowReach] = {};
        std::memcpy(padded, p, readable);
        scan(padded, masks);
    }
    if (n < 64) {
        const std::uint64_t valid = (std::uint64_t{1} << n) - 1;
        masks.Lf &= valid;
        masks.Cr &= valid;
        masks.Names &= valid;
    }
}

// The pairing of CR and LF across the edges of 64-byte windows taken in order: a CR that ends one window and
// an LF that starts the next are one CR LF.
class TCrLfPairs {
public:
    // Returns the LFs of the next window that have a CR in front, the last byte of the window before
    // included, and keeps this window's last byte for the next. lf, cr: the window's masks, cut to its bytes.
    std::uint64_t Next(std::uint64_t lf, std::uint64_t cr) noexcept {
        const std::uint64_t paired = lf & ((cr << 1) | (crBefore_ ? 1 : 0));
        crBefore_ = (cr >> 63) != 0;
        return paired;
    }
    // Returns the CRs of a window that have no LF after them; lfAfter: whether the byte after the window is one.
    static constexpr std::uint64_t LoneCrs(std::uint64_t lf, std::uint64_t cr, bool lfAfter) noexcept {
        return cr & ~((lf >> 1) | (lfAfter ? std::uint64_t{1} << 63 : 0));
    }

private:
    bool crBefore_ = false;
};

// Returns the first place in [from, to) where form stands whole in page, or npos (also for an empty form),
// searched with the kernel given (one that runs here).
std::uint64_t FindForm(std::string_view page, std::string_view form, std::uint64_t from, std::uint64_t to,
                       TKernel kernel = BestKernel());

} // namespace datesort::textscan
