// The content proof's hashes: XXH3 over stretches of a page, as the scan goes or on their own.
#include "ContentHash.h"

#define XXH_STATIC_LINKING_ONLY
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <new>

namespace datesort {
namespace {

// The state lives in a plain byte array, so the asserts check that it fits there in size and
// alignment.
XXH3_state_t* StateIn(unsigned char* room) noexcept {
    static_assert(sizeof(XXH3_state_t) <= 1024 && alignof(XXH3_state_t) <= 64);
    return std::launder(reinterpret_cast<XXH3_state_t*>(room));
}

} // namespace

// The state object is created even when the hasher is off, but only reset when on. Off is the
// largest 64-bit value, so Reach then leaves HashAhead alone.
TStretchHasher::TStretchHasher(std::string_view page, std::uint64_t begin, std::uint64_t end, bool on) noexcept
    : page_(page), begin_(begin), end_(end), done_(begin), next_(on ? begin : Off), on_(on) {
    ::new (static_cast<void*>(state_)) XXH3_state_t;
    if (on)
        XXH3_64bits_reset(StateIn(state_));
}

void TStretchHasher::HashAhead(std::uint64_t at) noexcept {
    // Hashing resumes at done_, not at the reader, so bytes the reader jumped over are still
    // covered: with done_ 0 and at 200000, bytes 0 to 265536 go in, unless the stretch ends
    // sooner.
    const std::uint64_t to = std::min(end_, std::max(at, done_) + Chunk);
    XXH3_64bits_update(StateIn(state_), page_.data() + done_, static_cast<std::size_t>(to - done_));
    done_ = to;
    next_ = to < end_ ? to : Off;
}

TStretchHash TStretchHasher::Finish() noexcept {
    if (!on_)
        return {};
    if (done_ < end_)
        XXH3_64bits_update(StateIn(state_), page_.data() + done_, static_cast<std::size_t>(end_ - done_));
    done_ = end_;
    next_ = Off;
    return {begin_, end_, XXH3_64bits_digest(StateIn(state_))};
}

TContentHash HashLike(std::string_view bytes, const TContentHash& like, TWorkers& workers) {
    TContentHash hashes(like.size());
    workers.Run(like.size(), [&](std::size_t k) {
        const TStretchHash& stretch = like[k];
        // The inverted hash can't equal the one in like, so a page that has become shorter
        // compares as different instead of being read past its end.
        if (stretch.End > bytes.size() || stretch.Begin > stretch.End) {
            hashes[k] = {stretch.Begin, stretch.End, ~stretch.Hash};
            return;
        }
        const std::string_view part = bytes.substr(stretch.Begin, stretch.End - stretch.Begin);
        hashes[k] = {stretch.Begin, stretch.End, XXH3_64bits(part.data(), part.size())};
    });
    return hashes;
}

TContentHash HashContent(std::string_view bytes, TWorkers& workers) {
    // No more stretches than bytes, but at least one, so an empty page still gets a hash: with 8
    // threads a large page has 32 stretches, a 3-byte page 3.
    const std::uint64_t parts = std::max<std::uint64_t>(1, std::min<std::uint64_t>(4 * workers.Threads(), bytes.size()));
    TContentHash stretches(parts);
    for (std::uint64_t k = 0; k < parts; ++k) {
        const auto [begin, end] = StretchOf<std::uint64_t>(bytes.size(), parts, k);
        // The zero is a placeholder; HashLike fills in the hash from the bounds.
        stretches[k] = {begin, end, 0};
    }
    return HashLike(bytes, stretches, workers);
}

} // namespace datesort
