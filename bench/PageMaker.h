// Synthetic page files for the benchmarks: realistic dated pages and the pathological ones, each the same
// bytes for the same kind, seed and size, on every machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace datesort::bench {

// What a generated page looks like.
enum class TPageKind {
    Typical,    // head, dated sections of ordinary HTML in mixed date spellings and order, foot
    Traps,      // one long line of month names that are never dates ("MAYBE June, Marching 13 ...")
    TrapLines,  // a head, Size bytes of lines of such month names, a date line every 32 lines, a foot
    SameDate,   // a head, Count date lines of one single date, a foot
    Decreasing, // a head, Count two-line sections in strictly decreasing date order, a foot
    NoDate,     // a head and Count lines that hold "<p" but no date
    Blank,      // Size bytes of empty lines
    OrganPipe,  // a head, Count one-line sections of distinct days: the even ones rising, then the odd falling
    LongLine,   // one line of Size bytes of plain words, no month name in it
};

// How a generated page's lines end.
enum class TLineEnds {
    Mixed, // LF, with CR LF on a fifth of the typical page's sections (pages as editors leave them)
    Lf,    // every line LF
    CrLf,  // every line CR LF
};

// The parameters of one page.
struct TPageRecipe {
    TPageKind Kind = TPageKind::Typical;
    std::uint64_t Seed = 1;
    std::uint64_t Size = std::uint64_t{16} << 20; // bytes, for Typical, Traps and TrapLines (the page comes out near it)
    std::uint64_t Count = 1'000'000;              // lines or sections, for SameDate, Decreasing, NoDate, OrganPipe
    TLineEnds LineEnds = TLineEnds::Mixed;
    // OrganPipe: the year of its first day. From 2051 on, no section shares a date with the head (taken as
    // 1 January 1950) or the foot (1 January 2050), and none is 30 December 1899 (day 0).
    int FirstYear = 2051;
    // OrganPipe: Size rather than Count sets the page's size: as many one-line sections as Size holds while
    // distinct days last (to 31 December 9999), then a plain body line here and there to make up the rest.
    bool OrganPipeBySize = false;
};

// Receives a page's bytes in order, a piece at a time.
using TByteSink = std::function<void(std::string_view)>;

// Receives each line the maker writes, without its line end, with the date value FindDate must find in
// it (0 for a line that must be no date line). Used to check the maker against the engine.
using TLineCheck = std::function<void(std::string_view line, double expectedDate)>;

// Writes the page of recipe to sink; check, when set, sees every line.
void MakePage(const TPageRecipe& recipe, const TByteSink& sink, const TLineCheck& check = {});

// Returns the page of recipe as one string.
std::string MakePageString(const TPageRecipe& recipe);

// Reads a page kind's name (typical, traps, trap-lines, same-date, decreasing, no-date, blank, organ-pipe, long-line);
// false for another name.
bool ParsePageKind(std::string_view name, TPageKind& kind);

// Reads a line-end name (mixed, lf, crlf); false for another name.
bool ParseLineEnds(std::string_view name, TLineEnds& ends);

// Reads a size such as 4096, 64K, 16M or 1G (binary multiples); false for anything else.
bool ParseSize(std::string_view text, std::uint64_t& size);

} // namespace datesort::bench
