/*
 * Finds or makes the account that permission tests use, and lets a process switch to it. As root,
 * a lookup under a lock comes first and the system's tools run just for what is missing; without
 * root, the process's own ids fill the record. BecomeUser then needs nothing but that record, so
 * no user database is read in a forked child.
 */
#include "OrdinaryUser.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace datesort::test {
namespace {

constexpr const char* UserName = "datesort-tester";
constexpr const char* SharedGroup = "datesort-share";

std::optional<TOrdinaryUser> LookUp(std::string& reason) {
    const passwd* user = ::getpwnam(UserName);
    const group* shared = ::getgrnam(SharedGroup);
    if (user == nullptr || shared == nullptr) {
        reason = std::string("no user ") + UserName + " with group " + SharedGroup;
        return std::nullopt;
    }
    return TOrdinaryUser{UserName, user->pw_uid, user->pw_gid, shared->gr_gid};
}

// Makes the tests' user and group; test programs running at once take turns through a lock.
std::optional<TOrdinaryUser> MakeUser(std::string& reason) {
    const int lock = ::open("/tmp/datesort-tester.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0)
        ::flock(lock, LOCK_EX);
    // Looked up under the lock, so a program that waited finds what the one before it made.
    std::optional<TOrdinaryUser> user = LookUp(reason);
    if (!user) {
        // The group comes first because useradd refuses a supplementary group that does not exist.
        if (::getgrnam(SharedGroup) == nullptr)
            RunCommand({"groupadd", SharedGroup});
        if (::getpwnam(UserName) == nullptr)
            RunCommand({"useradd", "--no-create-home", "--user-group", "--groups", SharedGroup, "--shell",
                        "/usr/sbin/nologin", UserName});
        // The second lookup decides, not the tools' exit statuses. When it succeeds, reason still
        // holds the first lookup's text, so callers must test the returned value.
        user = LookUp(reason);
        if (!user)
            reason += " and useradd/groupadd could not make them";
    }
    if (lock >= 0)
        ::close(lock);
    return user;
}

} // namespace

bool HasRootRights() {
    return ::geteuid() == 0;
}

bool BecomeUser(const TOrdinaryUser& user) {
    if (!HasRootRights())
        return true;
    const gid_t groups[] = {user.Gid, user.SharedGid};
    // Groups and gid change before the uid: once the uid is no longer root, the system would
    // refuse the other two calls.
    return ::setgroups(2, groups) == 0 && ::setresgid(user.Gid, user.Gid, user.Gid) == 0 &&
           ::setresuid(user.Uid, user.Uid, user.Uid) == 0;
}

std::optional<TOrdinaryUser> OrdinaryUser(std::string& reason) {
    if (HasRootRights())
        return MakeUser(reason);
    const passwd* me = ::getpwuid(::geteuid());
    TOrdinaryUser user{me != nullptr ? me->pw_name : "", ::geteuid(), ::getegid(), ::getegid()};
    gid_t groups[64];
    // With Gid 1000 and groups {1000, 27}, SharedGid becomes 27. More than 64 groups make
    // getgroups return -1, the loop does not run, and SharedGid stays the own group.
    const int count = ::getgroups(64, groups);
    for (int k = 0; k < count; ++k)
        if (groups[k] != user.Gid) {
            user.SharedGid = groups[k];
            break;
        }
    return user;
}

int RunCommand(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait, so EINTR waits again instead of leaving the child unreaped.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace datesort::test
