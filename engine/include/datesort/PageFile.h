// Reading a page file as lines of bytes, and writing the sorted lines back. Exact to the byte: a line
// ends at LF or CR LF, a lone CR is dropped, byte 26 ends the input; the output has CR LF after every
// line. Failures raise EInOutError (reading), EFCreateError and EWriteError (writing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace datesort {

// Where a reader's bytes come from: a page file, standard input, memory, or a test's stand-in.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Reads up to size bytes into buffer and returns how many; 0 at the end. Throws EInOutError.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    // Returns how many bytes the source is expected to hold, or 0 when that is not known.
    virtual std::uint64_t SizeHint() const { return 0; }
    // Releases the source. Throws EInOutError when the system reports a failure.
    virtual void Close() {}
};

// Opens a page file for reading, holding a read lock on it while open. Throws EInOutError: 2 a missing
// file, 3 a missing folder on the path, 4 too many open files, 5 no right or a folder, 32 a page that
// another process holds write-locked, else the system's errno.
std::unique_ptr<TByteSource> OpenFileSource(const std::string& path);
// Returns a source reading the process's standard input; closing it leaves the input open.
std::unique_ptr<TByteSource> OpenStdinSource();
// Returns a source reading bytes held in memory, which must outlive it.
std::unique_ptr<TByteSource> OpenMemorySource(std::string_view bytes);

// Reads one page once, front to back, as lines. The lines it hands out are views into storage that the
// reader owns; they stay valid until the reader is destroyed, after ClosePage too.
class TPageReader {
public:
    // Bytes asked of the source per read.
    static constexpr std::size_t DefaultBlockSize = std::size_t{1} << 20;

    // Makes a closed reader that reads its source in blocks of blockSize bytes (at least 1).
    explicit TPageReader(std::size_t blockSize = DefaultBlockSize);
    ~TPageReader();
    TPageReader(const TPageReader&) = delete;
    TPageReader& operator=(const TPageReader&) = delete;

    // Opens the page file at path. Throws ENoInputError for an empty path, EInOutError otherwise.
    void OpenPage(const std::string& path);
    // Opens the reader on a source of bytes.
    void OpenSource(std::unique_ptr<TByteSource> source);
    // Returns true when no further line can be read: no byte left, or the next byte is 26.
    // Throws EInOutError when a read fails.
    bool PageEnded();
    // Returns the next line without its line end; an empty line once the page has ended.
    // Throws EInOutError when a read fails.
    std::string_view NextLine();
    // Releases the source. Throws EInOutError when the system reports a failure.
    void ClosePage();
    // Returns whether the reader is open.
    bool IsOpen() const noexcept { return source_ != nullptr; }
    // Returns the bytes of the page read into the reader's current piece of storage so far. A line handed
    // out as a view lies in it, in an earlier piece, or in a copy of its own.
    std::string_view Window() const noexcept { return {data_, filled_}; }
    // Returns how many bytes the open page is expected to hold, or 0 when that is not known.
    std::uint64_t SizeHint() const { return source_ ? source_->SizeHint() : 0; }

private:
    struct TFree {
        void operator()(char* bytes) const noexcept;
    };
    struct TChunk {
        std::unique_ptr<char[], TFree> Data;
        std::size_t Capacity = 0;
    };

    bool Fill(std::size_t& keepFrom, std::size_t& scan);
    std::string_view Take(std::size_t from, std::size_t to, std::string* owned);

    std::size_t blockSize_;
    std::unique_ptr<TByteSource> source_;
    std::vector<TChunk> chunks_;    // every chunk read so far; the last one is being filled
    std::deque<std::string> owned_; // lines that could not be views (they held a lone CR)
    char* data_ = nullptr;          // the current chunk's bytes
    std::size_t filled_ = 0;        // bytes of the current chunk that hold page bytes
    std::size_t pos_ = 0;           // read position within the current chunk
    std::uint64_t bytesRead_ = 0;
    bool atEnd_ = false; // the source has reported its end
};

// The lines of an output page, in order.
using TLineList = std::vector<std::string_view>;

// The lines of an output page as runs of lines: the first run's lines in order, then the second's, ...
using TLineRuns = std::vector<std::span<const std::string_view>>;

// Writes the lines as the page file at path, each followed by CR LF, replacing an existing file only
// once the new content is complete: a failure leaves the previous file as it was. Throws EFCreateError
// when the file cannot be created or replaced, EWriteError when a write falls short.
void SavePageFile(const std::string& path, std::span<const std::string_view> lines);
// Writes the runs' lines as the page file at path, as SavePageFile of the lines does.
void SavePageFile(const std::string& path, const TLineRuns& runs);

// Writes the lines, each followed by CR LF, to an open file descriptor (standard output, say).
// Throws EWriteError when a write falls short.
void WritePageLines(int fd, std::span<const std::string_view> lines);
// Writes the runs' lines to an open file descriptor, as WritePageLines of the lines does.
void WritePageLines(int fd, const TLineRuns& runs);

// Makes a folder (one level) unless a folder is already there. Throws EInOutError with the system's code
// mapped as for OpenFileSource (a plain file in the way gives the errno of EEXIST).
void EnsureFolder(const std::string& path);

} // namespace datesort
