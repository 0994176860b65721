// Pages for the tests, the fuzz targets and the bench that come from elsewhere than a page file: bytes in
// memory or a test's stand-in for a disk, read through the platform's input file interface
// (platform::TInputFile) as a stream of unknown size; and pages whose file the test closes while their bytes
// are kept. Header only, so the fuzz targets need no test library.
#pragma once

#include "PageFile.h"
#include "platform/Platform.h"

#include "datesort/Errors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace datesort::test {

// Where a test's page bytes come from: memory, or a stand-in for a disk that reads in pieces or fails.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Reads up to size bytes into buffer and returns how many; 0 at the end. Throws EInOutError.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    // Releases the source. Throws EInOutError when the system reports a failure.
    virtual void Close() {}
};

// Returns a source reading bytes held in memory, which must outlive it.
inline std::unique_ptr<TByteSource> OpenMemorySource(std::string_view bytes) {
    class TMemorySource final : public TByteSource {
    public:
        explicit TMemorySource(std::string_view bytes) : bytes_(bytes) {}
        std::size_t Read(char* buffer, std::size_t size) override {
            const std::size_t n = std::min(size, bytes_.size());
            std::memcpy(buffer, bytes_.data(), n);
            bytes_.remove_prefix(n);
            return n;
        }

    private:
        std::string_view bytes_;
    };
    return std::make_unique<TMemorySource>(bytes);
}

// An input file that the test can close while the page that reads it lives on.
class TClosableInput : public platform::TInputFile {
public:
    // Releases the file or source. Throws EInOutError when the source reports a failure.
    virtual void Close() = 0;
    // Returns whether the file is still open.
    virtual bool IsOpen() const noexcept = 0;
};

// A stream of unknown size that reads a source: a pipe, as the engine sees one.
class TSourceInput final : public TClosableInput {
public:
    explicit TSourceInput(std::unique_ptr<TByteSource> source) : source_(std::move(source)) {}
    bool IsRegular() const noexcept override { return false; }
    std::uint64_t Size() const noexcept override { return 0; }
    std::unique_ptr<platform::TPageBytes> Map() override { throw std::logic_error("a stream cannot be mapped"); }
    std::size_t Read(char* buffer, std::size_t size) override { return source_ ? source_->Read(buffer, size) : 0; }
    bool ChangedSinceOpened() const noexcept override { return false; }
    bool IsFileAt(const std::string&) const noexcept override { return false; }
    bool IsStandardOutput() const noexcept override { return false; }
    void ReleaseLock() noexcept override {}
    // Closed even when the source's close fails.
    void Close() override {
        if (auto source = std::move(source_))
            source->Close();
    }
    bool IsOpen() const noexcept override { return source_ != nullptr; }

private:
    std::unique_ptr<TByteSource> source_;
};

// A page file opened as the engine opens one, handed on call by call until the test closes it.
class TClosableFile final : public TClosableInput {
public:
    explicit TClosableFile(std::unique_ptr<platform::TInputFile> file) : file_(std::move(file)) {}
    bool IsRegular() const noexcept override { return file_ && file_->IsRegular(); }
    std::uint64_t Size() const noexcept override { return file_ ? file_->Size() : 0; }
    std::unique_ptr<platform::TPageBytes> Map() override { return Open().Map(); }
    std::unique_ptr<platform::TPageBytes> MapAgain() override { return Open().MapAgain(); }
    std::size_t Read(char* buffer, std::size_t size) override { return Open().Read(buffer, size); }
    bool ChangedSinceOpened() const noexcept override { return file_ && file_->ChangedSinceOpened(); }
    bool Held() const noexcept override { return file_ && file_->Held(); }
    std::string StoredName() const override { return file_ ? file_->StoredName() : std::string(); }
    bool IsFileAt(const std::string& path) const noexcept override { return file_ && file_->IsFileAt(path); }
    bool IsStandardOutput() const noexcept override { return file_ && file_->IsStandardOutput(); }
    void ReleaseLock() noexcept override {
        if (file_)
            file_->ReleaseLock();
    }
    // The file let go of as a program that keeps the page's bytes does: a mapping holds the open file, and
    // so its lock, beyond the close, so the lock goes first.
    void Close() override {
        if (auto file = std::move(file_)) {
            file->ReleaseLock();
            file.reset();
        }
    }
    bool IsOpen() const noexcept override { return file_ != nullptr; }

private:
    platform::TInputFile& Open() const {
        if (!file_)
            throw std::logic_error("the page file is closed");
        return *file_;
    }

    std::unique_ptr<platform::TInputFile> file_;
};

// A page whose file the test may close, its bytes kept, as a program that reads a page and lets its file go.
class TTestPage : public TPage {
public:
    // A page read from source in reads of at most blockSize bytes.
    explicit TTestPage(std::unique_ptr<TByteSource> source, std::size_t blockSize = DefaultBlockSize)
        : TTestPage(std::make_unique<TSourceInput>(std::move(source)), blockSize) {}
    // The page file at path, opened as TPage::Open opens it. Throws ENoInputError for an empty path,
    // EInOutError when it cannot be opened.
    static TTestPage OpenFile(const std::string& path, std::size_t blockSize = DefaultBlockSize) {
        if (path.empty())
            throw ENoInputError();
        return TTestPage(std::make_unique<TClosableFile>(platform::TInputFile::Open(path)), blockSize);
    }

    // Releases the file or source, keeping the bytes. Throws EInOutError when the system reports a failure.
    void Close() { file_->Close(); }
    // Returns whether the file or source is open.
    bool IsOpen() const noexcept { return file_->IsOpen(); }

private:
    TTestPage(std::unique_ptr<TClosableInput>&& file, std::size_t blockSize)
        : TTestPage(file.get(), std::move(file), blockSize) {}
    TTestPage(TClosableInput* file, std::unique_ptr<TClosableInput>&& owned, std::size_t blockSize)
        : TPage(std::move(owned), blockSize), file_(file) {}

    TClosableInput* file_; // owned by the page
};

} // namespace datesort::test
