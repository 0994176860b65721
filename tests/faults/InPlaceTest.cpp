// A target rewritten in place (it has a second hard link) on a disk with too little room: the new size is
// reserved before a byte changes, so a full disk leaves both names holding the old page.
#include "FaultSupport.h"
#include "TestSupport.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace datesort::test {
namespace {

struct TInPlaceCase {
    const char* Name;
    std::size_t OldSize;
    std::size_t NewSize;
    bool Fits;
};

TEST(InPlaceRewrite, AFullDiskFailsBeforeTheOldPageChanges) {
    const TInPlaceCase cases[] = {
        {"a longer page than the disk holds", 64 << 10, 1 << 20, false},
        // The journal takes the new page's room again until the rewrite is done.
        {"a longer page that fits with its journal", 64 << 10, 96 << 10, true},
        {"a longer page that fits, its journal not", 64 << 10, 128 << 10, false},
        {"a shorter page", 192 << 10, 16 << 10, true},
    };
    for (const TInPlaceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder temp;
        const std::string disk = temp / "disk";
        std::filesystem::create_directory(disk);
        TTmpfs tmpfs(disk, "size=256k");
        if (!tmpfs.Mounted())
            GTEST_SKIP() << tmpfs.Reason();
        const std::string target = disk + "/page.html";
        const std::string other = disk + "/other.html";
        const std::string old = MakePage(c.OldSize, 3).substr(0, c.OldSize);
        const std::string fresh = MakePage(c.NewSize, 4).substr(0, c.NewSize);
        WriteBytes(target, old);
        ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);

        const std::string outcome = Outcome([&] {
            auto output = platform::TOutputFile::Create(target, fresh.size());
            const std::string_view content = fresh;
            output->Write(std::span(&content, 1));
            output->Commit();
        });

        EXPECT_EQ(outcome, c.Fits ? "ok" : "EWriteError: Stream write error");
        const std::string& expected = c.Fits ? fresh : old;
        EXPECT_TRUE(SameBytes(expected, ReadLarge(target)));
        EXPECT_TRUE(SameBytes(expected, ReadLarge(other)));
        EXPECT_EQ(FolderEntries(disk), (std::vector<std::string>{"other.html", "page.html"}));
    }
}

} // namespace
} // namespace datesort::test
