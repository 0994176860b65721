// The journal of a rewrite in place: a journal reads back only when it is whole, and the steps of a
// rewrite come in the order that keeps one whole page on the disk at every moment (a double of the files
// records them).
#include "platform/Journal.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace datesort::test {
namespace {

using platform::TJournalHeader;

const TJournalHeader Header{{7, 0, 1234567}, "/home/someone/pages/page.html", 40, 24};
const std::string Content = "<p>June 1, 2009 a page\r\n";

std::string JournalOf(const TJournalHeader& header, std::string_view content) {
    const std::string head = platform::JournalHead(header);
    return head + std::string(content) + platform::JournalTail(head, content);
}

TEST(Journal, ReadsBackWholeAndOnlyWhole) {
    const std::string journal = JournalOf(Header, Content);
    const auto read = platform::ReadJournal(journal);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Header.Target, Header.Target);
    EXPECT_EQ(read->Header.TargetPath, Header.TargetPath);
    EXPECT_EQ(read->Header.OldSize, Header.OldSize);
    EXPECT_EQ(read->Header.NewSize, Header.NewSize);
    EXPECT_EQ(read->Content, Content);

    // Killed while it was written: any length short of the whole is no journal.
    for (std::size_t length = 0; length < journal.size(); ++length)
        EXPECT_FALSE(platform::ReadJournal(std::string_view(journal).substr(0, length))) << "cut at " << length;
    // A byte changed anywhere, in the header, the content or the checksum, is no journal either.
    for (std::size_t at = 0; at < journal.size(); ++at) {
        std::string damaged = journal;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        EXPECT_FALSE(platform::ReadJournal(damaged)) << "byte " << at << " changed";
    }
    EXPECT_FALSE(platform::ReadJournal(journal + "x"));
    // An empty page has a journal too.
    TJournalHeader empty = Header;
    empty.NewSize = 0;
    ASSERT_TRUE(platform::ReadJournal(JournalOf(empty, "")).has_value());
}

TEST(Journal, TakesOnlyTheSizesARewriteLeaves) {
    // The header's page shrinks from 40 to 24 bytes; a growing one is written over its old end.
    TJournalHeader growing = Header;
    std::swap(growing.OldSize, growing.NewSize);
    for (const TJournalHeader& header : {Header, growing}) {
        SCOPED_TRACE(std::to_string(header.OldSize) + " to " + std::to_string(header.NewSize) + " bytes");
        EXPECT_TRUE(platform::SizeFitsRewrite(header, 24));
        EXPECT_TRUE(platform::SizeFitsRewrite(header, 31));
        EXPECT_TRUE(platform::SizeFitsRewrite(header, 40));
        EXPECT_FALSE(platform::SizeFitsRewrite(header, 23));
        EXPECT_FALSE(platform::SizeFitsRewrite(header, 41));
        EXPECT_FALSE(platform::SizeFitsRewrite(header, 0));
    }
}

// Records the operations in order, and fails the one named.
class TRecordingFiles final : public platform::TRewriteFiles {
public:
    explicit TRecordingFiles(std::string failing) : failing_(std::move(failing)) {}

    void WriteJournal(std::span<const std::string_view> pieces) override {
        Do("write journal");
        for (const std::string_view piece : pieces)
            Journal.append(piece);
    }
    void FlushJournal() override { Do("flush journal"); }
    void FlushJournalFolder() override { Do("flush journal's folder"); }
    void PrepareTarget(std::uint64_t) override { Do("prepare target"); }
    void WriteTarget(std::uint64_t offset, std::string_view bytes) override {
        Do("write target");
        Target.resize(std::max<std::size_t>(Target.size(), offset + bytes.size()));
        Target.replace(offset, bytes.size(), bytes);
    }
    void CutTarget(std::uint64_t size) override {
        Do("cut target");
        Target.resize(size);
    }
    void FlushTarget() override { Do("flush target"); }
    void RemoveJournal() noexcept override {
        Done.push_back("remove journal");
        Journal.clear();
    }

    std::vector<std::string> Done;
    std::string Journal;
    std::string Target = "<p>the old page, longer than the new one\r\n";

private:
    void Do(const std::string& operation) {
        Done.push_back(operation);
        if (operation == failing_)
            throw EWriteError();
    }
    std::string failing_;
};

TEST(Journal, FlushesTheJournalAndItsFolderBeforeTheTargetChanges) {
    struct TCase {
        const char* Failing; // the operation that fails; "" for none
        std::vector<std::string> Done;
        bool TargetTouched; // the target may hold part of the new page: the journal must stay
    };
    const std::vector<std::string> whole = {"write journal",  "flush journal", "flush journal's folder",
                                            "prepare target", "write target",  "write target",
                                            "cut target",     "flush target",  "remove journal"};
    const auto upTo = [&](std::size_t count, std::vector<std::string> after) {
        std::vector<std::string> done(whole.begin(), whole.begin() + static_cast<long>(count));
        done.insert(done.end(), after.begin(), after.end());
        return done;
    };
    const TCase cases[] = {
        {"", whole, true},
        {"write journal", upTo(1, {"remove journal"}), false},
        {"flush journal", upTo(2, {"remove journal"}), false},
        {"flush journal's folder", upTo(3, {"remove journal"}), false},
        {"prepare target", upTo(4, {"remove journal"}), false},
        {"write target", upTo(5, {}), true},
        {"cut target", upTo(7, {}), true},
        {"flush target", upTo(8, {}), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string("failing: ") + c.Failing);
        TRecordingFiles files(c.Failing);
        std::vector<TConvertStep> steps;
        const std::string outcome = Outcome([&] {
            platform::RewriteInPlace(files, Header, Content, [&](TConvertStep step) { steps.push_back(step); });
        });
        EXPECT_EQ(outcome, *c.Failing ? "EWriteError: Stream write error" : "ok");
        EXPECT_EQ(files.Done, c.Done);
        if (!*c.Failing) {
            EXPECT_EQ(files.Target, Content);
            EXPECT_EQ(steps, (std::vector<TConvertStep>{TConvertStep::JournalWritten, TConvertStep::JournalFlushed,
                                                        TConvertStep::Rewriting, TConvertStep::Rewritten,
                                                        TConvertStep::JournalRemoving}));
        } else if (c.TargetTouched) {
            // What is left of the target is completed from the journal.
            const auto journal = platform::ReadJournal(files.Journal);
            ASSERT_TRUE(journal.has_value());
            EXPECT_EQ(journal->Content, Content);
        }
    }
}

} // namespace
} // namespace datesort::test
