// A plain line-by-line reader and writer of pages, the tests' own: the page's bytes come from the engine's
// TPage, and each line is cut as the scan cuts it (a line ends at LF or CR LF, a CR that is no line end is
// a byte of its line, a run of bytes 26 that reaches the end of the page ends it); the output has CR LF after
// every line. The tests hold the engine's scan
// and output against them, and the writer drives the engine's output files.
#pragma once

#include "PageSource.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace datesort {

// Reads one page front to back as lines. The lines it hands out are views into storage that the reader
// owns; they stay valid until the reader is destroyed, after ClosePage and a later page's reading too.
class TPageReader {
public:
    // Makes a closed reader that reads a source in blocks of blockSize bytes (at least 1).
    explicit TPageReader(std::size_t blockSize = DefaultBlockSize);
    ~TPageReader();
    TPageReader(const TPageReader&) = delete;
    TPageReader& operator=(const TPageReader&) = delete;

    // Opens the page file at path. Throws ENoInputError for an empty path, EInOutError otherwise.
    void OpenPage(const std::string& path);
    // Opens the reader on a source of bytes.
    void OpenSource(std::unique_ptr<test::TByteSource> source);
    // Returns true when no further line can be read: no byte left, or only bytes 26. The first call reads
    // the page. Throws EInOutError when reading fails.
    bool PageEnded();
    // Returns the next line without its line end; an empty line once the page has ended.
    // Throws EInOutError when reading fails.
    std::string_view NextLine();
    // Releases the file. Throws EInOutError when the system reports a failure.
    void ClosePage();
    // Returns whether the reader is open.
    bool IsOpen() const noexcept { return open_; }

private:
    std::size_t blockSize_;
    std::vector<test::TTestPage> pages_; // every page opened; the last is the one being read
    std::string_view rest_;    // the current page's bytes not yet read, up to its end
    bool loaded_ = false;
    bool open_ = false;
};

// Returns a line as its date and the stopper are looked for in it: without its lone CRs.
std::string DateText(std::string_view line);

// Writes the lines as the page file at path, each followed by CR LF, replacing an existing file only
// once the new content is complete: a failure leaves the previous file as it was. Throws EFCreateError
// when the file cannot be created or replaced, EWriteError when a write falls short.
void SavePageFile(const std::string& path, std::span<const std::string_view> lines);

// Writes the lines, each followed by CR LF, to the process's standard output. Throws EWriteError when it
// takes fewer bytes.
void WritePageLines(std::span<const std::string_view> lines);

} // namespace datesort
