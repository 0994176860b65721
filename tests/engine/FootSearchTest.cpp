// The search for the stopper's forms: the vector filters against a plain search, and the foot that
// FindSections finds against the rule read line by line.
#include "PageScan.h"
#include "PageSections.h"
#include "TextScan.h"
#include "Workers.h"

#include "datesort/Stopper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace datesort {
namespace {

// Two tests hold fast searches to slow ones that are easy to check by eye. The first builds pages
// full of near misses and asks FindForm, on each kernel that runs here, for the place PlainFind
// gives under many bounds. The second scans whole pages, lets FindSections choose the foot and
// compares its first byte with PlainFoot, once on one thread and once on several. Expected values
// come from the plain searches and not from the case tables, so a new case needs only a name and
// its input.
constexpr std::uint64_t none = std::string_view::npos;

std::vector<textscan::TKernel> RunnableKernels() {
    std::vector<textscan::TKernel> kernels;
    for (textscan::TKernel kernel : {textscan::TKernel::Scalar, textscan::TKernel::Sse2, textscan::TKernel::Avx2})
        if (textscan::KernelRuns(kernel))
            kernels.push_back(kernel);
    return kernels;
}

// The first place in [from, to) where form stands whole, compared place by place.
std::uint64_t PlainFind(std::string_view page, std::string_view form, std::uint64_t from, std::uint64_t to) {
    // The bound to limits where a form may start, not where it ends: with to = 5, a form of 11
    // bytes at 4 is still found. The page's end is tested apart, so to may be none.
    for (std::uint64_t at = from; at < to && at + form.size() <= page.size(); ++at)
        if (page.substr(at, form.size()) == form)
            return at;
    return none;
}

// A form of the length given whose first and last bytes are '<' and '>' and whose inner bytes vary.
std::string FormOf(std::size_t length) {
    // First and last byte are the same one here, so the '<' and '>' below would overwrite each
    // other. Length 0 is not allowed, as front() needs a byte.
    if (length == 1)
        return "#";
    std::string form(length, 'a');
    form.front() = '<';
    form.back() = '>';
    // The remainder keeps inner bytes within 'a' to 'w', apart from the filler '.', the '!' of a
    // decoy and both end bytes.
    for (std::size_t k = 1; k + 1 < length; ++k)
        form[k] = static_cast<char>('a' + k % 23);
    return form;
}

// A page of filler with decoys: the form's first and last bytes at the form's distance with other bytes
// between, and the form with one inner byte wrong; then the form at each place given.
std::string PageWith(std::size_t size, const std::string& form, const std::vector<std::size_t>& places) {
    std::string page(size, '.');
    // The odd step makes places alternate between odd and even (3, 44, 85), so both kinds of decoy
    // occur. Forms of one or two bytes have nothing between their ends, so their decoys are whole
    // forms, found before the places given.
    for (std::size_t at = 3; at + form.size() <= size; at += 41) {
        page[at] = form.front();
        page[at + form.size() - 1] = form.back();
        if (form.size() > 3 && at % 2 == 1) {
            page.replace(at, form.size(), form);
            page[at + form.size() / 2] = '!';
        }
    }
    // Written last, so no decoy damages them. Each place must leave room for the form, or replace
    // would lengthen the page.
    for (std::size_t at : places)
        page.replace(at, form.size(), form);
    return page;
}

TEST(FootSearch, VectorFiltersFindWhatAPlainSearchFinds) {
    struct TCase {
        const char* Name;
        std::size_t PageSize;
        std::vector<std::size_t> Places; // of the form; those it does not fit are left out
    };
    // Lengths lie on and right beside 32 and 64, where a form just fills a window or spills over
    // by one byte.
    for (std::size_t length : {1, 2, 3, 31, 32, 33, 63, 64, 65, 200}) {
        const std::string form = FormOf(length);
        const std::size_t size = 700 + length;
        // Places are worked out from the length: with 33 bytes, 192 - 33 = 159, so the form covers
        // 159 to 191 and ends on the third 64-byte window's last byte. The 700 spare bytes leave
        // room for the fixed places up to 600.
        const std::vector<TCase> cases = {
            {"nowhere", size, {}},
            {"at the start", size, {0}},
            {"split across the first 32-byte window", size, {length / 2 < 32 ? 32 - length / 2 - 1 : 0}},
            {"split across a 64-byte window", size, {128 - (length + 1) / 2}},
            {"ending on a window's last byte", size, {length < 192 ? 192 - length : 0}},
            {"starting on a window's last byte", size, {255}},
            {"at the page's end", size, {size - length}},
            {"repeated", size, {100, 101 + length, 300, 600}},
            {"a page one byte longer than the form", length + 1, {1}},
            {"a page as long as the form", length, {0}},
            {"a page shorter than the form", length - 1, {0}},
        };
        for (const TCase& c : cases) {
            // The place is compared with the page size before the subtraction, which would
            // otherwise wrap round for a place past the end.
            std::vector<std::size_t> places;
            for (std::size_t at : c.Places)
                if (at <= c.PageSize && length <= c.PageSize - at)
                    places.push_back(at);
            const std::string page = PageWith(c.PageSize, form, places);
            std::vector<std::pair<std::uint64_t, std::uint64_t>> bounds = {{0, page.size()}, {0, none}};
            // Around each place the bounds start on it, start just after it, stop just before it
            // and let it in as the last start allowed.
            for (std::size_t at : places)
                bounds.insert(bounds.end(), {{at, page.size()}, {at + 1, page.size()}, {0, at}, {0, at + 1}});
            // Windows of 97 starts overlap, and the last ones reach past the page's end.
            for (std::uint64_t from = 0; from < page.size(); from += 37)
                bounds.push_back({from, from + 97});
            for (textscan::TKernel kernel : RunnableKernels())
                for (const auto& [from, to] : bounds)
                    EXPECT_EQ(textscan::FindForm(page, form, from, to, kernel), PlainFind(page, form, from, to))
                        << c.Name << ", form of " << length << ", kernel " << static_cast<int>(kernel) << ", ["
                        << from << ", " << to << ")";
        }
    }
}

// Where the foot starts by the rule, line by line: the first line other than the first and other than date
// lines (here those that start with "<p>June") whose bytes without their CRs hold a form.
std::uint64_t PlainFoot(std::string_view page, const std::vector<std::string>& forms) {
    std::uint64_t start = page.find('\n');
    if (start == std::string_view::npos)
        return none;
    for (++start; start < page.size();) {
        const std::uint64_t end = std::min<std::uint64_t>(page.find('\n', start), page.size());
        std::string text(page.substr(start, end - start));
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        if (text.rfind("<p>June", 0) != 0)
            for (const std::string& form : forms)
                if (form.find_first_of("\r\n") == std::string::npos &&
                    text.find(form) != std::string::npos)
                    return start;
        start = end + 1;
    }
    return none;
}

TEST(FootSearch, FootStartsAtTheFirstLineByTheRule) {
    const std::string stop = "<!--stop-->";
    struct TCase {
        const char* Name;
        std::string Page;
        TStopper Stopper;
    };
    const std::string dated = "<p>June 12, 2009 news\n";
    std::string big; // pages past a megabyte are searched in parts on several threads
    for (std::size_t k = 0; big.size() < (std::size_t{3} << 20); ++k)
        big += k % 50 == 0 ? dated : "some text of the page, and more of it, line after line\n";
    std::string bigInDateLines = big;
    for (std::size_t at = bigInDateLines.find(dated, 1 << 20); at != std::string::npos && at < (2u << 20);
         at = bigInDateLines.find(dated, at + 1))
        bigInDateLines.insert(at + dated.size() - 1, stop);
    const std::vector<TCase> cases = {
        {"no form", "head\n" + dated + "text\n", TStopper(stop)},
        {"only on the first line", stop + " head\n" + dated + "text\n", TStopper(stop)},
        {"only in a date line", "head\n<p>June 12, 2009 " + stop + "\ntext\n", TStopper(stop)},
        {"after a date line that holds it", "head\n<p>June 12, 2009 " + stop + "\na\n" + stop + "\nb\n",
         TStopper(stop)},
        {"repeated", "head\n" + dated + "x" + stop + "\n" + stop + "\n" + dated + stop, TStopper(stop)},
        {"on the last line without a line end", "head\n" + dated + "text\nend " + stop, TStopper(stop)},
        {"whole only without a lone CR", "head\n" + dated + "<!--st\rop-->\nlater " + stop + "\n",
         TStopper(stop)},
        {"a lone CR on a date line", "head\n<p>June 12, 2009 <!--st\rop-->\nx\n", TStopper(stop)},
        {"CR LF line ends", "head\r\n" + dated + "x\r\n" + stop + "\r\n", TStopper(stop)},
        {"a form with a line end", "head\nx\ny\n", TStopper("x\ny")},
        {"a form with a CR", "head\nx\ry\n", TStopper("x\ry")},
        {"a form of one byte", "head\n" + dated + "a#b\n", TStopper("#")},
        // Changed from the old reader, which ended the page at a byte 26: it is a byte of its line, and of
        // a form that holds it.
        {"a form with a byte 26 (changed)", "head\n" + dated + "x\x1ay\n", TStopper("x\x1ay")},
        {"a byte 26 before the form in its line (changed)", "head\n" + dated + "\x1a" + stop + "\n", TStopper(stop)},
        {"a page shorter than the form", "h\nx", TStopper(stop)},
        {"the second form on an earlier line", "head\n" + dated + "\xa9 Site\n\xc2\xa9 Site\n",
         TStopper::FromText("\xc2\xa9 Site")},
        {"the first form on an earlier line", "head\n" + dated + "\xc2\xa9 Site\n\xa9 Site\n",
         TStopper::FromText("\xc2\xa9 Site")},
        {"a big page, at its end", big + stop + "\n", TStopper(stop)},
        {"a big page, in its middle", big.substr(0, 1 << 21) + stop + "\n" + big.substr(1 << 21), TStopper(stop)},
        {"a big page, in date lines before it", bigInDateLines + stop, TStopper(stop)},
    };
    TWorkers one(0), several(3);
    for (const TCase& c : cases)
        for (TWorkers* workers : {&one, &several}) {
            TPageIndex index = ScanPage(c.Page, *workers);
            const std::uint64_t expected = PlainFoot(index.Bytes, c.Stopper.Forms());
            const TSections found = FindSections(index, c.Stopper, *workers);
            if (expected == none) {
                EXPECT_EQ(found.Foot, -1) << c.Name;
                continue;
            }
            ASSERT_GE(found.Foot, 0) << c.Name;
            EXPECT_EQ(found.Records.Begin(static_cast<std::size_t>(found.Foot)), expected) << c.Name;
        }
}

} // namespace
} // namespace datesort
