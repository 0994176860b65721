// The one pass over a page's bytes: where its lines end, how many there are, and the few lines that need a
// closer look (date lines, and lines with a CR that is no line end), in blocks across threads.
#pragma once

#include "Portable.h"
#include "TextScan.h"
#include "Workers.h"

#include "DateLine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace datesort {

// A line that needs a closer look.
struct TMarkedLine {
    std::uint64_t Start; // byte offset of the line's first byte in the page
    std::uint64_t Line;  // the line's number in the page, from 0
    std::uint64_t Split; // a date line cut at its "<P": page offset of the "<P"; else 0
    std::int32_t Date;   // the date of a date line, whole days as TDateValue counts them (0 too for none)
    bool Dated;          // the line is a date line
    bool LoneCr;         // the line holds a CR that is no line end (its bytes are read without it)
};

// Marked lines in the order added, in chunks that never move: no copy of them all is ever made, and the
// chunks can go back while the rest are still read.
class TMarkList {
public:
    // Marks a chunk (128 KiB): the threads of the scan seldom ask for memory, and share one allocator.
    static constexpr std::size_t ChunkSize = 4096;

    TMarkList() = default;
    TMarkList(TMarkList&&) noexcept = default;
    TMarkList& operator=(TMarkList&&) noexcept = default;
    TMarkList(const TMarkList& other) {
        for (std::size_t k = 0; k < other.size_; ++k)
            Add(other[k]);
    }
    TMarkList& operator=(const TMarkList& other) {
        TMarkList copy(other);
        return *this = std::move(copy);
    }

    void Add(const TMarkedLine& mark) {
        if (size_ % ChunkSize == 0)
            chunks_.push_back(MakeUninitialised<TMarkedLine>(ChunkSize));
        chunks_.back()[size_ % ChunkSize] = mark;
        ++size_;
    }
    std::size_t Size() const noexcept { return size_; }
    TMarkedLine& operator[](std::size_t k) { return chunks_[k / ChunkSize][k % ChunkSize]; }
    const TMarkedLine& operator[](std::size_t k) const { return chunks_[k / ChunkSize][k % ChunkSize]; }
    // Returns the place of the first mark whose line starts at or after start (Size() for none); the marks
    // are in page order.
    std::size_t FirstFrom(std::uint64_t start) const {
        std::size_t from = 0, to = size_;
        while (from < to) {
            const std::size_t middle = from + (to - from) / 2;
            if ((*this)[middle].Start < start)
                from = middle + 1;
            else
                to = middle;
        }
        return from;
    }
    // Gives back the room of the chunks that hold only marks before place k; those marks are read no more.
    void ReleaseBefore(std::size_t k) {
        for (std::size_t c = 0; c < k / ChunkSize; ++c)
            chunks_[c].reset();
    }

private:
    std::vector<std::unique_ptr<TMarkedLine[]>> chunks_;
    std::size_t size_ = 0;
};

// The marked lines of one stretch of the page, which starts at a line start.
struct TMarkBlock {
    std::uint64_t Begin = 0;     // byte offset of the stretch's first line
    std::uint64_t FirstLine = 0; // that line's number
    TMarkList Marks;
};

// What the pass found.
struct TPageIndex {
    std::string_view Bytes;       // the page up to its end (the first byte 26, or its last byte)
    std::uint64_t Lines = 0;      // its lines
    std::uint64_t Splits = 0;     // date lines cut in two
    std::uint64_t DateLines = 0;  // date lines
    std::uint64_t OutputSize = 0; // bytes of the page written with every line ending in CR LF
    // Date lines and lines with a lone CR, in page order, by stretches of the page that cover it.
    std::vector<TMarkBlock> Blocks;
    std::uint64_t FirstLineEnd = 0; // byte offset where the second line starts (Bytes.size() without one)
};

// Returns a marked line's bytes as the reader cuts them: without its line end, and without a CR that is
// no line end (then copied into scratch). page: the index's Bytes.
std::string_view LineText(std::string_view page, const TMarkedLine& line, std::string& scratch);

// Scans a page with the kernel given, on the workers' threads.
TPageIndex ScanPage(std::string_view page, TWorkers& workers, textscan::TKernel kernel = textscan::BestKernel());

} // namespace datesort
