// Replacing an output file: the target keeps its owner, group, mode, ACL, extended attributes and hard
// links; a writable file in a folder that refuses a rename is rewritten in place; links are written
// through; special files are refused. Permission cases run as an ordinary user.
#include "platform/Platform.h"

#include "ChildProcess.h"
#include "EngineTest.h"
#include "OrdinaryUser.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace datesort {
namespace {

namespace fs = std::filesystem;
using test::FolderEntries;
using test::ReadBytes;
using test::TOrdinaryUser;
using test::TTempFolder;
using test::WriteBytes;

// The lengths matter: the old page has 42 bytes, NewPage 17 and LongPage 65. A rewrite in place
// with NewPage has to cut off the last 25 old bytes, and one with LongPage has to let the file
// grow.
const std::string OldPage = "<p>the old page, longer than the new one\r\n";
const std::string NewPage = "<p>the new page\r\n";
const std::string LongPage = "<p>a new page that is longer than the old page was, by some way\r\n";

// Replaces the file at path with content through the platform layer; returns "ok" or the error's class and
// message.
std::string Replace(const std::string& path, std::string_view content) {
    return test::Outcome([&] {
        // Create is told the final size before a byte is written, and Commit comes last. An
        // exception from any of the three calls ends up in the text that Outcome returns, so the
        // tests compare refusals as plain strings.
        auto output = platform::TOutputFile::Create(path, content.size());
        // Write takes a span of pieces; this one holds a single piece, the string_view itself, not
        // its characters.
        output->Write(std::span(&content, 1));
        output->Commit();
    });
}

// lstat does not follow links, so for a symbolic link this describes the link itself. If the call
// fails, the expectation records it and the caller gets the zeroed struct instead of stray values.
struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Returns the value of an extended attribute, or "(none)".
std::string Attribute(const std::string& path, const char* name) {
    // A value above 4096 bytes makes getxattr fail and so also reads as "(none)". The result is
    // built from the returned length because an ACL value is binary and may hold NUL bytes.
    char value[4096];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

// The owner is set before the mode because a change of owner can clear set-ID bits. chmod sets the
// mode exactly, whatever the umask took away when the file was made. A failed assertion returns
// from this function alone, and the calling test goes on.
void Own(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A folder the ordinary user can reach, removed with everything in it.
class TReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        user_ = test::OrdinaryUser(reason);
        // A skip in SetUp keeps the test body from running, so the tests may dereference user_
        // without a check.
        if (!user_)
            GTEST_SKIP() << "no ordinary user to run as: " << reason;
        // Other users need search permission here to reach any path below. With 0755 they can pass
        // through but cannot add or rename entries in this folder.
        fs::permissions(temp_.Path(), fs::perms(0755));
    }

    // Runs body as the ordinary user.
    std::string AsUser(const std::function<std::string()>& body) { return test::RunAsUser(*user_, body).Out; }

    TTempFolder temp_;
    std::optional<TOrdinaryUser> user_;
};

// The user can write to the folder and the page through SharedGid alone, since the modes give
// others no write bit. The owner is not compared afterwards, because an ordinary user cannot give
// a new file to root.
TEST_F(TReplaceTest, AGroupMemberKeepsTheGroupOfAFileOfAnotherOwner) {
    if (!test::HasRootRights())
        GTEST_SKIP() << "only root can stage a file of another owner in a group the user shares";
    const std::string folder = temp_ / "shared";
    fs::create_directory(folder);
    // Not set-group-ID: there the folder itself would give new files the group.
    Own(folder, 0, user_->SharedGid, 0775);
    const std::string target = folder + "/page.html";
    WriteBytes(target, OldPage);
    Own(target, 0, user_->SharedGid, 0664);

    EXPECT_EQ(AsUser([&] { return Replace(target, NewPage); }), "ok");
    EXPECT_EQ(ReadBytes(target), NewPage);
    const struct stat st = StatOf(target);
    EXPECT_EQ(st.st_gid, user_->SharedGid) << "the group lost its access";
    // The mask 07777 keeps the permission, set-ID and sticky bits and drops the file type that
    // st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    // A temporary file left beside the page would show up here.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"page.html"});
}

// Replace runs in the test process itself, as root, without AsUser. A file newly made by root
// would belong to root, so both IDs must be carried over from the old page.
TEST_F(TReplaceTest, RootKeepsTheOwnerAndGroup) {
    if (!test::HasRootRights())
        GTEST_SKIP() << "only root may give a file to another owner";
    const std::string target = temp_ / "page.html";
    WriteBytes(target, OldPage);
    Own(target, user_->Uid, user_->SharedGid, 0640);

    EXPECT_EQ(Replace(target, NewPage), "ok");
    const struct stat st = StatOf(target);
    EXPECT_EQ(st.st_uid, user_->Uid);
    EXPECT_EQ(st.st_gid, user_->SharedGid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(TReplaceTest, KeepsTheModeTheAclAndTheExtendedAttributes) {
    // The user's own folder, so the page is replaced by a rename.
    const std::string folder = temp_ / "own";
    fs::create_directory(folder);
    Own(folder, user_->Uid, user_->Gid, 0755);
    const std::string target = folder + "/page.html";
    WriteBytes(target, OldPage);
    Own(target, user_->Uid, user_->Gid, 0640);
    // 13 is the length of the text without its closing NUL, so the value read back equals the same
    // literal.
    if (::setxattr(target.c_str(), "user.origin", "saved by hand", 13, 0) != 0)
        GTEST_SKIP() << "the file system of " << target << " keeps no user attributes";
    // Another user may read and write the page through the ACL alone.
    if (test::RunCommand({"setfacl", "-m", "u:nobody:rw", target}) != 0)
        GTEST_SKIP() << "setfacl (Debian's acl) is missing or the file system keeps no ACL";
    // The ACL is taken as raw bytes once setfacl has run, as the baseline for the comparison
    // below. Without the assertion, two "(none)" results would compare equal and prove nothing.
    const std::string acl = Attribute(target, "system.posix_acl_access");
    ASSERT_NE(acl, "(none)");
    // Read back rather than assumed to be 0640: granting rw to a named user widens the mask to rw,
    // which turns 0640 into 0660.
    const mode_t mode = StatOf(target).st_mode & 07777; // the ACL's mask shows in the group bits

    EXPECT_EQ(AsUser([&] { return Replace(target, NewPage); }), "ok");
    EXPECT_EQ(ReadBytes(target), NewPage);
    EXPECT_EQ(Attribute(target, "system.posix_acl_access"), acl);
    EXPECT_EQ(Attribute(target, "user.origin"), "saved by hand");
    EXPECT_EQ(StatOf(target).st_mode & 07777, mode);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"page.html"});
}

// The target keeps its inode where a rename would change what the file is or cannot be done.
TEST_F(TReplaceTest, RewritesInPlaceWhereARenameWouldNotDo) {
    struct TCase {
        const char* Name;
        bool HardLink;        // the target has a second name
        mode_t FolderMode;    // of the target's folder, owned by root when the tests run as root
        mode_t FileMode;      // of the target
        bool FileOfRoot;      // the target belongs to root (else to the user)
        std::string NewBytes; // shorter and longer than the old page
    };
    const TCase cases[] = {
        {"a second hard link, shorter page", true, 0755, 0644, false, NewPage},
        {"a second hard link, longer page", true, 0755, 0644, false, LongPage},
        {"a writable file in a folder the user may not write", false, 0555, 0666, false, NewPage},
        {"a world-writable file of another user in a sticky folder", false, 01777, 0666, true, LongPage},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.FileOfRoot && !test::HasRootRights()) {
            std::cout << "[  SKIPPED ] " << c.Name << ": only root can stage a file of another owner\n";
            continue;
        }
        const std::string folder = temp_ / "folder";
        fs::remove_all(folder);
        fs::create_directory(folder);
        const std::string target = folder + "/page.html";
        const std::string other = folder + "/other-name.html";
        WriteBytes(target, OldPage);
        if (c.HardLink) {
            ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
        }
        if (c.FileOfRoot)
            Own(target, 0, 0, c.FileMode);
        else
            Own(target, user_->Uid, user_->Gid, c.FileMode);
        if (test::HasRootRights())
            Own(folder, c.HardLink ? user_->Uid : 0, 0, c.FolderMode);
        else
            fs::permissions(folder, fs::perms(c.FolderMode));
        const struct stat before = StatOf(target);
        // The journal's place when the target's folder does not take it.
        const std::string state = temp_ / "state";
        fs::remove_all(state);
        fs::create_directory(state);
        Own(state, user_->Uid, user_->Gid, 0700);

        EXPECT_EQ(AsUser([&] {
                      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
                      return Replace(target, c.NewBytes);
                  }),
                  "ok");
        EXPECT_EQ(ReadBytes(target), c.NewBytes);
        const struct stat after = StatOf(target);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (c.HardLink) {
            EXPECT_EQ(ReadBytes(other), c.NewBytes);
        }
        fs::permissions(folder, fs::perms(0755));
        EXPECT_EQ(FolderEntries(folder), (c.HardLink ? std::vector<std::string>{"other-name.html", "page.html"}
                                                     : std::vector<std::string>{"page.html"}));
    }
}

// Both ways are shut: a rename needs write permission on the folder, and a rewrite in place needs
// it on the file. The page is written before the folder is closed, because without root it could
// not be created afterwards.
TEST_F(TReplaceTest, RefusesWhatTheUserMayNotWrite) {
    const std::string folder = temp_ / "closed";
    fs::create_directory(folder);
    WriteBytes(folder + "/read-only.html", OldPage);
    Own(folder + "/read-only.html", user_->Uid, user_->Gid, 0444);
    if (test::HasRootRights())
        Own(folder, 0, 0, 0555);
    else
        fs::permissions(folder, fs::perms(0555));
    struct TCase {
        const char* Name;
        std::string Path;
        std::string Expected;
    } cases[] = {
        {"a new file in a folder the user may not write", folder + "/new.html",
         "EFCreateError: Cannot create file \"" + folder + "/new.html\". Permission denied"},
        {"a read-only file", folder + "/read-only.html",
         "EFCreateError: Cannot create file \"" + folder + "/read-only.html\". Permission denied"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(AsUser([&] { return Replace(c.Path, NewPage); }), c.Expected);
    }
    EXPECT_EQ(ReadBytes(folder + "/read-only.html"), OldPage);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"read-only.html"});
}

TEST_F(TReplaceTest, WritesThroughSymbolicLinks) {
    struct TLink {
        std::string Name;   // in the folder "links"
        std::string Points; // the link's text
    };
    struct TCase {
        const char* Name;
        std::vector<TLink> Links; // the first is the target named; each may point to the next
        std::string File;         // the file that must hold the page, relative to the test folder
        bool FileExists;
    };
    // A relative link is resolved from the folder that holds it: links/page.html with the text
    // "../pages/new.html" leads to pages/new.html. Where FileExists is false, the page must be
    // created at the end of the links.
    const TCase cases[] = {
        {"a relative link to a file", {{"page.html", "../pages/page.html"}}, "pages/page.html", true},
        {"a dangling relative link", {{"page.html", "../pages/new.html"}}, "pages/new.html", false},
        {"an absolute link", {{"page.html", temp_ / "pages/page.html"}}, "pages/page.html", true},
        {"a chain of links",
         {{"page.html", "second.html"}, {"second.html", "../pages/third.html"}},
         "pages/third.html",
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(temp_ / "links");
        fs::remove_all(temp_ / "pages");
        fs::create_directory(temp_ / "links");
        fs::create_directory(temp_ / "pages");
        if (c.FileExists)
            WriteBytes(temp_ / c.File, OldPage);
        // Making a link stores its text without resolving it, so the first link of a chain can be
        // made before the second exists.
        for (const TLink& link : c.Links)
            fs::create_symlink(link.Points, temp_ / ("links/" + link.Name));

        EXPECT_EQ(Replace(temp_ / ("links/" + c.Links.front().Name), NewPage), "ok");
        EXPECT_EQ(ReadBytes(temp_ / c.File), NewPage);
        // A rename onto the link's own name would turn it into a regular file, so both the type
        // and the text of the links are checked.
        for (const TLink& link : c.Links) {
            EXPECT_TRUE(fs::is_symlink(temp_ / ("links/" + link.Name))) << link.Name;
            EXPECT_EQ(fs::read_symlink(temp_ / ("links/" + link.Name)).string(), link.Points);
        }
        EXPECT_EQ(FolderEntries(temp_ / "pages"), std::vector<std::string>{fs::path(c.File).filename().string()});
    }
}

TEST_F(TReplaceTest, NamesTheFolderThatRefusedALinkedTarget) {
    const std::string closed = temp_ / "closed";
    fs::create_directory(closed);
    if (test::HasRootRights())
        Own(closed, 0, 0, 0555);
    else
        fs::permissions(closed, fs::perms(0555));
    const std::string link = temp_ / "page.html";
    fs::create_symlink("closed/page.html", link);
    // With 0777 on the folder that holds the link, the user could replace the link itself. The
    // refusal can thus come from the closed folder alone, and the message must name the path
    // behind the link.
    fs::permissions(temp_.Path(), fs::perms(0777));

    EXPECT_EQ(AsUser([&] { return Replace(link, NewPage); }),
              "EFCreateError: Cannot create file \"" + closed + "/page.html\". Permission denied");
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(TReplaceTest, RefusesATargetThatIsNoRegularFile) {
    const std::string fifo = temp_ / "pipe.html";
    // Opening a FIFO for writing blocks while it has no reader, so a writer that opened it before
    // looking at its type would hang here instead of refusing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::string socketPath = temp_ / "socket.html";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array. The strict comparison leaves room for a closing NUL, which
    // copy does not write; it comes from the zeroed struct.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // bind is what creates the socket's name in the folder; nothing has to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A device of the test's own (with the null device's numbers) reached through a link: never one of
    // the system's, which a faulty writer would destroy.
    const std::string device = temp_ / "device";
    const std::string deviceLink = temp_ / "device.html";
    // Without the right to make devices this is false, and the link made next dangles.
    const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    fs::create_symlink("device", deviceLink);
    struct TCase {
        const char* Name;
        std::string Path;
        std::string Expected;
    } cases[] = {
        {"a FIFO", fifo, "Cannot create file \"" + fifo + "\". It is a named pipe (FIFO), not a regular file"},
        {"a socket", socketPath, "Cannot create file \"" + socketPath + "\". It is a socket, not a regular file"},
        {"a link to a device", deviceLink, "Cannot create file \"" + device + "\". It is a device, not a regular file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Through a dangling link, Replace would create a regular file named "device", so the case
        // is left out when the device could not be made.
        if (c.Path == deviceLink && !haveDevice) {
            std::cout << "[  SKIPPED ] " << c.Name << ": only root may make a device\n";
            continue;
        }
        EXPECT_EQ(Replace(c.Path, NewPage), "EFCreateError: " + c.Expected);
    }
    ::close(sock);
    // A rename over these names would have put regular files in their place, so the kinds are
    // checked again after the refusals.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_socket(socketPath));
    EXPECT_EQ(fs::is_character_file(device), haveDevice);
    EXPECT_EQ(FolderEntries(temp_.Path().string()),
              (haveDevice ? std::vector<std::string>{"device", "device.html", "pipe.html", "socket.html"}
                          : std::vector<std::string>{"device.html", "pipe.html", "socket.html"}));
}

TEST_F(TReplaceTest, SaysThatAnotherProgramHasALockedTargetOpen) {
    const std::string target = temp_ / "page.html";
    WriteBytes(target, OldPage);
    // The lock lasts until the test ends and so covers the replacement. Held is asserted first, so
    // that a lock that could not be taken is not mistaken for a fault in Replace.
    test::TForeignWriteLock lock(target);
    ASSERT_TRUE(lock.Held());
    EXPECT_EQ(Replace(target, NewPage),
              "EFCreateError: Cannot create file \"" + target + "\". Another program has the file open");
    EXPECT_EQ(ReadBytes(target), OldPage);
    EXPECT_EQ(FolderEntries(temp_.Path().string()), std::vector<std::string>{"page.html"});
}

} // namespace
} // namespace datesort
