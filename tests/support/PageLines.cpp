// The tests' line reader over TPage, and the line writer over the engine's output files.
#include "PageLines.h"

#include "platform/Platform.h"

#include "datesort/Errors.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

namespace datesort {
namespace {

constexpr char CtrlZ = 26;

} // namespace

TPageReader::TPageReader(std::size_t blockSize) : blockSize_(std::max<std::size_t>(blockSize, 1)) {}

TPageReader::~TPageReader() = default;

void TPageReader::OpenPage(const std::string& path) {
    pages_.push_back(test::TTestPage::OpenFile(path));
    rest_ = {};
    loaded_ = false;
    open_ = true;
}

void TPageReader::OpenSource(std::unique_ptr<test::TByteSource> source) {
    pages_.emplace_back(std::move(source), blockSize_);
    rest_ = {};
    loaded_ = false;
    open_ = true;
}

bool TPageReader::PageEnded() {
    if (!loaded_ && !pages_.empty() && open_) {
        pages_.back().Load();
        loaded_ = true;
        rest_ = pages_.back().Bytes();
        // A run of bytes 26 that reaches the end of the page is its end mark; any other byte 26 is a byte of
        // its line.
        while (!rest_.empty() && rest_.back() == CtrlZ)
            rest_.remove_suffix(1);
    }
    return rest_.empty();
}

std::string_view TPageReader::NextLine() {
    if (PageEnded())
        return {};
    const void* found = std::memchr(rest_.data(), '\n', rest_.size());
    const std::size_t length = found == nullptr ? rest_.size() : static_cast<const char*>(found) - rest_.data();
    std::string_view line = rest_.substr(0, length);
    rest_.remove_prefix(found == nullptr ? length : length + 1);
    if (found != nullptr && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // A CR that is no line end stays in the line.
    return line;
}

std::string DateText(std::string_view line) {
    std::string text;
    std::remove_copy(line.begin(), line.end(), std::back_inserter(text), '\r');
    return text;
}

void TPageReader::ClosePage() {
    if (!open_)
        return;
    // Cleared before Close, so if Close throws the reader already counts as closed and a second
    // call does nothing.
    open_ = false;
    if (!pages_.empty())
        pages_.back().Close();
}

namespace {

// Writes lines with CR LF after each through write, in batches.
template <class TWrite> void WriteLines(std::span<const std::string_view> lines, TWrite&& write) {
    constexpr std::size_t batch = 512;
    std::vector<std::string_view> pieces;
    pieces.reserve(2 * batch);
    // 1000 lines make two writes, of 512 and 488 lines; no lines make no write at all. The pieces
    // are views only, so write must be done with them before the next round clears the vector.
    for (std::size_t k = 0; k < lines.size(); k += batch) {
        pieces.clear();
        for (std::size_t j = k; j < std::min(lines.size(), k + batch); ++j) {
            pieces.push_back(lines[j]);
            pieces.push_back("\r\n");
        }
        write(std::span<const std::string_view>(pieces));
    }
}

} // namespace

void SavePageFile(const std::string& path, std::span<const std::string_view> lines) {
    // The exact final size, counting two bytes for each CR LF: the lines "ab" and "" give 4 + 2 =
    // 6.
    std::uint64_t size = 0;
    for (std::string_view line : lines)
        size += line.size() + 2;
    const std::unique_ptr<platform::TOutputFile> output = platform::TOutputFile::Create(path, size);
    WriteLines(lines, [&output](std::span<const std::string_view> pieces) { output->Write(pieces); });
    // Reached only when no write threw; otherwise output is destroyed without a commit.
    output->Commit();
}

void WritePageLines(std::span<const std::string_view> lines) {
    WriteLines(lines, [](std::span<const std::string_view> pieces) {
        if (!platform::WriteStandard(platform::TStandardStream::Output, pieces))
            throw EWriteError();
    });
}

} // namespace datesort
