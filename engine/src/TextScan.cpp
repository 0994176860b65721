#include "TextScan.h"

#include "datesort/DateLine.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DATESORT_X86 1
#endif

namespace datesort::textscan {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The month whose name starts with these three letters (any case), else 0. Setting bit 5 lowers a
// letter and turns no other byte into one, so it is an exact case fold for comparing with letters.
int MonthOfTrigram(unsigned char a, unsigned char b, unsigned char c) noexcept {
    a |= 0x20;
    b |= 0x20;
    c |= 0x20;
    switch (a) {
    case 'j':
        if (b == 'a')
            return c == 'n' ? 1 : 0;
        if (b == 'u')
            return c == 'n' ? 6 : c == 'l' ? 7 : 0;
        return 0;
    case 'f':
        return b == 'e' && c == 'b' ? 2 : 0;
    case 'm':
        return b == 'a' ? (c == 'r' ? 3 : c == 'y' ? 5 : 0) : 0;
    case 'a':
        if (b == 'p')
            return c == 'r' ? 4 : 0;
        return b == 'u' && c == 'g' ? 8 : 0;
    case 's':
        return b == 'e' && c == 'p' ? 9 : 0;
    case 'o':
        return b == 'c' && c == 't' ? 10 : 0;
    case 'n':
        return b == 'o' && c == 'v' ? 11 : 0;
    case 'd':
        return b == 'e' && c == 'c' ? 12 : 0;
    default:
        return 0;
    }
}

// The month whose whole name starts at position i, else 0.
int MonthAt(std::string_view line, std::size_t i) noexcept {
    if (line.size() - i < 3)
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(line.data()) + i;
    const int month = MonthOfTrigram(s[0], s[1], s[2]);
    if (month == 0)
        return 0;
    const std::string_view name = MonthNames[month - 1];
    if (line.size() - i < name.size())
        return 0;
    for (std::size_t k = 3; k < name.size(); ++k)
        if ((s[k] | 0x20) != (static_cast<unsigned char>(name[k]) | 0x20))
            return 0;
    return month;
}

// Whether a month name may start at p, judged on the bytes before end: a whole name, or the beginning of
// one that the bytes stop short of.
bool MayBeMonthAt(const char* p, const char* end) noexcept {
    const auto available = static_cast<std::size_t>(end - p);
    if (available >= 3) {
        const auto* s = reinterpret_cast<const unsigned char*>(p);
        const int month = MonthOfTrigram(s[0], s[1], s[2]);
        if (month == 0)
            return false;
        const std::string_view name = MonthNames[month - 1];
        for (std::size_t k = 3; k < std::min(available, name.size()); ++k)
            if ((s[k] | 0x20) != (static_cast<unsigned char>(name[k]) | 0x20))
                return false;
        return true;
    }
    for (std::string_view name : MonthNames) {
        std::size_t k = 0;
        while (k < available &&
               (static_cast<unsigned char>(p[k]) | 0x20) == (static_cast<unsigned char>(name[k]) | 0x20))
            ++k;
        if (k == available)
            return true;
    }
    return false;
}

// Candidate masks: bit k is set where the three letters at k may begin a month name. A candidate is
// confirmed by MonthAt, so a kernel may report more than the names (never fewer).
#ifdef DATESORT_X86

// Sixteen positions; p must have 18 readable bytes.
unsigned Candidates16(const char* p) noexcept {
    const __m128i fold = _mm_set1_epi8(0x20);
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), fold);
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), fold);
    const __m128i c = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), fold);
    auto is = [](__m128i v, char ch) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(ch)); };
    auto both = [](__m128i x, __m128i y) { return _mm_and_si128(x, y); };
    auto either = [](__m128i x, __m128i y) { return _mm_or_si128(x, y); };
    const __m128i bA = is(b, 'a'), bE = is(b, 'e'), bU = is(b, 'u');
    __m128i r = both(is(a, 'j'), either(both(bA, is(c, 'n')), both(bU, either(is(c, 'n'), is(c, 'l')))));
    r = either(r, both(both(is(a, 'f'), bE), is(c, 'b')));
    r = either(r, both(both(is(a, 'm'), bA), either(is(c, 'r'), is(c, 'y'))));
    r = either(r, both(is(a, 'a'), either(both(is(b, 'p'), is(c, 'r')), both(bU, is(c, 'g')))));
    r = either(r, both(both(is(a, 's'), bE), is(c, 'p')));
    r = either(r, both(both(is(a, 'o'), is(b, 'c')), is(c, 't')));
    r = either(r, both(both(is(a, 'n'), is(b, 'o')), is(c, 'v')));
    r = either(r, both(both(is(a, 'd'), bE), is(c, 'c')));
    return static_cast<unsigned>(_mm_movemask_epi8(r));
}

// Nibble tables for the 32-position kernel: eight groups of names ({jan}, {feb}, {mar, may}, {apr, aug},
// {jun, jul}, {sep, dec}, {oct}, {nov}); for letter k of the names in group g, bit g is set at the entry
// of the letter's low nibble in Low[k] and of its high nibble in High[k].
struct TNibbleTables {
    alignas(16) unsigned char Low[3][16];
    alignas(16) unsigned char High[3][16];
};

constexpr TNibbleTables MakeNibbleTables() {
    TNibbleTables t{};
    const char* groups[8][2] = {{"jan", nullptr}, {"feb", nullptr}, {"mar", "may"},   {"apr", "aug"},
                                {"jun", "jul"},   {"sep", "dec"},   {"oct", nullptr}, {"nov", nullptr}};
    for (int g = 0; g < 8; ++g)
        for (const char* name : groups[g])
            for (int k = 0; name != nullptr && k < 3; ++k) {
                const auto letter = static_cast<unsigned char>(name[k]);
                t.Low[k][letter & 15] = static_cast<unsigned char>(t.Low[k][letter & 15] | (1u << g));
                t.High[k][letter >> 4] = static_cast<unsigned char>(t.High[k][letter >> 4] | (1u << g));
            }
    return t;
}

constexpr TNibbleTables NibbleTables = MakeNibbleTables();

// Thirty-two positions; p must have 34 readable bytes.
__attribute__((target("avx2"))) unsigned Candidates32(const char* p) noexcept {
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
    return ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(all, _mm256_setzero_si256())));
}

// Calls take(position) for each candidate place of the 32-byte blocks from i on, while it returns true;
// leaves i at the first position not looked at. Returns false when take stopped the walk.
template <class TTake>
__attribute__((target("avx2"))) bool EachCandidate32(std::string_view line, std::size_t& i, TTake& take) {
    for (; i + 34 <= line.size(); i += 32)
        for (unsigned mask = Candidates32(line.data() + i); mask != 0; mask &= mask - 1)
            if (!take(i + static_cast<std::size_t>(__builtin_ctz(mask))))
                return false;
    return true;
}

#endif

// Calls take(position) for each place from "from" on where a month name may start, in order, while it
// returns true. Every place whose bytes could begin a name is offered, the last two of the line (too short
// for one) too, so take decides with MonthAt or MayBeMonthAt. Returns false when take stopped the walk.
template <class TTake> bool EachCandidate(std::string_view line, std::size_t from, TTake&& take) {
    std::size_t i = from;
#ifdef DATESORT_X86
    if (__builtin_cpu_supports("avx2") && !EachCandidate32(line, i, take))
        return false;
    for (; i + 18 <= line.size(); i += 16)
        for (unsigned mask = Candidates16(line.data() + i); mask != 0; mask &= mask - 1)
            if (!take(i + static_cast<std::size_t>(__builtin_ctz(mask))))
                return false;
#endif
    for (; i < line.size(); ++i)
        if (!take(i))
            return false;
    return true;
}

} // namespace

std::size_t NextMonthName(std::string_view line, std::size_t from, int& month) noexcept {
    std::size_t found = npos;
    month = 0;
    EachCandidate(line, from, [&](std::size_t at) {
        if ((month = MonthAt(line, at)) == 0)
            return true;
        found = at;
        return false;
    });
    return found;
}

bool FirstMonthNames(std::string_view line, std::array<std::size_t, 12>& first) noexcept {
    first.fill(npos);
    int found = 0;
    // Walks the names in line order; each month keeps its first, and the walk ends once all twelve have one.
    if (!EachCandidate(line, 0, [&](std::size_t at) {
            const int month = MonthAt(line, at);
            if (month != 0 && first[month - 1] == npos) {
                first[month - 1] = at;
                ++found;
            }
            return found < 12;
        }))
        return true;
    return found > 0;
}

void MonthNameStarts(const char* begin, const char* end, std::vector<const char*>& starts) {
    EachCandidate(std::string_view(begin, static_cast<std::size_t>(end - begin)), 0, [&](std::size_t at) {
        if (MayBeMonthAt(begin + at, end))
            starts.push_back(begin + at);
        return true;
    });
}

#ifdef DATESORT_X86
namespace {

__attribute__((target("avx2"))) const char* FindLineByte32(const char* p, const char* end) noexcept {
    const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'), eof = _mm256_set1_epi8(26);
    for (; end - p >= 32; p += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hit = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr)),
                                            _mm256_cmpeq_epi8(v, eof));
        if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hit)); mask != 0)
            return p + __builtin_ctz(mask);
    }
    return p;
}

} // namespace
#endif

const char* FindLineByte(const char* begin, const char* end) noexcept {
    const char* p = begin;
#ifdef DATESORT_X86
    if (__builtin_cpu_supports("avx2")) {
        p = FindLineByte32(p, end);
        if (end - p >= 32)
            return p;
    }
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), eof = _mm_set1_epi8(26);
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, eof));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0)
            return p + __builtin_ctz(mask);
    }
#endif
    for (; p != end; ++p)
        if (*p == '\n' || *p == '\r' || *p == 26)
            return p;
    return end;
}

} // namespace datesort::textscan
