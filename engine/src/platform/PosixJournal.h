// The files of a rewrite in place on POSIX systems: the journal, beside the target when its folder takes
// it (".NAME.datesort-journal"), else in the user's state folder ($XDG_STATE_HOME/datesort, by default
// ~/.local/state/datesort); and the target, open and locked for writing by the caller.
#pragma once

#include "Journal.h"

#include <cstdint>
#include <string>

namespace datesort::platform::posix {

// Returns the absolute path of the existing file at path, every link resolved; empty when there is none.
std::string CanonicalPath(const std::string& path);

class TPosixRewriteFiles final : public TRewriteFiles {
public:
    // For a new rewrite of the target open at targetFd (canonical: its CanonicalPath; oldSize: its size).
    // zeroFill: the file system could not reserve the new size, so PrepareTarget writes zeros beyond the
    // old one.
    TPosixRewriteFiles(int targetFd, std::string canonical, std::uint64_t oldSize, bool zeroFill);
    // For completing a rewrite from the journal at journalPath.
    TPosixRewriteFiles(int targetFd, std::string canonical, std::string journalPath);
    ~TPosixRewriteFiles() override;
    TPosixRewriteFiles(const TPosixRewriteFiles&) = delete;
    TPosixRewriteFiles& operator=(const TPosixRewriteFiles&) = delete;

    void WriteJournal(std::span<const std::string_view> pieces) override;
    void FlushJournal() override;
    void FlushJournalFolder() override;
    void PrepareTarget(std::uint64_t size) override;
    void WriteTarget(std::uint64_t offset, std::string_view bytes) override;
    void CutTarget(std::uint64_t size) override;
    void FlushTarget() override;
    void RemoveJournal() noexcept override;

private:
    int targetFd_;
    std::string canonical_;
    std::string journalPath_;
    int journalFd_ = -1;
    std::uint64_t oldSize_ = 0;
    bool zeroFill_ = false;
};

} // namespace datesort::platform::posix
