// Pages as one stretch of bytes: mapped, or read to the end with a bound.
#include "PageFile.h"

#include "datesort/Errors.h"
#include "datesort/System.h"
#include "platform/Platform.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace datesort {
namespace {

// A page read into memory rather than mapped.
class THeldBytes final : public platform::TPageBytes {
public:
    // The buffer may have more room than was filled, so the count of bytes read is kept apart from
    // its capacity.
    THeldBytes(std::unique_ptr<platform::TGrowingBuffer> buffer, std::size_t size)
        : buffer_(std::move(buffer)), size_(size) {}
    std::string_view Bytes() const noexcept override { return {buffer_->Data(), size_}; }
    bool Mapped() const noexcept override { return false; }

private:
    std::unique_ptr<platform::TGrowingBuffer> buffer_;
    std::size_t size_;
};

// Reads what read gives to its end into room that grows without copying, up to limit bytes.
template <class TRead>
std::unique_ptr<platform::TPageBytes> ReadToEnd(TRead&& read, std::size_t blockSize, std::uint64_t limit) {
    auto buffer = std::make_unique<platform::TGrowingBuffer>();
    std::size_t size = 0;
    for (;;) {
        // Growth at least doubles the capacity, so reads in small blocks don't reserve each time:
        // with blocks of 1 byte and a full buffer of 100 bytes, the 64 KiB floor asks for 65636.
        if (buffer->Capacity() - size < blockSize)
            buffer->Reserve(std::max(2 * buffer->Capacity(), size + std::max(blockSize, std::size_t{1} << 16)));
        const std::size_t n = read(buffer->Data() + size, std::min(blockSize, buffer->Capacity() - size));
        if (n == 0)
            break;
        size += n;
        // Tested after the read, so a page of exactly limit bytes passes, and up to one block past
        // the limit is held before the throw.
        if (size > limit)
            throw EInputTooLargeError(limit);
    }
    return std::make_unique<THeldBytes>(std::move(buffer), size);
}

} // namespace

TPage::TPage() = default;
// A block size of 0 would ask for no bytes, and the 0 read would pass for the end of the page.
TPage::TPage(std::unique_ptr<platform::TInputFile> file, std::size_t blockSize)
    : file_(std::move(file)), blockSize_(std::max<std::size_t>(blockSize, 1)) {}
// Defined here, where the platform types are complete: the header only declares them, and
// unique_ptr needs the whole type to delete it.
TPage::~TPage() = default;
TPage::TPage(TPage&&) noexcept = default;
TPage& TPage::operator=(TPage&&) noexcept = default;

TPage TPage::Open(const std::string& path, bool exclusive) {
    if (path.empty())
        throw ENoInputError();
    return TPage(platform::TInputFile::Open(path, exclusive));
}

TPage TPage::StandardInput() {
    return TPage(platform::TInputFile::StandardInput());
}

std::uint64_t TPage::SizeHint() const noexcept {
    return file_ && file_->IsRegular() ? file_->Size() : 0;
}

void TPage::Load(std::uint64_t limit) {
    // A later call keeps the bytes at hand, whatever its limit.
    if (bytes_)
        return;
    if (limit == 0)
        limit = DefaultReadLimit();
    // A regular file that says it is empty may still have bytes to read (the system's own files).
    if (SizeHint() > 0) {
        // The limit doesn't apply to this branch, only to reading.
        bytes_ = file_->Map();
        fileBytes_ = true;
    } else if (file_) {
        bytes_ = ReadToEnd([this](char* to, std::size_t n) { return file_->Read(to, n); }, blockSize_, limit);
    }
}

std::string_view TPage::Bytes() const noexcept {
    return bytes_ ? bytes_->Bytes() : std::string_view();
}

bool TPage::Mapped() const noexcept {
    return bytes_ && bytes_->Mapped();
}

bool TPage::Changed() const noexcept {
    return file_ && file_->ChangedSinceOpened();
}

bool TPage::HoldsFileBytes() const noexcept {
    // fileBytes_ stays set after ReleaseBytes, so bytes_ is tested as well.
    return file_ && bytes_ && fileBytes_;
}

bool TPage::NeedsContentProof() const noexcept {
    return HoldsFileBytes() && !file_->Held();
}

void TPage::ExpectContent(TContentHash content) {
    content_ = std::move(content);
    // A flag of its own, since an empty list of hashes is an expectation too: that of an empty
    // file.
    expectsContent_ = true;
}

bool TPage::ContentChanged(TWorkers& workers) const {
    if (!expectsContent_ || !file_)
        return false;
    const std::unique_ptr<platform::TPageBytes> now = file_->MapAgain();
    const std::string_view bytes = now->Bytes();
    // A file cut short meanwhile reads as zeros past its end, which hash differently.
    const platform::TMappedReadGuard guard(bytes, now->Mapped());
    // The sizes are compared first: hashes that end at 4096 against a file of 5000 bytes show a
    // change without hashing. The guard is asked last, once hashing has touched the pages.
    const std::uint64_t covered = content_.empty() ? 0 : content_.back().End;
    return covered != bytes.size() || HashLike(bytes, content_, workers) != content_ || guard.PageWasCut();
}

std::string TPage::StoredName() const {
    return file_ ? file_->StoredName() : std::string();
}

bool TPage::IsFileAt(const std::string& path) const noexcept {
    return file_ && file_->IsFileAt(path);
}

bool TPage::IsStandardOutput() const noexcept {
    return file_ && file_->IsStandardOutput();
}

void TPage::ReleaseLock() noexcept {
    if (file_)
        file_->ReleaseLock();
}

// Views taken from Bytes() end here; ContentChanged still works, as it maps the file anew.
void TPage::ReleaseBytes() noexcept {
    bytes_.reset();
}

} // namespace datesort
