// The sections of a scanned page: line numbers from the scan's marks, the foot's line searched for on the
// workers' threads, and the records with their stretches of lines and bytes.
#include "PageSections.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DATESORT_FORM_X86 1
#define DATESORT_FORM_SSE2 1
#elif defined(__wasm_simd128__) && defined(__SSE2__)
// In WebAssembly the SSE2 filter runs on the browser's vector instructions, through emscripten's SSE2 header.
#include <emmintrin.h>
#define DATESORT_FORM_SSE2 1
#endif

namespace datesort {
namespace {

constexpr std::uint64_t none = std::string_view::npos;

// Returns whether form stands whole at p, its first and last bytes already known to match.
bool InnerMatches(const char* p, std::string_view form) noexcept {
    return form.size() <= 2 || std::memcmp(p + 1, form.data() + 1, form.size() - 2) == 0;
}

// The places [from, to) one by one, from the first byte's places that memchr finds.
std::uint64_t FindFormScalar(std::string_view page, std::string_view form, std::uint64_t from, std::uint64_t to) {
    const char* const bytes = page.data();
    const char last = form.back();
    while (from < to) {
        const void* hit = std::memchr(bytes + from, form.front(), static_cast<std::size_t>(to - from));
        if (hit == nullptr)
            return none;
        const auto at = static_cast<std::uint64_t>(static_cast<const char*>(hit) - bytes);
        if (bytes[at + form.size() - 1] == last && InnerMatches(bytes + at, form))
            return at;
        from = at + 1;
    }
    return none;
}

// The vector filters: a place is compared whole only where the form's first and last bytes both stand, so a
// window of places costs two loads and compares. Each window's places all lie before "to", whose form ends
// within the page; the places left after the last whole window go to the scalar search.
#ifdef DATESORT_FORM_SSE2
std::uint64_t FindFormSse2(std::string_view page, std::string_view form, std::uint64_t from, std::uint64_t to) {
    const char* const bytes = page.data();
    const std::size_t back = form.size() - 1;
    const __m128i first = _mm_set1_epi8(form.front()), last = _mm_set1_epi8(form.back());
    for (; to - from >= 16; from += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from + back));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        for (; mask != 0; mask &= mask - 1) {
            const std::uint64_t at = from + static_cast<unsigned>(__builtin_ctz(mask));
            if (InnerMatches(bytes + at, form))
                return at;
        }
    }
    return FindFormScalar(page, form, from, to);
}
#endif

#ifdef DATESORT_FORM_X86
__attribute__((target("avx2"))) std::uint64_t FindFormAvx2(std::string_view page, std::string_view form,
                                                           std::uint64_t from, std::uint64_t to) {
    const char* const bytes = page.data();
    const std::size_t back = form.size() - 1;
    const __m256i first = _mm256_set1_epi8(form.front()), last = _mm256_set1_epi8(form.back());
    // Two windows a step: the loads of one overlap the compares of the other, and a page mostly without the
    // form's bytes is read at the memory's speed.
    for (; to - from >= 64; from += 64) {
        const char* p = bytes + from;
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + back));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 + back));
        const auto m0 = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a0, first), _mm256_cmpeq_epi8(b0, last))));
        const auto m1 = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a1, first), _mm256_cmpeq_epi8(b1, last))));
        for (std::uint64_t mask = std::uint64_t{m1} << 32 | m0; mask != 0; mask &= mask - 1) {
            const std::uint64_t at = from + static_cast<unsigned>(__builtin_ctzll(mask));
            if (InnerMatches(bytes + at, form))
                return at;
        }
    }
    return FindFormSse2(page, form, from, to);
}
#endif

} // namespace

std::uint64_t FindForm(std::string_view page, std::string_view form, std::uint64_t from, std::uint64_t to,
                       textscan::TKernel kernel) {
    if (form.empty() || form.size() > page.size())
        return none;
    to = std::min<std::uint64_t>(to, page.size() - form.size() + 1); // the last place the form fits whole
    if (from >= to)
        return none;
    if (form.size() == 1) {
        const void* hit = std::memchr(page.data() + from, form.front(), static_cast<std::size_t>(to - from));
        return hit == nullptr ? none : static_cast<std::uint64_t>(static_cast<const char*>(hit) - page.data());
    }
    switch (kernel) {
#ifdef DATESORT_FORM_X86
    case textscan::TKernel::Avx2:
        return FindFormAvx2(page, form, from, to);
#endif
#ifdef DATESORT_FORM_SSE2
    case textscan::TKernel::Sse2:
        return FindFormSse2(page, form, from, to);
#endif
    default:
        return FindFormScalar(page, form, from, to);
    }
}

namespace {

// Returns the block of marked lines whose stretch holds the byte at.
const TMarkBlock& BlockAt(const TPageIndex& index, std::uint64_t at) {
    auto after = std::upper_bound(index.Blocks.begin(), index.Blocks.end(), at,
                                  [](std::uint64_t offset, const TMarkBlock& block) { return offset < block.Begin; });
    return *std::prev(after); // the first block starts at 0
}

// Returns the number of the page's line that starts at lineStart, counted from the nearest marked line
// before it, or from its block's first line.
std::uint64_t LineNumberAt(const TPageIndex& index, std::uint64_t lineStart) {
    const TMarkBlock& block = BlockAt(index, lineStart);
    const std::size_t at = block.Marks.FirstFrom(lineStart);
    if (at < block.Marks.Size() && block.Marks[at].Start == lineStart)
        return block.Marks[at].Line;
    std::uint64_t line = block.FirstLine, from = block.Begin;
    if (at > 0) {
        line = block.Marks[at - 1].Line;
        from = block.Marks[at - 1].Start;
    }
    const char* bytes = index.Bytes.data();
    return line + static_cast<std::uint64_t>(std::count(bytes + from, bytes + lineStart, '\n'));
}

// Returns the marked line that starts at lineStart, if any.
const TMarkedLine* MarkAt(const TPageIndex& index, std::uint64_t lineStart) {
    const TMarkList& marks = BlockAt(index, lineStart).Marks;
    const std::size_t at = marks.FirstFrom(lineStart);
    return at < marks.Size() && marks[at].Start == lineStart ? &marks[at] : nullptr;
}

// Returns where the first line that holds form at a place in [from, to) starts, of the lines other than the
// first and other than date lines, or npos.
std::uint64_t FirstFootLineIn(const TPageIndex& index, std::string_view form, std::uint64_t from, std::uint64_t to) {
    const std::string_view page = index.Bytes;
    static const textscan::TKernel kernel = textscan::BestKernel();
    while (from < to) {
        const std::uint64_t at = FindForm(page, form, from, to, kernel);
        if (at == none)
            break;
        const std::uint64_t lineStart = page.rfind('\n', at) + 1; // there is one: the first line ends before
        const TMarkedLine* mark = MarkAt(index, lineStart);
        if (mark == nullptr || !mark->Dated)
            return lineStart;
        // A date line with the form starts a dated section; the search goes on after it.
        const std::uint64_t lineEnd = page.find('\n', at);
        if (lineEnd == std::string_view::npos)
            break;
        from = lineEnd + 1;
    }
    return std::string_view::npos;
}

// Returns where the first line other than the first and other than a date line that holds form starts,
// of those that start before "before", or npos. The page is searched in parts on the workers' threads.
std::uint64_t FirstFootLine(const TPageIndex& index, std::string_view form, TWorkers& workers, std::uint64_t before) {
    // A line holds no line end and no byte 26, so a form with one is held by none.
    if (form.find_first_of(std::string_view("\r\n\x1a", 3)) != std::string_view::npos)
        return none;
    // A line with a lone CR is read without it, so the form may stand there only once the CR is gone. The
    // blocks' marks are read on the workers' threads, each block's first such line kept.
    std::vector<std::uint64_t> crFirst(index.Blocks.size(), none);
    workers.Run(index.Blocks.size(), [&](std::size_t b) {
        const TMarkList& marks = index.Blocks[b].Marks;
        std::string scratch;
        for (std::size_t k = 0; k < marks.Size(); ++k) {
            const TMarkedLine& mark = marks[k];
            if (mark.Start >= before)
                break;
            if (mark.LoneCr && !mark.Dated && mark.Line > 0 &&
                LineText(index.Bytes, mark, scratch).find(form) != std::string_view::npos) {
                crFirst[b] = mark.Start;
                break;
            }
        }
    });
    const auto crFound = std::find_if(crFirst.begin(), crFirst.end(), [](std::uint64_t at) { return at != none; });
    const std::uint64_t found = crFound == crFirst.end() ? none : *crFound;
    const std::uint64_t begin = index.FirstLineEnd;
    const std::uint64_t end = std::min<std::uint64_t>({found, before, index.Bytes.size()});
    if (begin >= end)
        return found;
    const std::size_t parts = std::min<std::uint64_t>(workers.Threads(), (end - begin) / (std::uint64_t{1} << 20) + 1);
    std::vector<std::uint64_t> first(parts, none);
    workers.Run(parts, [&](std::size_t k) {
        const std::uint64_t from = begin + (end - begin) / parts * k;
        const std::uint64_t to = k + 1 == parts ? end : begin + (end - begin) / parts * (k + 1);
        first[k] = FirstFootLineIn(index, form, from, to);
    });
    for (std::uint64_t start : first)
        if (start != none)
            return std::min(start, found);
    return found;
}

} // namespace

TSections FindSections(TPageIndex& index, const TStopper& stopper, TWorkers& workers) {
    if (index.Lines == 0)
        return {};
    // A later form can only move the foot up: it is looked for above the foot found so far.
    std::uint64_t footStart = std::string_view::npos;
    for (const std::string& form : stopper.Forms())
        footStart = std::min(footStart, FirstFootLine(index, form, workers, footStart));
    bool footDone = footStart == std::string_view::npos;
    const std::uint64_t footLine = footDone ? 0 : LineNumberAt(index, footStart);

    const TMarkedLine* first = nullptr;
    for (const TMarkBlock& block : index.Blocks)
        if (block.Marks.Size() > 0) {
            first = &block.Marks[0];
            break;
        }
    const bool firstIsDateLine = first != nullptr && first->Line == 0 && first->Dated;
    const bool head = !firstIsDateLine || first->Split != 0;
    const std::size_t count = index.DateLines + (head ? 1 : 0) + (footDone ? 0 : 1);

    TSections found;
    found.Records = TSectionRecords(index.Bytes.size(), index.Lines + index.Splits, count);
    found.Keys.reserve(count);
    TSectionRecords& records = found.Records;
    auto add = [&](std::uint64_t begin, std::uint64_t firstEntry, TDateValue date) {
        found.Keys.emplace_back(found.Keys.size(), date);
        records.Begins.Add(begin);
        records.FirstEntries.Add(firstEntry);
    };
    // The head: the first line, or on a date line cut at its "<P", the part in front of the cut.
    if (head) {
        found.Head = 0;
        add(0, 0, HeaderDate);
    }
    std::uint64_t splits = 0; // cuts in front of the line at hand, each an entry more
    auto addFoot = [&] {
        found.Foot = static_cast<std::int64_t>(found.Keys.size());
        add(footStart, footLine + splits, TrailerDate);
        footDone = true;
    };
    // Each block's marks are let go of as they are read, so that they and the records are not all held at
    // once.
    for (TMarkBlock& block : index.Blocks) {
        for (std::size_t k = 0; k < block.Marks.Size(); ++k) {
            if (k % TMarkList::ChunkSize == 0)
                block.Marks.ReleaseBefore(k);
            const TMarkedLine& mark = block.Marks[k];
            if (!mark.Dated)
                continue;
            if (!footDone && footStart < mark.Start)
                addFoot();
            add(mark.Split != 0 ? mark.Split : mark.Start, mark.Line + splits + (mark.Split != 0 ? 1 : 0),
                static_cast<TDateValue>(mark.Date));
            if (mark.Split != 0)
                ++splits;
        }
        block.Marks = {};
    }
    if (!footDone)
        addFoot();
    return found;
}

} // namespace datesort
