// The window kernels and the search for a form in a page.
#include "TextScan.h"

#include "MonthNames.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DATESORT_X86 1
#define DATESORT_SSE2 1
#elif defined(__wasm_simd128__) && defined(__SSE2__)
// In WebAssembly the SSE2 kernel runs on the browser's vector instructions, through emscripten's SSE2 header.
#include <emmintrin.h>
#include <wasm_simd128.h>
#define DATESORT_SSE2 1
#endif

// The byte-by-byte loops of the scalar kernel are left out of a fuzzing build's coverage tracing: their
// branches tell nothing of the input's shape, and traced they cost the fuzzer most of its time.
#if defined(__clang__)
#define DATESORT_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define DATESORT_UNTRACED
#endif

namespace datesort::textscan {
namespace {

// The months' tables and their case fold, from MonthNames.h.
using months::Fold;
using months::NibbleTables;
using months::TrigramAt;

static_assert(months::PrefixLength == 3 && WindowReach == 64 + months::PrefixLength - 1,
              "the names kernels load a window at three offsets, one a letter");

DATESORT_UNTRACED std::uint64_t Names64Scalar(const char* p) noexcept {
    std::uint64_t names = 0;
    for (unsigned k = 0; k < 64; ++k)
        names |= TrigramAt(reinterpret_cast<const unsigned char*>(p) + k) ? std::uint64_t{1} << k : 0;
    return names;
}

DATESORT_UNTRACED void ScanWindowScalar(const char* p, TWindowMasks& masks) noexcept {
    std::uint64_t lf = 0, cr = 0;
    for (unsigned k = 0; k < 64; ++k) {
        const std::uint64_t bit = std::uint64_t{1} << k;
        lf |= p[k] == '\n' ? bit : 0;
        cr |= p[k] == '\r' ? bit : 0;
    }
    masks = {lf, cr, Names64Scalar(p)};
}

#ifdef DATESORT_SSE2

#ifdef __wasm_simd128__
// In WebAssembly the names mask takes the byte shuffle instead, with the AVX2 kernel's tables (below).
std::uint32_t Names16(const char* p) noexcept;
#else
// Sixteen positions of the names mask; p must have 18 readable bytes. Compares each month's three letters.
std::uint32_t Names16(const char* p) noexcept {
    const __m128i fold = _mm_set1_epi8(0x20);
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), fold);
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), fold);
    const __m128i c = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), fold);
    __m128i any = _mm_setzero_si128();
    for (std::string_view name : MonthNames) {
        auto is = [](__m128i v, char letter) {
            return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Fold(static_cast<unsigned char>(letter)))));
        };
        any = _mm_or_si128(any, _mm_and_si128(_mm_and_si128(is(a, name[0]), is(b, name[1])), is(c, name[2])));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(any));
}
#endif

std::uint32_t Equal16(__m128i v, char byte) noexcept {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(byte))));
}

std::uint64_t Names64Sse2(const char* p) noexcept {
    std::uint64_t names = 0;
    for (unsigned k = 0; k < 4; ++k)
        names |= std::uint64_t{Names16(p + 16 * k)} << (16 * k);
    return names;
}

void ScanWindowSse2(const char* p, TWindowMasks& masks) noexcept {
    masks = {};
    for (unsigned k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        masks.Lf |= std::uint64_t{Equal16(v, '\n')} << (16 * k);
        masks.Cr |= std::uint64_t{Equal16(v, '\r')} << (16 * k);
    }
    masks.Names = Names64Sse2(p);
}

#ifdef __wasm_simd128__
// Sixteen positions of the names mask in WebAssembly (p must have 18 readable bytes): the nibble tables looked
// up with the byte shuffle (i8x16.swizzle), as the AVX2 kernel does, where the SSE2 one compares each month's
// letters. Its indices are nibbles, below 16, so the shuffle never gives the zero of an index out of range.
std::uint32_t Names16(const char* p) noexcept {
    const v128_t fold = wasm_i8x16_splat(0x20);
    const v128_t nibble = wasm_i8x16_splat(0x0F);
    v128_t all = wasm_i8x16_splat(-1);
    for (int k = 0; k < 3; ++k) {
        const v128_t v = wasm_v128_or(wasm_v128_load(p + k), fold);
        const v128_t low = wasm_v128_load(NibbleTables.Low[k]);
        const v128_t high = wasm_v128_load(NibbleTables.High[k]);
        all = wasm_v128_and(all, wasm_v128_and(wasm_i8x16_swizzle(low, wasm_v128_and(v, nibble)),
                                               wasm_i8x16_swizzle(high, wasm_u8x16_shr(v, 4))));
    }
    return static_cast<std::uint32_t>(wasm_i8x16_bitmask(wasm_i8x16_ne(all, wasm_i8x16_splat(0))));
}
#endif

#ifdef DATESORT_X86

__attribute__((target("avx2"))) std::uint32_t Names32(const char* p) noexcept {
    const __m256i fold = _mm256_set1_epi8(0x20);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i all = _mm256_set1_epi8(-1);
    for (int k = 0; k < 3; ++k) {
        const __m256i v = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k)), fold);
        const __m256i low =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(NibbleTables.Low[k])));
        const __m256i high =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(NibbleTables.High[k])));
        const __m256i groups =
            _mm256_and_si256(_mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble)),
                             _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
        all = _mm256_and_si256(all, groups);
    }
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(all, _mm256_setzero_si256())));
}

__attribute__((target("avx2"))) std::uint32_t Equal32(__m256i v, char byte) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(byte))));
}

__attribute__((target("avx2"))) std::uint64_t Names64Avx2(const char* p) noexcept {
    return Names32(p) | (std::uint64_t{Names32(p + 32)} << 32);
}

__attribute__((target("avx2"))) void ScanWindowAvx2(const char* p, TWindowMasks& masks) noexcept {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    masks.Lf = Equal32(v0, '\n') | (std::uint64_t{Equal32(v1, '\n')} << 32);
    masks.Cr = Equal32(v0, '\r') | (std::uint64_t{Equal32(v1, '\r')} << 32);
    masks.Names = Names64Avx2(p);
}

__attribute__((target("avx2"))) void LineEndsAvx2(const char* p, TWindowMasks& masks) noexcept {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    masks.Lf = Equal32(v0, '\n') | (std::uint64_t{Equal32(v1, '\n')} << 32);
    masks.Cr = Equal32(v0, '\r') | (std::uint64_t{Equal32(v1, '\r')} << 32);
    masks.Names = 0;
}

#endif // DATESORT_X86

void LineEndsSse2(const char* p, TWindowMasks& masks) noexcept {
    masks = {};
    for (unsigned k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        masks.Lf |= std::uint64_t{Equal16(v, '\n')} << (16 * k);
        masks.Cr |= std::uint64_t{Equal16(v, '\r')} << (16 * k);
    }
}

#endif

DATESORT_UNTRACED void LineEndsScalar(const char* p, TWindowMasks& masks) noexcept {
    masks = {};
    for (unsigned k = 0; k < 64; ++k) {
        masks.Lf |= p[k] == '\n' ? std::uint64_t{1} << k : 0;
        masks.Cr |= p[k] == '\r' ? std::uint64_t{1} << k : 0;
    }
}

// A kernel's scanners: the whole window, its line ends alone, its names mask alone (of the 64 bytes at p,
// WindowReach readable).
struct TKernelScanners {
    TWindowScanner Window;
    TWindowScanner LineEnds;
    std::uint64_t (*Names)(const char* p) noexcept;
};

const TKernelScanners& ScannersOf([[maybe_unused]] TKernel kernel) noexcept {
    static constexpr TKernelScanners scalar{ScanWindowScalar, LineEndsScalar, Names64Scalar};
#ifdef DATESORT_X86
    static constexpr TKernelScanners avx2{ScanWindowAvx2, LineEndsAvx2, Names64Avx2};
    if (kernel == TKernel::Avx2)
        return avx2;
#endif
#ifdef DATESORT_SSE2
    static constexpr TKernelScanners sse2{ScanWindowSse2, LineEndsSse2, Names64Sse2};
    if (kernel == TKernel::Sse2)
        return sse2;
#endif
    return scalar;
}

} // namespace

bool KernelRuns(TKernel kernel) noexcept {
    switch (kernel) {
    case TKernel::Scalar:
        return true;
#ifdef DATESORT_X86
    case TKernel::Sse2:
        return __builtin_cpu_supports("sse2");
    case TKernel::Avx2:
        return __builtin_cpu_supports("avx2");
#elif defined(DATESORT_SSE2)
    case TKernel::Sse2:
        return true; // a module built for WebAssembly's vector instructions runs only where they are
    case TKernel::Avx2:
        return false;
#else
    default:
        return false;
#endif
    }
    return false;
}

TKernel BestKernel() noexcept {
    static const TKernel best = KernelRuns(TKernel::Avx2)   ? TKernel::Avx2
                                : KernelRuns(TKernel::Sse2) ? TKernel::Sse2
                                                            : TKernel::Scalar;
    return best;
}

TWindowScanner WindowScanner(TKernel kernel) noexcept {
    return ScannersOf(kernel).Window;
}

TWindowScanner LineEndScanner(TKernel kernel) noexcept {
    return ScannersOf(kernel).LineEnds;
}

TNamesScanner NamesScanner(TKernel kernel) noexcept {
    return ScannersOf(kernel).Names;
}

// --- The search for a form in a page -----------------------------------------------------------------

namespace {

// What the search returns where the form stands nowhere.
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

// The vector filters: a place is compared whole only where the form's first two bytes and its last one
// stand, so a window of places costs three loads and compares (the first and the last alone, a tag's "<" and
// ">", stand in many places of a page of short lines). Each window's places all lie before "to", whose form
// ends within the page; the places left after the last whole window go to the scalar search.
#ifdef DATESORT_SSE2
std::uint64_t FindFormSse2(std::string_view page, std::string_view form, std::uint64_t from, std::uint64_t to) {
    const char* const bytes = page.data();
    const std::size_t back = form.size() - 1;
    const __m128i first = _mm_set1_epi8(form[0]), second = _mm_set1_epi8(form[1]), last = _mm_set1_epi8(form.back());
    for (; to - from >= 16; from += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from + 1));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from + back));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(a2, second)), _mm_cmpeq_epi8(b, last))));
        for (; mask != 0; mask &= mask - 1) {
            const std::uint64_t at = from + static_cast<unsigned>(__builtin_ctz(mask));
            if (InnerMatches(bytes + at, form))
                return at;
        }
    }
    return FindFormScalar(page, form, from, to);
}
#endif

#ifdef DATESORT_X86
// A form's first two bytes and its last, each in every byte of a vector, and the last one's place in it.
struct TFormBytes32 {
    __m256i First, Second, Last;
    std::size_t Back;
};

// The places of the 32 at p where the form's first two bytes and its last stand.
__attribute__((target("avx2"))) std::uint32_t FormCandidates32(const char* p, const TFormBytes32& form) noexcept {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + form.Back));
    const __m256i firstTwo = _mm256_and_si256(_mm256_cmpeq_epi8(a, form.First), _mm256_cmpeq_epi8(a2, form.Second));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(firstTwo, _mm256_cmpeq_epi8(b, form.Last))));
}

__attribute__((target("avx2"))) std::uint64_t FindFormAvx2(std::string_view page, std::string_view form,
                                                           std::uint64_t from, std::uint64_t to) {
    const char* const bytes = page.data();
    const std::size_t back = form.size() - 1;
    const TFormBytes32 filter{_mm256_set1_epi8(form[0]), _mm256_set1_epi8(form[1]), _mm256_set1_epi8(form.back()),
                              back};
    // Two windows a step: the loads of one overlap the compares of the other, and a page mostly without the
    // form's bytes is read at the memory's speed.
    for (; to - from >= 64; from += 64) {
        const char* p = bytes + from;
        const std::uint32_t m0 = FormCandidates32(p, filter), m1 = FormCandidates32(p + 32, filter);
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
                       TKernel kernel) {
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
#ifdef DATESORT_X86
    case TKernel::Avx2:
        return FindFormAvx2(page, form, from, to);
#endif
#ifdef DATESORT_SSE2
    case TKernel::Sse2:
        return FindFormSse2(page, form, from, to);
#endif
    default:
        return FindFormScalar(page, form, from, to);
    }
}

} // namespace datesort::textscan
