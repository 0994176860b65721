// The one pass over a page's bytes: where its lines end, how many there are, and the few lines that need a
// closer look (date lines, and lines with a CR that is no line end), in blocks across threads.
#pragma once

#include "ContentHash.h"
#include "Memory.h"
#include "TextScan.h"
#include "Workers.h"

#include "Calendar.h"

#include <algorithm>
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
    bool LoneCr;         // the line holds a CR that is no line end (its dates are read without it)
};

// The marked lines of one stretch of the page, which starts at a line start and has its last line start
// less than 4 GiB after that, in the order added. They are kept in 12 bytes each, counted from the
// stretch's first byte and line, and in chunks that never move: the list is moved, never copied, and the
// chunks can go back while the rest are still read.
class TMarkList {
public:
    // Marks a chunk (768 KiB): few requests for memory, which take the lock of the process's mappings that
    // the other threads' first touches of their memory wait on. What a chunk does not use is not touched.
    static constexpr std::size_t ChunkSize = 65536;
    // The most bytes from a stretch's first byte to its last line's start, with room to spare.
    static constexpr std::uint64_t LongestStretch = std::uint64_t{1} << 31;

    // begin: the stretch's first byte in the page; firstLine: the number of its first line.
    explicit TMarkList(std::uint64_t begin = 0, std::uint64_t firstLine = 0) : begin_(begin), firstLine_(firstLine) {}
    TMarkList(TMarkList&&) noexcept = default;
    TMarkList& operator=(TMarkList&&) noexcept = default;

    std::uint64_t Begin() const noexcept { return begin_; }
    std::uint64_t FirstLine() const noexcept { return firstLine_; }
    // Numbers the stretch's lines from firstLine on, the marks' among them.
    void NumberFrom(std::uint64_t firstLine) noexcept { firstLine_ = firstLine; }

    // mark: a line of the stretch, after those added before; its date, if any, between 1 January 1 and
    // 31 December 9999.
    void Add(const TMarkedLine& mark) {
        if (size_ % ChunkSize == 0)
            chunks_.push_back(MakeUninitialised<TPacked>(ChunkSize));
        TPacked& packed = chunks_.back()[size_ % ChunkSize];
        packed.Start = static_cast<std::uint32_t>(mark.Start - begin_);
        packed.Line = static_cast<std::uint32_t>(mark.Line - firstLine_);
        // The "<P" of a cut stands in the line, counted from its start (at least 1 in); one FarSplit bytes or
        // more into its line is kept aside.
        std::uint32_t split = 0;
        if (mark.Split != 0) {
            const std::uint64_t into = mark.Split - mark.Start;
            split = into < FarSplit ? static_cast<std::uint32_t>(into) : FarSplit;
            if (into >= FarSplit)
                farSplits_.emplace_back(size_, mark.Split);
        }
        packed.Kind = (mark.Dated ? DatedBit | static_cast<std::uint32_t>(mark.Date - FirstDay) : 0) |
                      (mark.LoneCr ? LoneCrBit : 0) | split << SplitShift;
        dated_ += mark.Dated ? 1 : 0;
        splits_ += mark.Split != 0 ? 1 : 0;
        ++size_;
    }
    std::size_t Size() const noexcept { return size_; }
    // Returns how many of the marks are date lines, and how many of those are cut.
    std::size_t DateLines() const noexcept { return dated_; }
    std::size_t Splits() const noexcept { return splits_; }
    TMarkedLine operator[](std::size_t k) const { return Decode(chunks_[k / ChunkSize][k % ChunkSize], k); }
    // Returns the place of the first mark whose line starts at or after start (Size() for none); the marks
    // are in page order.
    std::size_t FirstFrom(std::uint64_t start) const {
        if (start <= begin_)
            return 0;
        const std::uint64_t offset = start - begin_;
        std::size_t from = 0, to = size_;
        while (from < to) {
            const std::size_t middle = from + (to - from) / 2;
            if (chunks_[middle / ChunkSize][middle % ChunkSize].Start < offset)
                from = middle + 1;
            else
                to = middle;
        }
        return from;
    }
    // Hands each mark to read in order, giving each chunk's memory back to the system once its marks are
    // read (what read makes of them then takes its place, rather than the room beside it): the marks are
    // gone then.
    template <class TRead> void Drain(TRead read) {
        for (std::size_t c = 0, k = 0; c < chunks_.size(); ++c) {
            const std::size_t end = std::min(size_, k + ChunkSize), used = end - k;
            for (; k < end; ++k)
                read(Decode(chunks_[c][k % ChunkSize], k));
            Release(chunks_[c], used);
        }
        chunks_ = decltype(chunks_)();
        size_ = dated_ = splits_ = 0;
        farSplits_ = decltype(farSplits_)();
    }

private:
    // A mark as kept: its line's offset from the stretch's first byte and number from its first line, and in
    // Kind the day counted from 1 January 1 (DayBits bits, Calendar.h), the two flags, and in the top 8 bits
    // the cut's offset from the line's start (0 for none; a cut stands a date's length or so into its line).
    struct TPacked {
        std::uint32_t Start, Line, Kind;
    };
    static constexpr unsigned SplitShift = 24;
    static constexpr std::uint32_t FarSplit = 255;
    static constexpr auto FirstDay = static_cast<std::int32_t>(FirstDateValue);
    static constexpr std::uint32_t DayMask = (std::uint32_t{1} << DayBits) - 1;
    static constexpr std::uint32_t DatedBit = std::uint32_t{1} << DayBits;
    static constexpr std::uint32_t LoneCrBit = std::uint32_t{1} << (DayBits + 1);
    static_assert(DayBits + 2 <= SplitShift, "the day and the two flags fit below the cut's offset");

    static void Release(std::unique_ptr<TPacked[]>& chunk, std::size_t used) noexcept;
    // Returns mark k as added, from its packed form.
    TMarkedLine Decode(const TPacked& packed, std::size_t k) const {
        const bool dated = (packed.Kind & DatedBit) != 0;
        const std::uint64_t start = begin_ + packed.Start;
        const std::uint32_t into = packed.Kind >> SplitShift;
        std::uint64_t split = into == 0 ? 0 : start + into;
        if (into == FarSplit)
            split = std::lower_bound(farSplits_.begin(), farSplits_.end(), std::pair<std::size_t, std::uint64_t>(k, 0))
                        ->second;
        TMarkedLine mark{};
        mark.Start = start;
        mark.Line = firstLine_ + packed.Line;
        mark.Split = split;
        mark.Date = dated ? static_cast<std::int32_t>(packed.Kind & DayMask) + FirstDay : 0;
        mark.Dated = dated;
        mark.LoneCr = (packed.Kind & LoneCrBit) != 0;
        return mark;
    }

    std::uint64_t begin_, firstLine_;
    std::vector<std::unique_ptr<TPacked[]>> chunks_;
    std::size_t size_ = 0, dated_ = 0, splits_ = 0;
    std::vector<std::pair<std::size_t, std::uint64_t>> farSplits_; // place and page offset of the cut
};

// What the pass found.
struct TPageIndex {
    std::string_view Bytes;       // the page up to its end: its last byte, less a run of bytes 26 there
    std::uint64_t Lines = 0;      // its lines
    std::uint64_t Splits = 0;     // date lines cut in two
    std::uint64_t DateLines = 0;  // date lines
    std::uint64_t OutputSize = 0; // bytes of the page written with every line ending in CR LF
    // Date lines and lines with a lone CR, in page order, by stretches of the page that cover it.
    std::vector<TMarkList> Blocks;
    std::uint64_t FirstLineEnd = 0; // byte offset where the second line starts (Bytes.size() without one)
    TContentHash Content;           // the hashes of the whole page's stretches, when asked for
};

// Returns a marked line's bytes as its date and the stopper are looked for in it: without its line end, and
// without a CR that is no line end (then copied into scratch). page: the index's Bytes.
std::string_view LineText(std::string_view page, const TMarkedLine& line, std::string& scratch);

// Scans a page with the kernel given, on the workers' threads; hashContent: also hashes its bytes, every one
// (those after a byte 26 too), as they are scanned.
TPageIndex ScanPage(std::string_view page, TWorkers& workers, textscan::TKernel kernel = textscan::BestKernel(),
                    bool hashContent = false);

} // namespace datesort
