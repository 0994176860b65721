// Running test code as an ordinary user: when the tests run as root (as in CI), a user of the system made
// for them, a member of a shared group; otherwise the user running them. Permission cases only mean
// something for a user the system restricts. Code runs as that user through RunAsUser (ChildProcess.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
namespace datesort::test {
// Users and groups are POSIX's; on Windows a run request names no user.
struct TOrdinaryUser;
} // namespace datesort::test
#else
#include <sys/types.h>

namespace datesort::test {

// The user permission cases run as.
struct TOrdinaryUser {
    std::string Name;
    uid_t Uid = 0;
    gid_t Gid = 0;       // the user's own group
    gid_t SharedGid = 0; // a group the user is a member of besides its own
};

// Returns whether the tests run as root, and so may stage files of other owners.
bool HasRootRights();

// Returns the user permission cases run as: as root, the system's user "datesort-tester" (made, with its
// group "datesort-share", when missing); otherwise the current user, whose shared group is its first
// supplementary group (none: its own). Returns nothing, with reason set, when there is no such user.
std::optional<TOrdinaryUser> OrdinaryUser(std::string& reason);

// Gives the calling process the user's ids and groups when the tests run as root (otherwise there is
// nothing to switch); false when the system refuses. Async-signal-safe calls only: it runs in forked
// children of a test that may have threads.
bool BecomeUser(const TOrdinaryUser& user);

// Runs a program of the system with arguments (no shell) as the current user; returns its exit status, or
// -1 when it could not be started or did not exit normally. Its output is discarded.
int RunCommand(const std::vector<std::string>& argv);

} // namespace datesort::test
#endif
