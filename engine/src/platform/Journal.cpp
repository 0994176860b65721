// The journal of a rewrite in place: its format and the order of the steps; see Journal.h.
#include "Journal.h"

// XXH3 compiled in from its header, as the content proof takes it.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <array>

namespace datesort::platform {
namespace {

// Turns a rewrite's header and content into journal bytes, reads them back, and drives the rewrite
// through TRewriteFiles. Head and tail are built apart so that the content is written from where
// it lies, uncopied. Reading accepts bytes only when magic, version, sizes and checksum all agree.
// A fresh rewrite and a redo end in the same function, which relies on a flushed journal.
constexpr std::string_view Magic = "datesort-journal";
constexpr std::uint32_t Version = 1;
// The magic, version, path length, identity (3), old size and content size.
constexpr std::size_t FixedHeadSize = Magic.size() + 4 + 4 + 5 * 8;
// With the 16 bytes of Magic the fixed head takes 64, so the shortest journal, with empty path and
// content, has 72.
constexpr std::size_t TailSize = 8;

// Lowest byte first, whatever the processor's order: 258 in 4 bytes gives 2, 1, 0, 0.
void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k)
        out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// Starts at the highest byte, undoing Put. It checks no bounds: the caller must know that at +
// count lies within bytes.
std::uint64_t Get(std::string_view bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int k = count - 1; k >= 0; --k)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return value;
}

// Two updates give the same sum as one over the joined bytes.
std::uint64_t Checksum(std::string_view head, std::string_view content) {
    XXH3_state_t* state = XXH3_createState();
    if (state == nullptr)
        throw std::bad_alloc();
    XXH3_64bits_reset(state);
    XXH3_64bits_update(state, head.data(), head.size());
    XXH3_64bits_update(state, content.data(), content.size());
    const std::uint64_t sum = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return sum;
}

void Step(const TRewriteHook& atStep, TConvertStep step) {
    if (atStep)
        atStep(step);
}

} // namespace

std::string JournalHead(const TJournalHeader& header) {
    std::string head(Magic);
    Put(head, Version, 4);
    Put(head, header.TargetPath.size(), 4);
    Put(head, header.Target.Volume, 8);
    Put(head, header.Target.High, 8);
    Put(head, header.Target.Low, 8);
    Put(head, header.OldSize, 8);
    Put(head, header.NewSize, 8);
    head += header.TargetPath;
    return head;
}

std::string JournalTail(std::string_view head, std::string_view content) {
    std::string tail;
    Put(tail, Checksum(head, content), 8);
    return tail;
}

// The returned Content points into bytes, which must outlive it; the path is copied.
std::optional<TJournal> ReadJournal(std::string_view bytes) {
    if (bytes.size() < FixedHeadSize + TailSize || bytes.substr(0, Magic.size()) != Magic)
        return std::nullopt;
    std::size_t at = Magic.size();
    if (Get(bytes, at, 4) != Version)
        return std::nullopt;
    const std::uint64_t pathSize = Get(bytes, at + 4, 4);
    TJournal journal;
    TJournalHeader& header = journal.Header;
    at += 8;
    header.Target.Volume = Get(bytes, at, 8);
    header.Target.High = Get(bytes, at + 8, 8);
    header.Target.Low = Get(bytes, at + 16, 8);
    header.OldSize = Get(bytes, at + 24, 8);
    header.NewSize = Get(bytes, at + 32, 8);
    // The sizes are checked against what is there before anything is added up, so none can overflow.
    const std::size_t rest = bytes.size() - FixedHeadSize - TailSize;
    // Testing pathSize first keeps the subtraction from wrapping. For 100 bytes rest is 28, so a
    // path of 10 demands a NewSize of exactly 18.
    if (pathSize > rest || header.NewSize != rest - pathSize)
        return std::nullopt;
    const std::string_view head = bytes.substr(0, FixedHeadSize + pathSize);
    header.TargetPath = std::string(head.substr(FixedHeadSize));
    journal.Content = bytes.substr(head.size(), static_cast<std::size_t>(header.NewSize));
    if (Get(bytes, bytes.size() - TailSize, 8) != Checksum(head, journal.Content))
        return std::nullopt;
    return journal;
}

// From 100 bytes to 60, sizes 60 to 100 fit, both ends included.
bool SizeFitsRewrite(const TJournalHeader& header, std::uint64_t size) noexcept {
    return size >= std::min(header.OldSize, header.NewSize) && size <= std::max(header.OldSize, header.NewSize);
}

void RewriteInPlace(TRewriteFiles& files, const TJournalHeader& header, std::string_view content,
                    const TRewriteHook& atStep) {
    try {
        const std::string head = JournalHead(header);
        const std::string tail = JournalTail(head, content);
        const std::array<std::string_view, 3> pieces{head, content, tail};
        files.WriteJournal(pieces);
        Step(atStep, TConvertStep::JournalWritten);
        files.FlushJournal();
        files.FlushJournalFolder();
        Step(atStep, TConvertStep::JournalFlushed);
        // Last step that may fail with the target's bytes unchanged, hence still inside the try.
        files.PrepareTarget(content.size());
    } catch (...) {
        // The target is as it was: the journal has nothing to complete.
        files.RemoveJournal();
        throw;
    }
    // Outside the try, since a failure from here on must leave the journal in place.
    RedoRewrite(files, content, atStep);
}

void RedoRewrite(TRewriteFiles& files, std::string_view content, const TRewriteHook& atStep) {
    // Two writes let the hook run with the target half rewritten; 5 bytes split into 2 and 3.
    const std::size_t half = content.size() / 2;
    files.WriteTarget(0, content.substr(0, half));
    Step(atStep, TConvertStep::Rewriting);
    files.WriteTarget(half, content.substr(half));
    // Drops what remains of a longer old page.
    files.CutTarget(content.size());
    Step(atStep, TConvertStep::Rewritten);
    // Must precede the removal: until the target is flushed, the journal is the only copy sure to
    // be on disk.
    files.FlushTarget();
    Step(atStep, TConvertStep::JournalRemoving);
    files.RemoveJournal();
}

} // namespace datesort::platform
