// A page file as one stretch of bytes: mapped where it is a regular file, read to its end (with a bound)
// where it is not. What its lines are is the scan's (PageScan.h). Failures raise EInOutError.
#pragma once

#include "ContentHash.h"
#include "Workers.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace datesort {

namespace platform {
class TInputFile;
class TPageBytes;
} // namespace platform

// Bytes asked of a source per read.
inline constexpr std::size_t DefaultBlockSize = std::size_t{1} << 20;

// A page's bytes: a regular file mapped, anything else read to its end. The bytes stay valid until the page
// is released or destroyed, whatever becomes of its file.
class TPage {
public:
    TPage();
    // Holds an opened page file, read blockSize bytes at a time where it is not mapped.
    explicit TPage(std::unique_ptr<platform::TInputFile> file, std::size_t blockSize = DefaultBlockSize);
    ~TPage();
    TPage(TPage&&) noexcept;
    TPage& operator=(TPage&&) noexcept;

    // Opens the page file at path; others may read it but not write it while it is open. exclusive: the
    // run replaces the page, and holds it against other such runs too. Throws ENoInputError for an empty
    // path, EInOutError when it cannot be opened, EPageBusyError while another run holds it (exclusive).
    static TPage Open(const std::string& path, bool exclusive = false);
    // Opens the process's standard input.
    static TPage StandardInput();

    // Returns the page's size when it is known before it is read (a regular file), else 0.
    std::uint64_t SizeHint() const noexcept;
    // Maps the page or reads it to its end, once; reading stops with EInputTooLargeError past limit bytes
    // (0: a quarter of the machine's memory). Throws EInOutError when a read fails.
    void Load(std::uint64_t limit = 0);
    // Returns the bytes (empty until loaded).
    std::string_view Bytes() const noexcept;
    // Returns whether the bytes are mapped from the page file.
    bool Mapped() const noexcept;
    // Returns whether another program changed the file since it was opened (its bytes may then differ), as
    // its size, times, identity and lease show.
    bool Changed() const noexcept;
    // Returns whether the bytes are the page file's own (mapped, or a small page copied), so that their
    // hashes can be compared with the file's later.
    bool HoldsFileBytes() const noexcept;
    // Returns whether only the bytes can show that the page file is as it was: nothing has held other
    // programs off it since it was opened (platform::TInputFile::Held).
    bool NeedsContentProof() const noexcept;
    // Takes the hashes of the bytes sorted, which the file must hold until the output is in place.
    void ExpectContent(TContentHash content);
    // Returns whether hashes are expected.
    bool ExpectsContent() const noexcept { return expectsContent_; }
    // Returns whether the file no longer holds the bytes whose hashes were expected, hashed afresh on the
    // workers' threads (false when none were expected). Throws EInOutError when the file cannot be read.
    bool ContentChanged(TWorkers& workers) const;
    // Returns the page file's name as its folder stores it, where the path may spell it otherwise (on
    // Windows: its long name, in its stored case); empty: the path's own.
    std::string StoredName() const;
    // Returns whether path names the page's own file.
    bool IsFileAt(const std::string& path) const noexcept;
    // Returns whether standard output is the page's own file (or the file standard input reads).
    bool IsStandardOutput() const noexcept;
    // Lets this process rewrite the page's file in place while it stays open; from then on its times are
    // this process's, and only a change of its size or identity and its content show another's change.
    void ReleaseLock() noexcept;
    // Releases the bytes, keeping the file open.
    void ReleaseBytes() noexcept;

private:
    std::unique_ptr<platform::TInputFile> file_;
    std::size_t blockSize_ = DefaultBlockSize;
    std::unique_ptr<platform::TPageBytes> bytes_;
    TContentHash content_;
    bool expectsContent_ = false;
    bool fileBytes_ = false; // the bytes came from platform::TInputFile::Map
};

} // namespace datesort
