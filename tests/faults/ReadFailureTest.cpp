// Reading the page fails part way: the failure must end the conversion with the system's own code, never
// be taken for the end of the page, and leave no output behind.
#include "PageLines.h"
#include "FaultSupport.h"
#include "SortPass.h"
#include "TestSupport.h"
#include "platform/Platform.h"

#include "datesort/Convert.h"
#include "PageSource.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace datesort::test {
namespace {

// Reads a real page file, but the read that reaches failAt bytes fails with the system error code, the
// way a failing disk makes read() fail; Close can fail the same way. It announces no size.
class TFailingDisk final : public TByteSource {
public:
    TFailingDisk(const std::string& path, std::size_t failAt, int code, std::size_t piece, bool failClose = false)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), failAt_(failAt), code_(code), piece_(piece),
          failClose_(failClose) {}
    ~TFailingDisk() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::size_t Read(char* buffer, std::size_t size) override {
        if (failed_)
            ++readsAfterFailure_;
        if (offset_ >= failAt_) {
            failed_ = true;
            throw platform::ReadFailure(code_);
        }
        size = std::min({size, piece_, failAt_ - offset_});
        const ssize_t n = ::read(fd_, buffer, size);
        if (n < 0)
            throw platform::ReadFailure(errno);
        offset_ += static_cast<std::size_t>(n);
        return static_cast<std::size_t>(n);
    }
    void Close() override {
        if (failClose_)
            throw platform::ReadFailure(code_);
    }
    int ReadsAfterFailure() const { return readsAfterFailure_; }

private:
    int fd_;
    std::size_t failAt_;
    int code_;
    std::size_t piece_;
    bool failClose_;
    std::size_t offset_ = 0;
    bool failed_ = false;
    int readsAfterFailure_ = 0;
};

constexpr std::size_t Never = static_cast<std::size_t>(-1);

// Reads the page, closes it and sorts it, as a conversion does.
void SortRead(TTestPage& page, const TLogSink& log) {
    page.Load();
    page.Close();
    TWorkers workers(0);
    SortPage(page.Bytes(), "page.html", TStopper("foot"), log, '/', false, workers);
}

const std::string Page = "head\r\n<p>June 2, 2009 two\r\ntext\r\n<p>June 1, 2009 one\r\nmore text\r\nfoot\r\n";

struct TReadFailureCase {
    const char* Name;
    std::size_t FailAt; // bytes read before the failing read
    int Code;
    std::size_t Piece; // bytes per read
    const char* Expected;
};

TEST(ReadFailure, EndsTheConversionWithTheSystemsCode) {
    const std::size_t crOfSecondLine = Page.find("two\r\n") + 3;
    const TReadFailureCase cases[] = {
        {"EIO in the middle of the page", Page.size() / 2, EIO, 7, "EInOutError 5: I/O error 5"},
        {"EIO on the first read", 0, EIO, 7, "EInOutError 5: I/O error 5"},
        {"EIO between a CR and its LF", crOfSecondLine + 1, EIO, 1, "EInOutError 5: I/O error 5"},
        {"EIO where the end of the page is tested", Page.size(), EIO, 4096, "EInOutError 5: I/O error 5"},
        {"ENXIO in the middle of the page", Page.size() / 2, ENXIO, 3, "EInOutError 6: I/O error 6"},
        {"ESTALE in the middle of the page", Page.size() / 2, ESTALE, 5, "EInOutError 116: I/O error 116"},
        {"EINVAL in the middle of the page", 10, EINVAL, 5, "EInOutError 22: I/O error 22"},
    };
    TTempFolder temp;
    WriteBytes(temp / "page.html", Page);
    for (const TReadFailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto disk = std::make_unique<TFailingDisk>(temp / "page.html", c.FailAt, c.Code, c.Piece);
        const TFailingDisk& watch = *disk;
        std::vector<std::string> log;
        TTestPage page(std::move(disk), 4);
        EXPECT_EQ(Outcome([&] { SortRead(page, [&log](std::string_view line) { log.emplace_back(line); }); }),
                  c.Expected);
        EXPECT_EQ(log, std::vector<std::string>{});
        EXPECT_EQ(watch.ReadsAfterFailure(), 0);
    }
}

TEST(ReadFailure, LinesBeforeTheFailureAreWholeAndNoneFollow) {
    TTempFolder temp;
    WriteBytes(temp / "page.html", Page);
    for (std::size_t failAt = 0; failAt <= Page.size(); ++failAt) {
        SCOPED_TRACE("failing at byte " + std::to_string(failAt));
        TPageReader reader(3);
        reader.OpenSource(std::make_unique<TFailingDisk>(temp / "page.html", failAt, EIO, 2));
        std::size_t covered = 0; // bytes of the page the delivered lines and their line ends stand for
        std::string outcome = Outcome([&] {
            while (!reader.PageEnded()) {
                const std::string_view line = reader.NextLine();
                ASSERT_EQ(Page.compare(covered, line.size() + 2, std::string(line) + "\r\n"), 0)
                    << "line \"" << line << "\" is not the next line of the page";
                covered += line.size() + 2;
            }
        });
        EXPECT_EQ(outcome, "EInOutError 5: I/O error 5");
        // A line is delivered only when the bytes that end it were read; the failure is never an end.
        EXPECT_LE(covered, failAt);
    }
}

TEST(ReadFailure, ClosingThatFailsEndsTheConversion) {
    TTempFolder temp;
    WriteBytes(temp / "page.html", Page);
    std::vector<std::string> log;
    TTestPage page(std::make_unique<TFailingDisk>(temp / "page.html", Never, EIO, 4096, true));
    EXPECT_EQ(Outcome([&] { SortRead(page, [&log](std::string_view line) { log.emplace_back(line); }); }),
              "EInOutError 5: I/O error 5");
    EXPECT_EQ(log, std::vector<std::string>{});
}

// A file whose every read fails with EIO: the memory of this process at address 0.
TEST(ReadFailure, RealReadErrorGivesTheSystemsCodeAndNoOutput) {
    const int probe = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    char byte;
    const bool fails = probe >= 0 && ::read(probe, &byte, 1) < 0 && errno == EIO;
    if (probe >= 0)
        ::close(probe);
    if (!fails)
        GTEST_SKIP() << "/proc/self/mem does not fail with EIO here";

    TTempFolder temp;
    std::vector<std::string> log;
    EXPECT_EQ(Outcome([&] {
                  ConvertFile(
                      "/proc/self/mem", temp.Path().string(), DefaultStopper,
                      [&log](std::string_view line) { log.emplace_back(line); }, '/');
              }),
              "EInOutError 5: I/O error 5");
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_EQ(FolderEntries(temp.Path().string()), std::vector<std::string>{});
}

// The reader's first chunk holds four blocks; a page of exactly that size whose last byte ends a line
// fills it completely, so the end is only seen when a next chunk has been started.
TEST(ReadFailure, EndOfPageStaysTheEndWhenItFallsOnAChunkBorder) {
    const std::string page = "abc\ndef\nghi\njkl\n";
    TTempFolder temp;
    WriteBytes(temp / "page.html", page);
    for (std::size_t piece : {1u, 4u, 16u}) {
        SCOPED_TRACE("reads of " + std::to_string(piece) + " bytes");
        TPageReader reader(4);
        reader.OpenSource(std::make_unique<TFailingDisk>(temp / "page.html", Never, EIO, piece));
        std::vector<std::string> lines;
        while (!reader.PageEnded() && lines.size() < 10)
            lines.emplace_back(reader.NextLine());
        EXPECT_EQ(lines, (std::vector<std::string>{"abc", "def", "ghi", "jkl"}));
        EXPECT_TRUE(reader.PageEnded()) << "asked again, the reader says the page goes on";
        EXPECT_EQ(reader.NextLine(), "");
        EXPECT_TRUE(reader.PageEnded());
    }
}

} // namespace
} // namespace datesort::test
