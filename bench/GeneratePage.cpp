// datesort-genpage: writes a synthetic page for the benchmarks, the same bytes for the same arguments.
//
//   datesort-genpage [--kind KIND] [--seed N] [--size SIZE] [--count N] [--first-year Y] [--line-ends ENDS] [--check]
//                    FILE
//
// KIND is typical (default), traps, trap-lines, same-date, decreasing, no-date, blank, organ-pipe or long-line; SIZE
// (typical, traps, trap-lines, blank, long-line, organ-pipe) takes K, M or G; N (same-date, decreasing, no-date, organ-pipe)
// counts lines or sections; an organ-pipe page takes one of the two. --first-year Y starts an organ-pipe page
// on 1 January Y (default 2051). ENDS is mixed
// (default: CR LF on a fifth of the typical page's sections), lf or crlf. --check runs FindDate on every line and fails
// when a line is not the date line (or the plain line) it was made to be. FILE "-" is standard output.

#include "PageMaker.h"

#include "DateLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace datesort::bench;

int Usage() {
    std::fputs("usage: datesort-genpage [--kind typical|traps|trap-lines|same-date|decreasing|no-date|blank|organ-pipe|long-line]"
               " [--seed N] [--size SIZE] [--count N] [--first-year Y] [--line-ends mixed|lf|crlf] [--check] FILE\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    TPageRecipe recipe;
    bool sizeGiven = false;
    bool countGiven = false;
    bool check = false;
    std::string path;
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        const bool hasValue = k + 1 < argc;
        if (arg == "--kind" && hasValue) {
            if (!ParsePageKind(argv[++k], recipe.Kind))
                return Usage();
        } else if (arg == "--seed" && hasValue) {
            if (!ParseSize(argv[++k], recipe.Seed))
                return Usage();
        } else if (arg == "--size" && hasValue) {
            if (!ParseSize(argv[++k], recipe.Size))
                return Usage();
            sizeGiven = true;
        } else if (arg == "--count" && hasValue) {
            if (!ParseSize(argv[++k], recipe.Count))
                return Usage();
            countGiven = true;
        } else if (arg == "--first-year" && hasValue) {
            std::uint64_t year = 0;
            if (!ParseSize(argv[++k], year) || year > 9999)
                return Usage();
            recipe.FirstYear = static_cast<int>(year);
        } else if (arg == "--line-ends" && hasValue) {
            if (!ParseLineEnds(argv[++k], recipe.LineEnds))
                return Usage();
        } else if (arg == "--check") {
            check = true;
        } else if (path.empty() && (arg == "-" || !arg.starts_with("-"))) {
            path = arg;
        } else {
            return Usage();
        }
    }
    if (path.empty())
        return Usage();
    if (recipe.Kind == TPageKind::Traps && !sizeGiven)
        recipe.Size = std::uint64_t{64} << 20;
    if (recipe.Kind == TPageKind::OrganPipe && sizeGiven) {
        if (countGiven)
            return Usage();
        recipe.OrganPipeBySize = true;
    }

    std::FILE* out = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::perror(path.c_str());
        return 1;
    }
    std::uint64_t lineNumber = 0;
    bool wrong = false;
    TLineCheck checker;
    if (check) {
        checker = [&lineNumber, &wrong](std::string_view line, double expected) {
            ++lineNumber;
            double found = 0;
            datesort::FindDate(line, found);
            if (found != expected && !wrong) {
                wrong = true;
                std::fprintf(stderr, "datesort-genpage: line %llu should have date %.0f, has %.0f: %.*s\n",
                             static_cast<unsigned long long>(lineNumber), expected, found,
                             static_cast<int>(std::min<std::size_t>(line.size(), 200)), line.data());
            }
        };
    }
    try {
        MakePage(
            recipe,
            [out](std::string_view bytes) {
                if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
                    throw std::runtime_error("write failed");
            },
            checker);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "datesort-genpage: %s: %s\n", path.c_str(), e.what());
        return 1;
    }
    if (std::fflush(out) != 0 || (out != stdout && std::fclose(out) != 0)) {
        std::perror(path.c_str());
        return 1;
    }
    return wrong ? 1 : 0;
}
