// Fuzz target: the page reader yields exactly the lines of a whole-buffer splitter, whatever the block
// size, the size the source announces and the size of the source's reads.
#include "FuzzSupport.h"

#include "datesort/PageFile.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

using namespace datesort;
using datesort::fuzz::Require;

// Passes a memory source on with reads cut short.
class TUnevenSource final : public TByteSource {
public:
    TUnevenSource(std::unique_ptr<TByteSource> inner, std::size_t maxRead)
        : inner_(std::move(inner)), maxRead_(maxRead) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        return inner_->Read(buffer, maxRead_ == 0 ? size : std::min(size, maxRead_));
    }

private:
    std::unique_ptr<TByteSource> inner_;
    std::size_t maxRead_;
};

constexpr std::array<std::size_t, 16> BlockSizes{1,  2,  3,  4,  5,   6,    7,     8,
                                                 13, 16, 31, 64, 255, 4096, 65536, DefaultBlockSize};

// Reads one page to its end with reader and checks how the reader behaves at the end; returns the lines.
std::vector<std::string_view> ReadPage(TPageReader& reader, std::unique_ptr<TByteSource> source, bool askTwice,
                                       std::size_t expectedCount) {
    reader.OpenSource(std::move(source));
    std::vector<std::string_view> lines;
    while (!reader.PageEnded()) {
        // Asking twice must not move the read position.
        Require(!askTwice || !reader.PageEnded(), "PageEnded changed its answer without a read");
        Require(lines.size() < expectedCount, "the reader yields more lines than the page has");
        lines.push_back(reader.NextLine());
    }
    Require(reader.PageEnded(), "PageEnded does not stay true at the end");
    Require(reader.NextLine().empty(), "NextLine after the end yields a non-empty line");
    reader.ClosePage();
    Require(!reader.IsOpen(), "the reader stays open after ClosePage");
    return lines;
}

} // namespace

// Input: one byte that picks the block size (and whether the page is read as two pages, one after the other,
// by one reader), one byte that picks how much a read gives, then the page.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t blockByte = size > 0 ? data[0] : 0;
    const std::uint8_t sourceByte = size > 1 ? data[1] : 0;
    const std::string_view input = datesort::fuzz::AsBytes(data, size).substr(std::min<std::size_t>(size, 2));
    const bool askTwice = (blockByte & 0x10) != 0;
    const bool twoPages = (blockByte & 0x20) != 0;
    const std::string_view pages[2] = {input.substr(0, twoPages ? input.size() / 2 : input.size()),
                                       input.substr(twoPages ? input.size() / 2 : input.size())};

    const std::size_t maxRead = (sourceByte / 4) % 8;
    TPageReader reader(BlockSizes[blockByte % BlockSizes.size()]);
    std::vector<std::string> expected[2];
    std::vector<std::string_view> lines[2];
    for (int k = 0; k < (twoPages ? 2 : 1); ++k) {
        expected[k] = datesort::fuzz::SplitPage(pages[k]);
        lines[k] = ReadPage(reader, std::make_unique<TUnevenSource>(OpenMemorySource(pages[k]), maxRead), askTwice,
                            expected[k].size());
    }

    // The lines handed out earlier, of the first page too, must still hold their bytes now.
    for (int k = 0; k < 2; ++k) {
        Require(lines[k].size() == expected[k].size(), "the reader yields fewer lines than the page has");
        for (std::size_t n = 0; n < lines[k].size(); ++n)
            Require(lines[k][n] == expected[k][n], "a line differs from the splitter's");
    }
    return 0;
}
