// The content proof of a page: a hash (XXH3, 64 bits) of each stretch of its bytes, taken where the scan
// reads them and taken again from the file just before the output takes the target's place. Where nothing
// holds other programs off the page from its opening to the commit, equal hashes are what shows that the
// bytes sorted are the bytes the page holds.
#pragma once

#include "Workers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace datesort {

// The hash of the bytes [Begin, End) of a page.
struct TStretchHash {
    std::uint64_t Begin = 0;
    std::uint64_t End = 0;
    std::uint64_t Hash = 0;
    bool operator==(const TStretchHash&) const = default;
};

// A page's stretches in page order, covering it whole.
using TContentHash = std::vector<TStretchHash>;

// Hashes a stretch of a page that a reader goes through front to back: each 64 KiB is hashed as the reader
// reaches it, so that its bytes come into the cache for the reader too, and the page is read from memory
// once. A hasher that is off costs one comparison a call.
class TStretchHasher {
public:
    TStretchHasher(std::string_view page, std::uint64_t begin, std::uint64_t end, bool on) noexcept;
    // The reader is at byte at of the page.
    void Reach(std::uint64_t at) noexcept {
        if (at >= next_)
            HashAhead(at);
    }
    // Hashes what is left of the stretch and returns the stretch's hash (all zeros for a hasher that is off).
    TStretchHash Finish() noexcept;

private:
    static constexpr std::uint64_t Chunk = std::uint64_t{1} << 16;
    static constexpr std::uint64_t Off = ~std::uint64_t{0};
    void HashAhead(std::uint64_t at) noexcept;

    std::string_view page_;
    std::uint64_t begin_, end_;
    std::uint64_t done_; // hashed up to here
    std::uint64_t next_; // where the reader makes the next chunk hashed
    bool on_;
    // The hash's running state (XXH3_state_t, which only ContentHash.cpp sees).
    alignas(64) unsigned char state_[1024];
};

// Returns the hashes of bytes in parts stretches (a few a thread), on the workers' threads.
TContentHash HashContent(std::string_view bytes, TWorkers& workers);

// Returns the hashes of the same stretches of bytes as those of like, on the workers' threads; a stretch
// that bytes do not hold whole gets another hash than its own.
TContentHash HashLike(std::string_view bytes, const TContentHash& like, TWorkers& workers);

} // namespace datesort
