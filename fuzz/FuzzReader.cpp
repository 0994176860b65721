// Fuzz target: the program's own reader. A page streamed in (whatever the block size and the size of the
// source's reads) holds exactly the input's bytes; the scan cuts it into exactly the lines of a plain
// whole-buffer splitter (its count, the lines it marks, the output's size); and the whole page written out
// is each of those lines followed by CR LF. One thread and several, every kernel this processor runs.
#include "FuzzSupport.h"

#include "PageOutput.h"
#include "PageScan.h"
#include "PassSteps.h"
#include "SortedOutput.h"
#include "Workers.h"

#include "PageSource.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

using namespace datesort;
using datesort::fuzz::Require;

// Passes a memory source on with reads cut short.
class TUnevenSource final : public test::TByteSource {
public:
    TUnevenSource(std::unique_ptr<test::TByteSource> inner, std::size_t maxRead)
        : inner_(std::move(inner)), maxRead_(maxRead) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        return inner_->Read(buffer, maxRead_ == 0 ? size : std::min(size, maxRead_));
    }

private:
    std::unique_ptr<test::TByteSource> inner_;
    std::size_t maxRead_;
};

constexpr std::array<std::size_t, 16> BlockSizes{1,  2,  3,  4,  5,   6,    7,     8,
                                                 13, 16, 31, 64, 255, 4096, 65536, DefaultBlockSize};

constexpr std::array<textscan::TKernel, 3> Kernels{textscan::TKernel::Scalar, textscan::TKernel::Sse2,
                                                   textscan::TKernel::Avx2};

// Checks the scan's cut of bytes into lines against the splitter's lines.
void CheckScan(std::string_view bytes, const std::vector<test::TReferenceLine>& lines, TWorkers& workers,
               textscan::TKernel kernel) {
    const TPageIndex index = ScanPage(bytes, workers, kernel);
    Require(index.Lines == lines.size(), "the scan counts other lines than the splitter");
    std::uint64_t size = 0;
    for (const test::TReferenceLine& line : lines)
        size += line.Bytes.size() + 2;
    std::string scratch;
    for (const TMarkList& marks : index.Blocks)
        for (std::size_t k = 0; k < marks.Size(); ++k) {
            const TMarkedLine mark = marks[k];
            Require(mark.Line < lines.size(), "a marked line past the page's lines");
            Require(LineText(index.Bytes, mark, scratch) == lines[mark.Line].Text,
                    "a marked line differs from the splitter's");
        }
    // A line with a lone CR is read without it for its date, so the scan must mark every such line.
    std::size_t loneCrLines = 0;
    for (const TMarkList& marks : index.Blocks)
        for (std::size_t k = 0; k < marks.Size(); ++k)
            loneCrLines += marks[k].LoneCr ? 1 : 0;
    std::size_t expectedLoneCr = 0;
    for (std::uint64_t at = 0, line = 0; at < index.Bytes.size(); ++line) {
        const std::size_t end = std::min(index.Bytes.find('\n', at), index.Bytes.size());
        std::string_view text = index.Bytes.substr(at, end - at);
        if (end < index.Bytes.size() && !text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        expectedLoneCr += text.find('\r') != std::string_view::npos ? 1 : 0;
        at = end + 1;
    }
    Require(loneCrLines == expectedLoneCr, "the scan marks other lines with a lone CR than the page has");
    // A date line cut at its "<P" goes out as two lines.
    Require(index.OutputSize == size + 2 * index.Splits, "the scan's output size is not the lines' with CR LF");

    // A page without lines is never written: it fails as such.
    if (lines.empty())
        return;
    const TByteRange whole[] = {{0, index.Bytes.size()}};
    const std::string written = test::WrittenOutput(index.Bytes, test::RangeSourceOf(whole), workers);
    std::string expected;
    for (const test::TReferenceLine& line : lines)
        expected += line.Bytes + "\r\n";
    Require(written == expected, "the page written out is not its lines with CR LF");
}

} // namespace

// Input: one byte that picks the block size, one byte that picks how much a read gives, then the page.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t blockByte = size > 0 ? data[0] : 0;
    const std::uint8_t sourceByte = size > 1 ? data[1] : 0;
    const std::string_view input = datesort::fuzz::AsBytes(data, size).substr(std::min<std::size_t>(size, 2));
    const std::size_t maxRead = (sourceByte / 4) % 8;

    test::TTestPage page(std::make_unique<TUnevenSource>(test::OpenMemorySource(input), maxRead),
                         BlockSizes[blockByte % BlockSizes.size()]);
    page.Load();
    Require(page.Bytes() == input, "the page read in pieces differs from its bytes");

    const std::vector<test::TReferenceLine> lines = datesort::fuzz::SplitPage(input);
    static TWorkers one(0), several(3);
    for (const textscan::TKernel kernel : Kernels) {
        if (!textscan::KernelRuns(kernel))
            continue;
        CheckScan(page.Bytes(), lines, one, kernel);
        CheckScan(page.Bytes(), lines, several, kernel);
    }
    return 0;
}
