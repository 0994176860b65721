// The files of a rewrite in place on Windows: the journal, hidden beside the target when its folder takes
// it (".NAME.datesort-journal"), else in the user's own application data (%LOCALAPPDATA%\Datesort); and the
// target, open for writing by the caller and shared with readers only, which keeps other writers out.
#pragma once

#include "Journal.h"
#include "Win32Common.h"

#include <string>

namespace datesort::platform::win32 {

// Returns the path of the file that handle has open, links resolved, as the system stores it ("\\?\"
// form); empty when the system does not tell.
std::string FinalPathOf(HANDLE file);

class TWin32RewriteFiles final : public TRewriteFiles {
public:
    // For a rewrite of the target open at target (canonical: its FinalPathOf), whose new size is already
    // reserved; with journalPath, for completing a rewrite from that journal.
    TWin32RewriteFiles(HANDLE target, std::string canonical, std::string journalPath = {});
    ~TWin32RewriteFiles() override;
    TWin32RewriteFiles(const TWin32RewriteFiles&) = delete;
    TWin32RewriteFiles& operator=(const TWin32RewriteFiles&) = delete;

    void WriteJournal(std::span<const std::string_view> pieces) override;
    void FlushJournal() override;
    void FlushJournalFolder() override;
    void PrepareTarget(std::uint64_t size) override;
    void WriteTarget(std::uint64_t offset, std::string_view bytes) override;
    void CutTarget(std::uint64_t size) override;
    void FlushTarget() override;
    void RemoveJournal() noexcept override;

private:
    HANDLE target_;
    std::string canonical_;
    std::string journalPath_;
    HANDLE journal_ = INVALID_HANDLE_VALUE;
};

} // namespace datesort::platform::win32
