// Changes to the page that none of its times shows, with nothing to hold the other program off: the run must
// see them by the page's bytes. On a tmpfs, a write through a shared mapping sets no time of the file at all,
// as a write already under way when the run opens the page set them once, before the run's first look. The
// other program is a writer open since before the run or a writable mapping made before it (either keeps the
// page from being leased), or a run by an ordinary user on another user's page (who is never granted a
// lease). Each change is made at each step of the run, through the step seam; the run must fail with the
// changed-page message and leave the page as the other program left it, and the target as it was.
#include "AtSteps.h"
#include "FaultSupport.h"
#include "OrdinaryUser.h"
#include "TestSupport.h"

#include "datesort/Convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace datesort::test {
namespace {

namespace fs = std::filesystem;

const std::string PageA(ChangingPage), PageB(ChangingPageRewritten);
const std::string OldTarget = "an earlier output\r\n";

// Who changes the page, and how it came to have no lease.
enum class TWriter { OpenBefore, MappedBefore, OtherUsersPage };

struct TWriterCase {
    const char* Name;
    TWriter Writer;
};


const TConvertStep Steps[] = {TConvertStep::Loaded, TConvertStep::Sorted, TConvertStep::Created,
                              TConvertStep::Writing, TConvertStep::Flushed};

enum class TTarget { OtherFolder, ThePageItself, ThePageInPlace };

struct TTargetCase {
    const char* Name;
    TTarget Target;
};

const TTargetCase Targets[] = {
    {"into another folder, over an earlier output", TTarget::OtherFolder},
    {"over the page itself", TTarget::ThePageItself},
    {"over the page itself, rewritten in place (it has a second link)", TTarget::ThePageInPlace},
};

// A shared writable mapping of a whole file, and the file kept open while asked.
class TSharedMapping {
public:
    TSharedMapping(const std::string& path, std::size_t size, bool keepOpen) : size_(size) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0)
            return;
        void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        data_ = data == MAP_FAILED ? nullptr : static_cast<char*>(data);
        if (!keepOpen) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~TSharedMapping() {
        if (data_ != nullptr)
            ::munmap(data_, size_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    TSharedMapping(const TSharedMapping&) = delete;
    TSharedMapping& operator=(const TSharedMapping&) = delete;

    bool Made() const { return data_ != nullptr; }
    // Writes bytes over the file's start through the mapping.
    void Write(const std::string& bytes) { std::memcpy(data_, bytes.data(), std::min(bytes.size(), size_)); }

private:
    char* data_ = nullptr;
    std::size_t size_;
    int fd_ = -1;
};

// Converts the page, the other program writing it through its mapping at step; returns the outcome.
std::string ConvertWhileMapped(const std::string& page, const std::string& outFolder, TSharedMapping& mapping,
                               TConvertStep step) {
    // The other program's page of memory is written once before the run, as a program at work has: later
    // writes to it set no time (the first one did).
    mapping.Write(PageA);
    const TAtStep atStep = [&](TConvertStep reached) {
        if (reached == step)
            mapping.Write(PageB);
    };
    return Outcome([&] { ConvertAtSteps(page, outFolder, TStopper("END"), {}, {}, atStep); });
}

// Runs every step on every target with the writers' changes, on a tmpfs mounted on disk; user: the one the
// run goes as for OtherUsersPage.
void RunTable(const std::string& disk, const std::vector<TWriterCase>& writers, const TOrdinaryUser* user) {
    for (const TWriterCase& writer : writers) {
        for (const TTargetCase& target : Targets) {
            for (const TConvertStep step : Steps) {
                SCOPED_TRACE(std::string(writer.Name) + ", " + target.Name + ", at step " +
                             std::to_string(static_cast<int>(step)));
                const fs::path pages = fs::path(disk) / "pages", out = fs::path(disk) / "out";
                fs::remove_all(pages);
                fs::remove_all(out);
                fs::create_directory(pages);
                fs::create_directory(out);
                fs::permissions(pages, fs::perms::all);
                fs::permissions(out, fs::perms::all);
                const std::string page = (pages / "page.html").string();
                WriteBytes(page, PageA);
                fs::permissions(page, fs::perms(0666));
                if (target.Target == TTarget::OtherFolder) {
                    WriteBytes((out / "page.html").string(), OldTarget);
                    fs::permissions(out / "page.html", fs::perms(0666));
                }
                if (target.Target == TTarget::ThePageInPlace)
                    fs::create_hard_link(page, pages / "other.html");
                const std::string outFolder = (target.Target == TTarget::OtherFolder ? out : pages).string();
                TSharedMapping mapping(page, PageA.size(), writer.Writer == TWriter::OpenBefore);
                ASSERT_TRUE(mapping.Made());
                // The page's owner maps it; the user's run shares the mapping, as a fork does.
                const std::string outcome =
                    writer.Writer == TWriter::OtherUsersPage
                        ? RunAsUser(*user, [&] { return ConvertWhileMapped(page, outFolder, mapping, step); }).Out
                        : ConvertWhileMapped(page, outFolder, mapping, step);

                // A small page is copied as it is loaded: a change from then on fails the run as at every later
                // step (a mapped page changed before the scan has read a byte would be sorted as changed).
                EXPECT_EQ(outcome,
                          "EPageChangedError: The page \"" + page + "\" was changed by another program while it was read");
                EXPECT_EQ(ReadBytes(page), PageB) << "the other program's work";
                switch (target.Target) {
                case TTarget::OtherFolder:
                    EXPECT_EQ(FolderEntries(out.string()), std::vector<std::string>{"page.html"});
                    EXPECT_EQ(ReadBytes((out / "page.html").string()), OldTarget);
                    break;
                case TTarget::ThePageItself:
                    EXPECT_EQ(FolderEntries(pages.string()), std::vector<std::string>{"page.html"});
                    break;
                case TTarget::ThePageInPlace:
                    EXPECT_EQ(FolderEntries(pages.string()), (std::vector<std::string>{"other.html", "page.html"}));
                    EXPECT_EQ(ReadBytes((pages / "other.html").string()), PageB);
                    break;
                }
            }
        }
    }
}

class ContentProof : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(temp_.Path(), fs::perms(0755));
        fs::create_directory(disk_);
        tmpfs_.emplace(disk_, "size=4m,mode=0777");
        if (!tmpfs_->Mounted())
            GTEST_SKIP() << tmpfs_->Reason();
    }
    const TTempFolder temp_;
    const std::string disk_ = temp_ / "tmpfs";
    std::optional<TTmpfs> tmpfs_;
};

TEST_F(ContentProof, AWriterOrAMappingOpenBeforeTheRunChangesThePageWithoutATimeAndFailsTheRun) {
    RunTable(disk_,
             {{"a writer open since before the run", TWriter::OpenBefore},
              {"a writable mapping made before the run, its file closed", TWriter::MappedBefore}},
             nullptr);
}

TEST_F(ContentProof, AnOtherUsersPageChangedWithoutATimeFailsTheRun) {
    std::string reason;
    const std::optional<TOrdinaryUser> user = OrdinaryUser(reason);
    if (!user)
        GTEST_SKIP() << "no ordinary user to run as: " << reason;
    RunTable(disk_, {{"its owner writing it through a mapping", TWriter::OtherUsersPage}}, &*user);
}

} // namespace
} // namespace datesort::test
