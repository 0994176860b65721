#include "PageOutput.h"

#include "TextScan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <semaphore>
#include <string>

namespace datesort {
namespace {

constexpr std::string_view CrLf = "\r\n";

// Output is made in pieces of about this much page: large enough to write well, small enough to share out.
constexpr std::uint64_t PieceSize = std::uint64_t{1} << 20;

// One piece of the output as a worker made it: views of the page and of its own copy, in order.
struct TPiece {
    std::vector<std::string_view> Views;
    std::string Copy;
};

// A stretch at least this long whose lines already end in CR LF goes out as it stands in the page; shorter
// ones are copied, since a write of many small stretches costs more than copying them.
constexpr std::size_t ShortestView = std::size_t{64} << 10;

// Makes the output of ranges into piece: long stretches that need no mending as views of the page, the
// rest copied, mended where needed, into the piece's own storage.
void MakePiece(std::string_view page, std::span<const TByteRange> ranges, TPiece& piece) {
    piece.Views.clear();
    piece.Copy.clear();
    // Stretches of the copy between the page's views, as offsets until the copy stops growing.
    std::vector<std::pair<std::size_t, std::string_view>> layout; // copy offset where a view goes, and it
    for (const TByteRange& range : ranges) {
        const std::string_view bytes = page.substr(range.Begin, range.End - range.Begin);
        if (bytes.size() >= ShortestView && EndsLinesWithCrLf(bytes)) {
            layout.emplace_back(piece.Copy.size(), bytes);
            continue;
        }
        AppendMended(bytes, piece.Copy);
    }
    std::size_t from = 0;
    const std::string_view copy = piece.Copy;
    for (const auto& [at, view] : layout) {
        if (at > from)
            piece.Views.push_back(copy.substr(from, at - from));
        piece.Views.push_back(view);
        from = at;
    }
    if (copy.size() > from)
        piece.Views.push_back(copy.substr(from));
}

// Cuts the ranges into stretches of at most about PieceSize bytes, at line starts, and groups them so.
std::vector<std::vector<TByteRange>> CutIntoPieces(std::string_view page, std::span<const TByteRange> ranges) {
    std::vector<std::vector<TByteRange>> pieces(1);
    std::uint64_t filled = 0;
    for (TByteRange range : ranges) {
        while (range.End - range.Begin > PieceSize) {
            // A long range is cut after a line end; a line longer than a piece stays whole.
            const std::uint64_t nominal = range.Begin + PieceSize;
            const void* lf = std::memchr(page.data() + nominal, '\n', range.End - nominal);
            if (lf == nullptr)
                break;
            const auto cut = static_cast<std::uint64_t>(static_cast<const char*>(lf) - page.data()) + 1;
            if (cut >= range.End)
                break;
            pieces.back().push_back({range.Begin, cut});
            pieces.emplace_back();
            filled = 0;
            range.Begin = cut;
        }
        pieces.back().push_back(range);
        filled += range.End - range.Begin;
        if (filled >= PieceSize) {
            pieces.emplace_back();
            filled = 0;
        }
    }
    if (pieces.back().empty())
        pieces.pop_back();
    return pieces;
}

} // namespace

namespace {

// Calls each(i, lf, cr) for the windows of 64 bytes of range in order, with the masks of its LFs and CRs
// (bits past the range clear), while it returns true. Returns false when each stopped.
template <class TEach> bool EachWindow(std::string_view range, TEach&& each) {
    const textscan::TWindowScanner scan = textscan::WindowScanner(textscan::BestKernel());
    textscan::TWindowMasks masks;
    for (std::size_t i = 0; i < range.size(); i += 64) {
        const std::size_t n = std::min<std::size_t>(64, range.size() - i);
        if (range.size() - i >= 66) {
            scan(range.data() + i, masks);
        } else {
            char padded[130] = {};
            std::memcpy(padded, range.data() + i, range.size() - i);
            scan(padded, masks);
        }
        const std::uint64_t valid = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
        if (!each(i, masks.Lf & valid, masks.Cr & valid))
            return false;
    }
    return true;
}

} // namespace

bool EndsLinesWithCrLf(std::string_view range) noexcept {
    if (range.size() < 2 || range.substr(range.size() - 2) != CrLf)
        return false;
    bool crBefore = false;
    return EachWindow(range, [&](std::size_t i, std::uint64_t lf, std::uint64_t cr) {
        // Every LF has a CR in front, and every CR an LF after it.
        const bool lfAfter = i + 64 < range.size() && range[i + 64] == '\n';
        if ((lf & ~((cr << 1) | (crBefore ? 1 : 0))) != 0 ||
            (cr & ~((lf >> 1) | (lfAfter ? std::uint64_t{1} << 63 : 0))) != 0)
            return false;
        crBefore = (cr >> 63) != 0;
        return true;
    });
}

void AppendMended(std::string_view range, std::string& out) {
    // At most every byte a line end that doubles, and one more line end.
    const std::size_t start = out.size();
    out.resize(start + 2 * range.size() + 2);
    char* to = out.data() + start;
    std::size_t from = 0;              // the next byte of range not yet copied
    std::size_t pairLf = range.size(); // the LF of a CR LF already written
    auto copyUpTo = [&](std::size_t end) {
        std::memcpy(to, range.data() + from, end - from);
        to += end - from;
    };
    EachWindow(range, [&](std::size_t i, std::uint64_t lf, std::uint64_t cr) {
        for (std::uint64_t ends = lf | cr; ends != 0; ends &= ends - 1) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(ends));
            if (at == pairLf)
                continue;
            copyUpTo(at);
            if (range[at] == '\n' || (at + 1 < range.size() && range[at + 1] == '\n')) {
                *to++ = '\r';
                *to++ = '\n';
                pairLf = range[at] == '\r' ? at + 1 : range.size();
                from = range[at] == '\r' ? at + 2 : at + 1;
            } else {
                from = at + 1; // a CR that is no line end is left out
            }
        }
        return true;
    });
    copyUpTo(range.size());
    if (range.empty() || range.back() != '\n') {
        *to++ = '\r';
        *to++ = '\n';
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

void WriteRanges(std::string_view page, std::span<const TByteRange> ranges, TWorkers& workers,
                 const TPieceWriter& write) {
    const std::vector<std::vector<TByteRange>> pieces = CutIntoPieces(page, ranges);
    if (workers.Helpers() == 0 || pieces.size() < 2) {
        TPiece piece;
        for (const std::vector<TByteRange>& group : pieces) {
            MakePiece(page, group, piece);
            write(piece.Views);
        }
        return;
    }
    // The helpers make the pieces into a ring of slots while this thread writes them in order. Piece k goes
    // into slot k % slots once piece k - slots is written; with more slots than helpers, no two pieces in
    // the making share a slot.
    const std::size_t slots = 2 * std::size_t{workers.Helpers()} + 2;
    struct TSlot {
        TPiece Piece;
        std::counting_semaphore<> Free{1};
        std::binary_semaphore Made{0};
    };
    std::vector<TSlot> ring(slots);
    std::atomic<bool> failed = false;
    workers.Start(pieces.size(), [&](std::size_t k) {
        TSlot& slot = ring[k % slots];
        slot.Free.acquire();
        if (failed)
            return;
        try {
            MakePiece(page, pieces[k], slot.Piece);
        } catch (...) {
            failed = true;
            slot.Made.release();
            throw;
        }
        slot.Made.release();
    });
    try {
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            TSlot& slot = ring[k % slots];
            slot.Made.acquire();
            if (failed)
                break; // Wait passes the helper's failure on
            write(slot.Piece.Views);
            slot.Free.release();
        }
    } catch (...) {
        failed = true;
        // Helpers waiting for a slot go on, see the failure and stop.
        for (TSlot& slot : ring)
            slot.Free.release(static_cast<std::ptrdiff_t>(workers.Helpers()));
        workers.Wait();
        throw;
    }
    if (failed)
        for (TSlot& slot : ring)
            slot.Free.release(static_cast<std::ptrdiff_t>(workers.Helpers()));
    workers.Wait();
}

} // namespace datesort
