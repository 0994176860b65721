// The window kernels of the browser build against the scalar one, run in WebAssembly under node (web.kernels):
// the line bytes exact, every place where a month name's three letters stand in the names mask (the
// browser's names mask comes from its byte shuffle, not from the SSE2 kernel's compares), and the search for
// a form at the same places. Exits 1 with the first difference, 0 when there is none.
#include "TextScan.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

namespace {

using namespace datesort;
using textscan::TKernel;

int Failed(const char* what, int round, unsigned at) {
    std::printf("%s differs in round %d at byte %u\n", what, round, at);
    return 1;
}

int CheckWindows(TKernel kernel, std::mt19937& random) {
    // Bytes that make month names, line ends and their neighbours likely, and bytes above 127, whose low
    // nibbles are those of letters.
    const std::string alphabet = "JjUuNnEeMmAaYyRrCcHhOoSsPpTtVvDdBbFfGgLl\r\n\x1a <>0123456789,\x80\xc1\xce\xff";
    const textscan::TWindowScanner scan = textscan::WindowScanner(kernel);
    const textscan::TWindowScanner lineEnds = textscan::LineEndScanner(kernel);
    const textscan::TWindowScanner plain = textscan::WindowScanner(TKernel::Scalar);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(66, ' ');
        for (char& c : bytes)
            c = alphabet[random() % alphabet.size()];
        if (round % 5 == 0) // a whole name somewhere, in some letter case
            bytes.replace(random() % 64, 3, round % 2 ? "Dec" : "mAY");
        textscan::TWindowMasks masks, ends, expected;
        scan(bytes.data(), masks);
        lineEnds(bytes.data(), ends);
        plain(bytes.data(), expected);
        if (masks.Lf != expected.Lf || ends.Lf != expected.Lf)
            return Failed("LF mask", round, static_cast<unsigned>(__builtin_ctzll((masks.Lf ^ expected.Lf) | 1)));
        if (masks.Cr != expected.Cr || ends.Cr != expected.Cr)
            return Failed("CR mask", round, static_cast<unsigned>(__builtin_ctzll((masks.Cr ^ expected.Cr) | 1)));
        // The scalar kernel's names mask holds exactly the places of a name's first three letters.
        if (const std::uint64_t missed = expected.Names & ~masks.Names; missed != 0)
            return Failed("names mask", round, static_cast<unsigned>(__builtin_ctzll(missed)));
    }
    return 0;
}

int CheckForms(TKernel kernel, std::mt19937& random) {
    const std::string alphabet = "<>/End of news\r\nab";
    const std::string forms[] = {"End of news", "<!-- end -->", "\r\n", "ne", "news</p>"};
    for (int round = 0; round < 2000; ++round) {
        std::string page(random() % 300, ' ');
        for (char& c : page)
            c = alphabet[random() % alphabet.size()];
        const std::string& form = forms[round % std::size(forms)];
        if (round % 3 == 0 && page.size() > form.size())
            page.replace(random() % (page.size() - form.size()), form.size(), form);
        const std::uint64_t from = page.empty() ? 0 : random() % page.size();
        const std::uint64_t to = from + random() % (page.size() + 1);
        if (textscan::FindForm(page, form, from, to, kernel) !=
            textscan::FindForm(page, form, from, to, TKernel::Scalar))
            return Failed("form search", round, static_cast<unsigned>(from));
    }
    return 0;
}

} // namespace

int main() {
    std::mt19937 random(1306);
    const TKernel best = textscan::BestKernel();
    if (best == TKernel::Scalar) {
        std::puts("this build has no vector kernel");
        return 1;
    }
    const int failed = CheckWindows(best, random) | CheckForms(best, random);
    if (failed == 0)
        std::puts("the vector kernel gives the scalar kernel's masks and form places");
    return failed;
}
