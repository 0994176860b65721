// The content proof's hashes: XXH3 over stretches of a page, as the scan goes or on their own.
#include "ContentHash.h"

#include <algorithm>

namespace datesort {

void TStretchHasher::HashAhead(std::uint64_t at) noexcept {
    const std::uint64_t to = std::min(end_, std::max(at, done_) + Chunk);
    XXH3_64bits_update(&state_, page_.data() + done_, static_cast<std::size_t>(to - done_));
    done_ = to;
    next_ = to < end_ ? to : Off;
}

TStretchHash TStretchHasher::Finish() noexcept {
    if (!on_)
        return {};
    if (done_ < end_)
        XXH3_64bits_update(&state_, page_.data() + done_, static_cast<std::size_t>(end_ - done_));
    done_ = end_;
    next_ = Off;
    return {begin_, end_, XXH3_64bits_digest(&state_)};
}

TContentHash HashLike(std::string_view bytes, const TContentHash& like, TWorkers& workers) {
    TContentHash hashes(like.size());
    workers.Run(like.size(), [&](std::size_t k) {
        const TStretchHash& stretch = like[k];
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
    const std::uint64_t parts = std::max<std::uint64_t>(1, std::min<std::uint64_t>(4 * workers.Threads(), bytes.size()));
    TContentHash stretches(parts);
    for (std::uint64_t k = 0; k < parts; ++k) {
        const auto [begin, end] = StretchOf<std::uint64_t>(bytes.size(), parts, k);
        stretches[k] = {begin, end, 0};
    }
    return HashLike(bytes, stretches, workers);
}

} // namespace datesort
