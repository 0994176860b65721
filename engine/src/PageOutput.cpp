#include "PageOutput.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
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

// Makes the output of ranges into piece; the views of piece.Copy are set once it is complete.
void MakePiece(std::string_view page, std::span<const TByteRange> ranges, TPiece& piece) {
    piece.Views.clear();
    piece.Copy.clear();
    // Where each mended stretch lies in the copy, to be turned into views once the copy stops growing.
    std::vector<std::pair<std::size_t, std::size_t>> copied;
    std::vector<bool> isCopy;
    for (const TByteRange& range : ranges) {
        const std::string_view bytes = page.substr(range.Begin, range.End - range.Begin);
        if (EndsLinesWithCrLf(bytes)) {
            piece.Views.push_back(bytes);
            isCopy.push_back(false);
            continue;
        }
        const std::size_t from = piece.Copy.size();
        AppendMended(bytes, piece.Copy);
        copied.emplace_back(from, piece.Copy.size() - from);
        piece.Views.emplace_back();
        isCopy.push_back(true);
    }
    std::size_t next = 0;
    for (std::size_t k = 0; k < piece.Views.size(); ++k)
        if (isCopy[k]) {
            piece.Views[k] = std::string_view(piece.Copy).substr(copied[next].first, copied[next].second);
            ++next;
        }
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

bool EndsLinesWithCrLf(std::string_view range) noexcept {
    if (range.size() < 2 || range.substr(range.size() - 2) != CrLf)
        return false;
    for (std::size_t at = 0;;) {
        const void* found = std::memchr(range.data() + at, '\n', range.size() - at);
        const std::size_t lf = found == nullptr ? range.size() : static_cast<const char*>(found) - range.data();
        // Between line ends, no CR; at each, a CR in front.
        const std::size_t textEnd = lf == range.size() ? lf : lf - 1;
        if (lf != range.size() && (lf == at || range[lf - 1] != '\r'))
            return false;
        if (textEnd > at && std::memchr(range.data() + at, '\r', textEnd - at) != nullptr)
            return false;
        if (lf == range.size())
            return true;
        at = lf + 1;
        if (at == range.size())
            return true;
    }
}

void AppendMended(std::string_view range, std::string& out) {
    std::size_t at = 0;
    while (at < range.size()) {
        const char* p = range.data() + at;
        const std::size_t left = range.size() - at;
        const void* lf = std::memchr(p, '\n', left);
        const std::size_t lineLength =
            lf == nullptr ? left : static_cast<std::size_t>(static_cast<const char*>(lf) - p);
        std::string_view text(p, lineLength);
        if (lf != nullptr && !text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        // Lone CRs are left out of the line.
        for (std::size_t from = 0; from < text.size();) {
            const void* cr = std::memchr(text.data() + from, '\r', text.size() - from);
            const std::size_t to = cr == nullptr ? text.size() : static_cast<const char*>(cr) - text.data();
            out.append(text.data() + from, to - from);
            from = to + 1;
        }
        out += CrLf;
        at += lineLength + (lf == nullptr ? 0 : 1);
    }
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
    // The helpers make the pieces into a ring of slots while this thread writes them in order.
    const std::size_t slots = 2 * std::size_t{workers.Helpers()} + 2;
    std::vector<TPiece> ring(slots);
    std::vector<std::size_t> made(slots, ~std::size_t{0}); // which piece a slot holds, once made
    std::size_t written = 0;                               // pieces written so far
    bool failed = false;
    std::mutex mutex;
    std::condition_variable changed;

    workers.Start(pieces.size(), [&](std::size_t k) {
        const std::size_t slot = k % slots;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return failed || written + slots > k; });
            if (failed)
                return;
        }
        try {
            MakePiece(page, pieces[k], ring[slot]);
        } catch (...) {
            {
                std::lock_guard lock(mutex);
                failed = true;
            }
            changed.notify_all();
            throw;
        }
        {
            std::lock_guard lock(mutex);
            made[slot] = k;
        }
        changed.notify_all();
    });
    try {
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const std::size_t slot = k % slots;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return failed || made[slot] == k; });
                if (failed)
                    break; // Wait passes the helper's failure on
            }
            write(ring[slot].Views);
            {
                std::lock_guard lock(mutex);
                ++written;
            }
            changed.notify_all();
        }
    } catch (...) {
        {
            std::lock_guard lock(mutex);
            failed = true;
        }
        changed.notify_all();
        workers.Wait();
        throw;
    }
    workers.Wait();
}

} // namespace datesort
