// The sorted page written out: its byte ranges cut into pieces, mended on the helpers' threads and the
// calling one, and written in order by the calling thread.
#include "PageOutput.h"

#include "Memory.h"
#include "TextScan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

namespace datesort {
namespace {

constexpr std::string_view CrLf = "\r\n";

// Output is made in pieces of about this much page: large enough to write well, small enough to share out
// and to keep the ring of pieces in the making small (a slot may take twice a piece, and there are a few
// more slots than the threads that make pieces, at most eleven).
constexpr std::uint64_t PieceSize = std::uint64_t{1} << 18;

// One piece of the output as a worker made it: views of the page and of its own copy, in order.
struct TPiece {
    std::vector<std::string_view> Views;
    std::unique_ptr<char[]> Copy; // room for the mended bytes, reused from piece to piece
    std::size_t Room = 0;
};

// Calls each(i, lf, cr) for the windows of 64 bytes of range in order, with the masks of its LFs and CRs
// (bits past the range clear), while it returns true. Returns false when each stopped. readable is how many
// bytes from range's start may be read: a last window with the page's bytes after it is scanned in place.
template <class TEach> bool EachWindow(std::string_view range, std::size_t readable, TEach&& each) {
    static const textscan::TWindowScanner scan = textscan::LineEndScanner(textscan::BestKernel());
    textscan::TWindowMasks masks;
    for (std::size_t i = 0; i < range.size(); i += 64) {
        const std::size_t n = std::min<std::size_t>(64, range.size() - i);
        textscan::ScanWindow(scan, range.data() + i, n, readable - i, masks);
        if (!each(i, masks.Lf, masks.Cr))
            return false;
    }
    return true;
}

// Returns whether range's bytes go out as they are: every line end is CR LF and the range ends with one
// (readable as for EachWindow). A CR that is no line end goes out as it is anyway.
bool EndsLinesWithCrLf(std::string_view range, std::size_t readable) noexcept {
    if (range.size() < 2 || range.substr(range.size() - 2) != CrLf)
        return false;
    textscan::TCrLfPairs pairs;
    return EachWindow(range, readable, [&](std::size_t, std::uint64_t lf, std::uint64_t cr) {
        // Every LF has a CR in front.
        return pairs.Next(lf, cr) == lf;
    });
}

// Output is copied in strides of this many bytes: a run of n bytes reads and writes up to Stride - 1 bytes
// past its end (the next run overwrites what it wrote there), so that runs of any length take a few fixed
// moves rather than a copy of variable length.
constexpr std::size_t Stride = 32;

// Copies the n bytes at from to "to": a short run in strides, at least one, when wide (then from + n +
// Stride - 1 must be readable and "to" must have as much room), else exactly.
inline void CopyRun(const char* from, char* to, std::size_t n, bool wide) noexcept {
    // Longer runs go faster through the library's copy.
    constexpr std::size_t longRun = 8 * Stride;
    if (!wide || n > longRun) {
        std::memcpy(to, from, n);
        return;
    }
    std::size_t i = 0;
    do {
        std::memcpy(to + i, from + i, Stride);
        i += Stride;
    } while (i < n);
}

// Copies range's bytes to "to" as WriteRanges writes them, and returns the end of the copy. readable is
// how many bytes from range's start may be read (range and the page after it); "to" must have room for
// twice the range, two bytes more, and Stride.
//
// The rule comes down to: a CR goes in before every LF that has none in front. So every CR and every LF
// with its CR already in front go out as they are, and only a bare LF (a CR put in) ends a run of bytes
// copied whole.
char* AppendMended(std::string_view range, std::size_t readable, char* to) {
    const char* const bytes = range.data();
    // Runs that end before this are copied in strides; a run near the readable end is copied exactly.
    const std::size_t strided = readable >= Stride ? readable - Stride + 1 : 0;
    std::size_t from = 0; // the next byte of range not yet copied
    textscan::TCrLfPairs pairs;
    EachWindow(range, readable, [&](std::size_t i, std::uint64_t lf, std::uint64_t cr) {
        const std::uint64_t bareLf = lf & ~pairs.Next(lf, cr);
        for (std::uint64_t rest = bareLf; rest != 0; rest &= rest - 1) {
            const std::size_t at = i + static_cast<unsigned>(__builtin_ctzll(rest));
            const std::size_t n = at - from;
            CopyRun(bytes + from, to, n, at < strided);
            to += n;
            // A bare LF gets a CR and starts the next run.
            *to++ = '\r';
            from = at;
        }
        return true;
    });
    const std::size_t n = range.size() - from;
    CopyRun(bytes + from, to, n, range.size() < strided);
    to += n;
    if (range.empty() || range.back() != '\n') {
        *to++ = '\r';
        *to++ = '\n';
    }
    return to;
}

// A stretch at least this long whose lines already end in CR LF goes out as it stands in the page; shorter
// ones are copied, since a write of many small stretches costs more than copying them.
constexpr std::size_t ShortestView = std::size_t{64} << 10;

// Adds the views of a long stretch whose lines are long and hold no CR: each line, then a CR LF. Returns
// false, adding nothing, for any other stretch.
bool AddLongLines(std::string_view bytes, std::vector<std::string_view>& views) {
    constexpr std::size_t longLine = 4096;
    // The count of LFs stops once there are too many, so that a stretch of short lines costs little here.
    const char* const end = bytes.data() + bytes.size();
    std::size_t lfs = 0;
    for (const char* at = bytes.data();
         (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))); ++at)
        if (++lfs > bytes.size() / longLine)
            return false;
    if (std::memchr(bytes.data(), '\r', bytes.size()) != nullptr)
        return false;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t lf = std::min(bytes.find('\n', at), bytes.size());
        views.push_back(bytes.substr(at, lf - at));
        views.push_back(CrLf);
        at = lf + 1;
    }
    return true;
}

// A piece's stretch of the ranges: those from item First to item Last (not included), the first starting
// at Begin and the last ending at End, where a long range is cut into pieces; Room is what its copy may
// take. The pieces refer to the ranges rather than copy them: a page of short sections has as many ranges
// as sections.
struct TPieceSpan {
    std::size_t First = 0;
    std::size_t Last = 0;
    std::uint64_t Begin = 0;
    std::uint64_t End = 0;
    std::size_t Room = 0;
};

// Makes the output of the span's ranges into piece: long stretches that need no mending as views of the
// page, the rest copied, mended where needed, into the piece's own storage.
void MakePiece(std::string_view page, const TRangeSource& ranges, const TPieceSpan& span, TPiece& piece) {
    piece.Views.clear();
    if (span.Room > piece.Room) {
        piece.Copy = MakeUninitialised(span.Room);
        piece.Room = span.Room;
    }
    char* const copy = piece.Copy.get();
    char* to = copy;
    char* viewsFrom = copy; // the copied bytes not yet in a view
    // Sections start anywhere in the page and are short, too short for the processor to see a stream in
    // them: asking for the bytes of those a few ahead, all of a short one, hides the wait.
    constexpr std::size_t ahead = 8;
    auto prefetch = [&](const TByteRange& range) {
        constexpr std::uint64_t most = 2048; // beyond this the processor streams on its own
        const std::uint64_t end = std::min(range.End, range.Begin + most);
        for (std::uint64_t at = range.Begin & ~std::uint64_t{63}; at < end; at += 64)
            __builtin_prefetch(page.data() + at);
    };
    // The ranges are read once, ahead of the copy, into a ring.
    std::array<TByteRange, ahead> ring;
    std::size_t read = 0; // ranges read into the ring
    std::size_t at = span.First;
    auto readNext = [&] {
        TByteRange range = ranges.Next(at, span.Last);
        if (read == 0)
            range.Begin = span.Begin;
        if (at == span.Last)
            range.End = span.End;
        ring[read++ % ahead] = range;
        prefetch(range);
    };
    while (read < ahead && at < span.Last)
        readNext();
    for (std::size_t k = 0; k < read; ++k) {
        const TByteRange range = ring[k % ahead];
        if (at < span.Last)
            readNext(); // into the place of the range just taken
        const std::string_view bytes = page.substr(range.Begin, range.End - range.Begin);
        if (bytes.size() >= ShortestView) {
            const std::size_t before = piece.Views.size();
            if (to > viewsFrom)
                piece.Views.emplace_back(viewsFrom, static_cast<std::size_t>(to - viewsFrom));
            bool viewed = EndsLinesWithCrLf(bytes, page.size() - range.Begin);
            if (viewed)
                piece.Views.push_back(bytes);
            else
                viewed = AddLongLines(bytes, piece.Views);
            if (viewed) {
                viewsFrom = to;
                continue;
            }
            piece.Views.resize(before);
        }
        to = AppendMended(bytes, page.size() - range.Begin, to);
    }
    if (to > viewsFrom)
        piece.Views.emplace_back(viewsFrom, static_cast<std::size_t>(to - viewsFrom));
}

// Cuts the ranges of the items from first to last (not included) into stretches of at most about PieceSize
// bytes, at line starts, and groups them so, into pieces.
void CutIntoPieces(std::string_view page, const TRangeSource& ranges, std::size_t first, std::size_t last,
                   std::vector<TPieceSpan>& pieces) {
    TPieceSpan open;      // the piece being filled, while filling
    bool filling = false; // whether it holds a range yet
    std::uint64_t filled = 0;
    // Mending at most doubles a range and adds one line end to it; the last run's strides may write Stride
    // bytes past that.
    auto room = [](std::uint64_t begin, std::uint64_t end) { return static_cast<std::size_t>(2 * (end - begin) + 2); };
    auto close = [&](std::size_t after, std::uint64_t end) {
        open.Last = after;
        open.End = end;
        open.Room += Stride;
        pieces.push_back(open);
    };
    for (std::size_t at = first; at < last;) {
        const std::size_t from = at;
        TByteRange range = ranges.Next(at, last);
        if (!filling) {
            open = {from, from, range.Begin, range.Begin, 0};
            filling = true;
        }
        while (range.End - range.Begin > PieceSize) {
            // A long range is cut after a line end; a line longer than a piece stays whole.
            const std::uint64_t nominal = range.Begin + PieceSize;
            const void* lf = std::memchr(page.data() + nominal, '\n', range.End - nominal);
            if (lf == nullptr)
                break;
            const auto cut = static_cast<std::uint64_t>(static_cast<const char*>(lf) - page.data()) + 1;
            if (cut >= range.End)
                break;
            open.Room += room(range.Begin, cut);
            close(at, cut);
            open = {from, from, cut, cut, 0};
            filled = 0;
            range.Begin = cut;
        }
        open.Room += room(range.Begin, range.End);
        filled += range.End - range.Begin;
        if (filled >= PieceSize) {
            close(at, range.End);
            filling = false;
            filled = 0;
        } else {
            open.Last = at;
            open.End = range.End;
        }
    }
    if (filling)
        close(open.Last, open.End);
}

// Cuts the ranges into pieces as above, stretches of many items on the workers' threads: a stretch's end
// ends the range at hand there, which leaves the output as it is.
std::vector<TPieceSpan> CutIntoPieces(std::string_view page, const TRangeSource& ranges, TWorkers& workers) {
    constexpr std::size_t fewest = std::size_t{1} << 16; // items of a stretch, so that the threads pay
    const std::size_t stretches = std::clamp<std::size_t>(ranges.Count / fewest, 1, workers.Threads());
    std::vector<std::vector<TPieceSpan>> cut(stretches);
    workers.Run(stretches, [&](std::size_t k) {
        const auto [from, to] = StretchOf(ranges.Count, stretches, k);
        CutIntoPieces(page, ranges, from, to, cut[k]);
    });
    std::vector<TPieceSpan> pieces = std::move(cut[0]);
    for (std::size_t k = 1; k < stretches; ++k)
        pieces.insert(pieces.end(), cut[k].begin(), cut[k].end());
    return pieces;
}

} // namespace

void WriteRanges(std::string_view page, const TRangeSource& ranges, TWorkers& workers, const TPieceWriter& write) {
    const std::vector<TPieceSpan> pieces = CutIntoPieces(page, ranges, workers);
    if (workers.Helpers() == 0 || pieces.size() < 2) {
        TPiece piece;
        for (const TPieceSpan& span : pieces) {
            MakePiece(page, ranges, span, piece);
            write(piece.Views);
        }
        return;
    }
    // The pieces are made into a ring of slots and written from it in order by this thread: piece k goes
    // into slot k % slots once piece k - slots has been written out of it. Pieces are taken in order, by
    // the helpers and by this thread too while the piece it is to write next is not made yet; it takes one
    // only when that piece's slot is free, since it alone frees slots. Each slot has its own lock, so a
    // hand-over wakes only the one or two threads that wait on that slot.
    // Eight helpers make pieces faster than the file takes them (a thread gathers about 0.6 GB/s), so more
    // slots than that would only hold more memory: a page of blank lines, whose pieces are twice their
    // stretch of the page, took a ring of 9 MB on 15 threads.
    const std::size_t slots = std::min<std::size_t>(workers.Helpers(), 8) + 3;
    constexpr std::size_t none = ~std::size_t{0};
    struct TSlot {
        TPiece Piece;
        std::mutex Mutex;
        std::condition_variable Changed;
        std::size_t Turn = 0;    // the piece that may be made here next
        std::size_t Made = none; // the piece made here last
    };
    std::vector<TSlot> ring(slots);
    for (std::size_t k = 0; k < slots; ++k)
        ring[k].Turn = k;
    std::atomic<std::size_t> next = 0; // the first piece no thread has taken
    std::atomic<bool> failed = false;
    auto giveUp = [&] {
        failed = true;
        for (TSlot& slot : ring) {
            { std::lock_guard lock(slot.Mutex); }
            slot.Changed.notify_all();
        }
    };
    // Makes piece k into its slot, whose turn it is.
    auto make = [&](std::size_t k) {
        TSlot& slot = ring[k % slots];
        try {
            MakePiece(page, ranges, pieces[k], slot.Piece);
        } catch (...) {
            giveUp();
            throw;
        }
        {
            std::lock_guard lock(slot.Mutex);
            slot.Made = k;
        }
        slot.Changed.notify_all();
    };
    workers.Start(workers.Helpers(), [&](std::size_t) {
        for (std::size_t k; !failed && (k = next.fetch_add(1)) < pieces.size();) {
            TSlot& slot = ring[k % slots];
            {
                std::unique_lock lock(slot.Mutex);
                slot.Changed.wait(lock, [&] { return failed || slot.Turn == k; });
                if (failed)
                    return;
            }
            make(k);
        }
    });
    try {
        for (std::size_t k = 0; k < pieces.size() && !failed; ++k) {
            TSlot& slot = ring[k % slots];
            for (;;) {
                {
                    std::unique_lock lock(slot.Mutex);
                    if (failed || slot.Made == k)
                        break;
                }
                // The slot of a piece before k + slots is free: piece k has been written.
                std::size_t free = next.load();
                if (free >= pieces.size() || free >= k + slots) {
                    std::unique_lock lock(slot.Mutex);
                    slot.Changed.wait(lock, [&] { return failed || slot.Made == k; });
                    break;
                }
                if (next.compare_exchange_weak(free, free + 1))
                    make(free);
            }
            if (failed)
                break; // Wait passes the helper's failure on
            write(slot.Piece.Views);
            {
                std::lock_guard lock(slot.Mutex);
                slot.Turn = k + slots;
            }
            slot.Changed.notify_all();
        }
    } catch (...) {
        giveUp();
        workers.Wait();
        throw;
    }
    if (failed)
        giveUp();
    workers.Wait();
}

} // namespace datesort
