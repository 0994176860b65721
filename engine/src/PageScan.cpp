// The scan of a page in blocks: window masks walked line by line, date lines looked at closely, and the
// blocks' findings put together.
#include "PageScan.h"

#include "DateLine.h"
#include "MonthNames.h"

#include "platform/Platform.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace datesort {
namespace {

// What the scan of one block found; line numbers count from the block's first line.
struct TBlockScan {
    std::uint64_t Begin = 0;
    std::uint64_t End = 0;
    std::uint64_t Lines = 0;
    std::uint64_t LfOnly = 0; // LFs without a CR in front
    std::uint64_t CrLf = 0;
    TMarkList Marks;
    TStretchHash Content; // the hash of [Begin, End), when asked for
};

// Bits below bit b.
constexpr std::uint64_t Below(unsigned b) {
    return b == 0 ? 0 : ~std::uint64_t{0} >> (64 - b);
}

// Returns the number of bits set, counted one by one: the processor may have no instruction for it, and
// the masks counted have few bits (lines are longer than a few bytes, lone CRs are rare).
constexpr std::uint64_t BitCount(std::uint64_t bits) {
    std::uint64_t count = 0;
    for (; bits != 0; bits &= bits - 1)
        ++count;
    return count;
}

// Returns the bytes of [start, end) of page as dates are read in them: without a CR that is no line end.
std::string_view LineBytes(std::string_view page, std::uint64_t start, std::uint64_t end, bool loneCr,
                           std::string& scratch) {
    const std::string_view raw = page.substr(start, end - start);
    if (!loneCr)
        return raw;
    scratch.clear();
    std::remove_copy(raw.begin(), raw.end(), std::back_inserter(scratch), '\r');
    return scratch;
}

// Looks closely at a line in which a month name or a lone CR stands: whether it is a date line, and where
// it is cut. names holds the places of the line's first names, counted from its start.
void InspectLine(std::string_view page, std::uint64_t start, std::uint64_t end, bool atLf, bool loneCr,
                 const TMonthPlaces& names, TBlockScan& block, std::string& scratch) {
    std::uint64_t contentEnd = end;
    if (atLf && contentEnd > start && page[contentEnd - 1] == '\r')
        --contentEnd; // the CR of a CR LF
    TMarkedLine mark{start, block.Lines, 0, 0, false, loneCr};
    const std::string_view text = LineBytes(page, start, contentEnd, loneCr, scratch);
    TDateValue date = 0;
    std::size_t position = 0;
    if (loneCr) {
        // Read without its lone CRs, the line's names may stand elsewhere, or be new.
        position = FindDate(text, date);
    } else {
        position = FindDateFrom(text, names, date);
    }
    if (position > 0) {
        mark.Date = static_cast<std::int32_t>(date);
        mark.Dated = true;
        std::string_view before, after;
        SplitAtParagraph(text, position, before, after);
        if (!before.empty()) {
            // The cut's place in the page: in a line read without its lone CRs, count them back in.
            std::uint64_t at = start;
            for (std::size_t kept = 0; kept < before.size(); ++at)
                if (!loneCr || page[at] != '\r')
                    ++kept;
            while (loneCr && page[at] == '\r')
                ++at;
            mark.Split = at;
        }
    }
    if (mark.Dated || loneCr)
        block.Marks.Add(mark);
}

void ScanBlock(std::string_view page, TBlockScan& block, textscan::TWindowScanner scan, TStretchHasher& hasher) {
    platform::PrepareMapped(page.substr(block.Begin, block.End - block.Begin));
    const char* base = page.data();
    const std::uint64_t end = block.End;
    std::uint64_t lineStart = block.Begin;
    bool lineLoneCr = false;
    textscan::TCrLfPairs pairs;
    std::string scratch;
    // The first name of each month in the line at hand, as the scan meets them, counted from the line's
    // start. A name is letters only, so one found in the page lies within its line; the scan's candidates
    // hold more than the names.
    TMonthPlaces lineNames;
    auto takeName = [&](std::uint64_t at) {
        if (!lineNames.Full())
            lineNames.Take(MonthAt(page, at, lineNames.Taken), at - lineStart);
    };
    for (std::uint64_t i = block.Begin; i < end;) {
        hasher.Reach(i);
        const auto n = static_cast<unsigned>(std::min<std::uint64_t>(64, end - i));
        textscan::TWindowMasks m;
        textscan::ScanWindow(scan, base + i, n, static_cast<std::size_t>(page.size() - i), m);
        const std::uint64_t lf = m.Lf;
        const std::uint64_t cr = m.Cr;
        const std::uint64_t crlf = pairs.Next(lf, cr);
        const bool lfAfterWindow = n == 64 && i + 64 < end && base[i + 64] == '\n';
        const std::uint64_t lone = textscan::TCrLfPairs::LoneCrs(lf, cr, lfAfterWindow);
        const std::uint64_t names = m.Names;
        std::uint64_t special = names | lone;
        if (special == 0 && lineNames.Found == 0 && !lineLoneCr) {
            // Most windows: nothing to look at closely, so their lines are only counted.
            if (lf != 0) {
                const std::uint64_t lines = BitCount(lf), crlfs = BitCount(crlf);
                block.Lines += lines;
                block.CrLf += crlfs;
                block.LfOnly += lines - crlfs;
                lineStart = i + static_cast<std::uint64_t>(64 - __builtin_clzll(lf));
            }
            i += n;
            continue;
        }
        for (std::uint64_t ends = lf; ends != 0; ends &= ends - 1) {
            const auto b = static_cast<unsigned>(__builtin_ctzll(ends));
            if (const std::uint64_t mine = special & Below(b); mine != 0) {
                for (std::uint64_t bits = mine & names; bits != 0; bits &= bits - 1)
                    takeName(i + static_cast<std::uint64_t>(__builtin_ctzll(bits)));
                lineLoneCr |= (mine & lone) != 0;
            }
            if (lineNames.Found > 0 || lineLoneCr)
                InspectLine(page, lineStart, i + b, true, lineLoneCr, lineNames, block, scratch);
            ++block.Lines;
            if ((crlf >> b) & 1)
                ++block.CrLf;
            else
                ++block.LfOnly;
            lineStart = i + b + 1;
            lineNames.Clear();
            lineLoneCr = false;
            special = b == 63 ? 0 : special & ~Below(b + 1);
        }
        for (std::uint64_t bits = special & names; bits != 0; bits &= bits - 1)
            takeName(i + static_cast<std::uint64_t>(__builtin_ctzll(bits)));
        lineLoneCr |= (special & lone) != 0;
        i += n;
    }
    if (lineStart < end) {
        // The page's last line, without a line end.
        if (lineNames.Found > 0 || lineLoneCr)
            InspectLine(page, lineStart, end, false, lineLoneCr, lineNames, block, scratch);
        ++block.Lines;
    }
}

} // namespace

void TMarkList::Release(std::unique_ptr<TPacked[]>& chunk, std::size_t used) noexcept {
    // The allocator would keep the room for its next requests, so that the records made from the marks
    // would be held beside it. Only the part the marks touched is given back, and only where it is worth
    // a call: each one makes the kernel flush the other threads' address translations (TLB shootdown), which
    // a batch of small pages on many threads pays for every page.
    if (const std::size_t bytes = used * sizeof(TPacked); bytes >= 64 * 1024)
        platform::ReturnMemory(chunk.get(), bytes);
    chunk.reset();
}

std::string_view LineText(std::string_view page, const TMarkedLine& line, std::string& scratch) {
    // The line ends at its LF, less the CR of a CR LF, or at the page's end.
    const void* lf = std::memchr(page.data() + line.Start, '\n', page.size() - line.Start);
    std::uint64_t end = page.size();
    if (lf != nullptr) {
        end = static_cast<std::uint64_t>(static_cast<const char*>(lf) - page.data());
        if (end > line.Start && page[end - 1] == '\r')
            --end;
    }
    return LineBytes(page, line.Start, end, line.LoneCr, scratch);
}

TPageIndex ScanPage(std::string_view file, TWorkers& workers, textscan::TKernel kernel, bool hashContent) {
    // A run of bytes 26 that reaches the end of the file is the DOS end mark; a byte 26 anywhere else is an
    // ordinary byte of its line.
    const std::string_view page = file.substr(0, file.find_last_not_of('\x1a') + 1);
    // Blocks start at line starts, so no line crosses a border; a few per thread even out their costs.
    // A block's lines start before its nominal end (the first line end from there ends it), so that the
    // offsets of a mark fit its block.
    const std::size_t wanted = std::max<std::uint64_t>(workers.Threads() == 1 ? 1 : std::size_t{4} * workers.Threads(),
                                                       page.size() / TMarkList::LongestStretch + 1);
    std::vector<TBlockScan> blocks;
    std::uint64_t begin = 0;
    for (std::size_t k = 1; k <= wanted && begin < page.size(); ++k) {
        std::uint64_t end = page.size();
        if (k < wanted) {
            const std::uint64_t nominal = std::max<std::uint64_t>(begin, page.size() / wanted * k);
            const void* lf = std::memchr(page.data() + nominal, '\n', page.size() - nominal);
            end = lf == nullptr ? page.size()
                                : static_cast<std::uint64_t>(static_cast<const char*>(lf) - page.data()) + 1;
        }
        TBlockScan& block = blocks.emplace_back();
        block.Begin = begin;
        block.End = end;
        block.Marks = TMarkList(begin);
        begin = end;
    }
    const textscan::TWindowScanner scan = textscan::WindowScanner(kernel);
    workers.Run(blocks.size(), [&](std::size_t k) {
        // The hash goes through the block with the scan, a chunk ahead of it; it takes the bytes the scan
        // leaves after a byte 26 too, since an output over the page replaces them.
        TStretchHasher hasher(page, blocks[k].Begin, blocks[k].End, hashContent);
        ScanBlock(page, blocks[k], scan, hasher);
        blocks[k].Content = hasher.Finish();
    });

    TPageIndex index;
    if (hashContent) {
        for (const TBlockScan& block : blocks)
            index.Content.push_back(block.Content);
        // The end mark is no part of the scan, but an output over the page replaces it too.
        if (file.size() > page.size())
            index.Content.push_back(HashLike(file, {{page.size(), file.size(), 0}}, workers).front());
    }
    std::uint64_t lfOnly = 0, crlf = 0;
    const std::uint64_t pageEnd = page.size();
    for (TBlockScan& block : blocks) {
        // The marks' line numbers count from their block's first line.
        TMarkList& marks = index.Blocks.emplace_back(std::move(block.Marks));
        marks.NumberFrom(index.Lines);
        index.Lines += block.Lines;
        index.Splits += marks.Splits();
        index.DateLines += marks.DateLines();
        lfOnly += block.LfOnly;
        crlf += block.CrLf;
    }
    blocks = std::vector<TBlockScan>();
    index.Bytes = page;
    // Each line keeps its bytes, lone CRs included, and gets CR LF for its line end; a cut adds a line.
    index.OutputSize = pageEnd - lfOnly - 2 * crlf + 2 * (index.Lines + index.Splits);
    const void* firstLf = std::memchr(index.Bytes.data(), '\n', index.Bytes.size());
    index.FirstLineEnd =
        firstLf == nullptr ? pageEnd : static_cast<std::uint64_t>(static_cast<const char*>(firstLf) - page.data()) + 1;
    return index;
}

} // namespace datesort
