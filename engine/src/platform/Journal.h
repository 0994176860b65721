// The journal of a rewrite in place, as a database keeps one for the pages it overwrites: the whole new
// content is written to a journal file and flushed, with its folder, before the first byte of the target
// changes; the target is then rewritten and flushed, and only then is the journal removed. A run killed at
// any moment, or a power cut, leaves the target as it was, or the new content, or a complete journal from
// which the next run completes the rewrite (a redo). The journal's format and the order of the steps are
// here; each system's files are behind TRewriteFiles.
//
// A journal is a header, the content and a checksum (XXH3, 64 bits) over both, all numbers little-endian:
//   "datesort-journal", version (32 bits), length of the target's path (32 bits),
//   the target's identity (volume, high, low: 64 bits each), its old size, the content's size (64 bits),
//   the target's path (absolute, links resolved), the content, the checksum.
#pragma once

#include "Platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace datesort::platform {

// What a journal says of its rewrite.
struct TJournalHeader {
    TFileIdentity Target;      // the file rewritten
    std::string TargetPath;    // its absolute path, links resolved
    std::uint64_t OldSize = 0; // its size before the rewrite
    std::uint64_t NewSize = 0; // the content's size
};

// Returns the journal's header bytes.
std::string JournalHead(const TJournalHeader& header);

// Returns the journal's last bytes: the checksum over head and content.
std::string JournalTail(std::string_view head, std::string_view content);

// A journal read back whole: its header and a view of its content within the bytes read.
struct TJournal {
    TJournalHeader Header;
    std::string_view Content;
};

// Returns the journal that bytes hold when they are one complete journal (its checksum holds); nothing for
// a journal cut short or damaged, or for bytes that are no journal.
std::optional<TJournal> ReadJournal(std::string_view bytes);

// Returns whether a target of this size may be the one a journal's rewrite was interrupted in: written from
// its start and cut at the end, the file is never shorter than the shorter of its old and new page nor
// longer than the longer, so another size means that another program has changed the file since.
bool SizeFitsRewrite(const TJournalHeader& header, std::uint64_t size) noexcept;

// The file operations of a rewrite in place, one system's each (and a test's double, which records their
// order). Each throws EWriteError (or EFCreateError for a journal that cannot be created) when it fails.
class TRewriteFiles {
public:
    virtual ~TRewriteFiles() = default;
    // Creates the journal, replacing a stale one, and writes the pieces into it whole.
    virtual void WriteJournal(std::span<const std::string_view> pieces) = 0;
    // Flushes the journal's content to the disk.
    virtual void FlushJournal() = 0;
    // Flushes the journal's folder, so that the journal's name survives a power cut.
    virtual void FlushJournalFolder() = 0;
    // Makes room for size bytes in the target without changing its bytes, where the system could not
    // reserve it beforehand; a full disk fails here with the target as it was.
    virtual void PrepareTarget(std::uint64_t size) = 0;
    // Writes bytes into the target at offset.
    virtual void WriteTarget(std::uint64_t offset, std::string_view bytes) = 0;
    // Cuts the target to size bytes.
    virtual void CutTarget(std::uint64_t size) = 0;
    // Flushes the target to the disk.
    virtual void FlushTarget() = 0;
    // Removes the journal and flushes its folder; a removal that fails is not reported (the next run redoes
    // the same rewrite, or removes it).
    virtual void RemoveJournal() noexcept = 0;
};

// Called at each step of a rewrite (JournalWritten to JournalRemoving); may be empty.
using TRewriteHook = std::function<void(TConvertStep)>;

// Rewrites the target in place with content, the journal first. A failure before the target's first byte
// changes removes the journal; after it, the journal stays for the next run.
void RewriteInPlace(TRewriteFiles& files, const TJournalHeader& header, std::string_view content,
                    const TRewriteHook& atStep);

// Completes an interrupted rewrite from its journal's content (the journal already written and flushed).
void RedoRewrite(TRewriteFiles& files, std::string_view content, const TRewriteHook& atStep);

} // namespace datesort::platform
