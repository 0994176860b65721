// The content proof's hashes: the scan's cover the whole page in stretches (bytes after a byte 26 too, which
// an output over the page replaces), the same stretches hashed afresh agree, and any byte changed, a page cut
// short or grown, gives other hashes.
#include "ContentHash.h"
#include "PageScan.h"

#include <gtest/gtest.h>

#include <string>

namespace datesort {
namespace {

// A page of many lines, long enough for several blocks.
std::string MakeLines(std::size_t lines) {
    std::string page = "<html>head\r\n";
    for (std::size_t k = 0; k < lines; ++k)
        page += (k % 7 == 0 ? "<p>June " + std::to_string(k % 28 + 1) + ", 2009 entry\r\n" : "text of a line\n");
    return page;
}

TEST(ContentHash, TheScansHashesCoverThePageAndSeeEveryByteChanged) {
    std::string page = MakeLines(200000);
    const std::size_t stop = page.size() / 2;
    page[stop] = '\x1a'; // the page ends here for the sort, not for the proof
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TWorkers workers(threads - 1);
        const TPageIndex index = ScanPage(page, workers, textscan::BestKernel(), true);
        ASSERT_FALSE(index.Content.empty());
        if (threads > 1) {
            EXPECT_GT(index.Content.size(), 1u);
        }
        std::uint64_t next = 0;
        for (const TStretchHash& stretch : index.Content) {
            EXPECT_EQ(stretch.Begin, next);
            next = stretch.End;
        }
        EXPECT_EQ(next, page.size());
        EXPECT_EQ(HashLike(page, index.Content, workers), index.Content);
        EXPECT_TRUE(ScanPage(page, workers).Content.empty()) << "hashed unasked";

        struct TChange {
            const char* Name;
            std::size_t At;
        };
        for (const TChange change : {TChange{"the first byte", 0}, TChange{"a byte in the middle", page.size() / 3},
                                     TChange{"a byte after the byte 26", stop + 10},
                                     TChange{"the last byte", page.size() - 1}}) {
            SCOPED_TRACE(change.Name);
            std::string changed = page;
            changed[change.At] ^= 0x20;
            EXPECT_NE(HashLike(changed, index.Content, workers), index.Content);
        }
        EXPECT_NE(HashLike(std::string_view(page).substr(0, page.size() - 1), index.Content, workers), index.Content)
            << "cut short";
    }
}

TEST(ContentHash, HashContentAgreesWithItselfAndNotWithAnotherPage) {
    const std::string page = MakeLines(50000);
    TWorkers workers(3);
    const TContentHash hashes = HashContent(page, workers);
    EXPECT_EQ(hashes.back().End, page.size());
    EXPECT_EQ(HashLike(page, hashes, workers), hashes);
    std::string other = page;
    other[page.size() / 2] = '#';
    EXPECT_NE(HashLike(other, hashes, workers), hashes);
    EXPECT_TRUE(HashContent("", workers).size() <= 1);
}

} // namespace
} // namespace datesort
