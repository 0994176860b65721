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
    SameDate,   // a head, Count date lines of one single date, a foot
    Decreasing, // a head, Count two-line sections in strictly decreasing date order, a foot
    NoDate,     // a head and Count lines that hold "<p" but no date
};

// The parameters of one page.
struct TPageRecipe {
    TPageKind Kind = TPageKind::Typical;
    std::uint64_t Seed = 1;
    std::uint64_t Size = std::uint64_t{16} << 20; // bytes, for Typical and Traps (the page comes out near it)
    std::uint64_t Count = 1'000'000;              // lines or sections, for SameDate, Decreasing and NoDate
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

// Reads a page kind's name (typical, traps, same-date, decreasing, no-date); false for another name.
bool ParsePageKind(std::string_view name, TPageKind& kind);

// Reads a size such as 4096, 64K, 16M or 1G (binary multiples); false for anything else.
bool ParseSize(std::string_view text, std::uint64_t& size);

} // namespace datesort::bench
