// The one pass over a page's bytes: where its lines end, how many there are, and the few lines that need a
// closer look (date lines, and lines with a CR that is no line end), in blocks across threads.
#pragma once

#include "TextScan.h"
#include "Workers.h"

#include "DateLine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace datesort {

// A line that needs a closer look. Made whole, every member given, as room for many is left unset until
// they are copied in.
struct TMarkedLine {
    std::uint64_t Start; // byte offset of the line's first byte in the page
    std::uint64_t End;   // byte offset of its line end (the LF or CR LF), or of the page's end
    std::uint64_t Line;  // the line's number in the page, from 0
    std::uint64_t Split; // a date line cut at its "<P": page offset of the "<P"; else 0
    TDateValue Date;     // the date of a date line (30 December 1899 is 0 too)
    bool Dated;          // the line is a date line
    bool LoneCr;         // the line holds a CR that is no line end (its bytes are read without it)
};

// Leaves the elements of a resized vector unset, so that fresh room is first written, and its pages
// brought in, by the threads that fill it rather than by one zeroing pass.
template <class T> struct TUnsetAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = TUnsetAllocator<U>; };
    TUnsetAllocator() = default;
    template <class U> TUnsetAllocator(const TUnsetAllocator<U>&) noexcept {}
    template <class U, class... TArgs> void construct(U* at, TArgs&&... args) {
        if constexpr (sizeof...(TArgs) == 0)
            ::new (static_cast<void*>(at)) U;
        else
            ::new (static_cast<void*>(at)) U(std::forward<TArgs>(args)...);
    }
};

// What the pass found.
struct TPageIndex {
    std::string_view Bytes;       // the page up to its end (the first byte 26, or its last byte)
    std::uint64_t Lines = 0;      // its lines
    std::uint64_t Splits = 0;     // date lines cut in two
    std::uint64_t OutputSize = 0; // bytes of the page written with every line ending in CR LF
    std::vector<TMarkedLine, TUnsetAllocator<TMarkedLine>> Marks; // date lines and lines with a lone CR, in page order
    std::uint64_t FirstLineEnd = 0; // byte offset where the second line starts (Bytes.size() without one)
};

// Returns a marked line's bytes as the reader cuts them: without its line end, and without a CR that is
// no line end (then copied into scratch).
std::string_view LineText(std::string_view page, const TMarkedLine& line, std::string& scratch);

// Scans a page with the kernel given, on the workers' threads.
TPageIndex ScanPage(std::string_view page, TWorkers& workers, textscan::TKernel kernel = textscan::BestKernel());

} // namespace datesort
