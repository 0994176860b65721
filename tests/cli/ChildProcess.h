// Runs a program as a child process, the way a shell would, and collects what it wrote and how it ended.
#pragma once

#include "OrdinaryUser.h"

#include <optional>
#include <string>
#include <vector>

namespace datesort::test {

// What to run and in which surroundings.
struct TRunRequest {
    std::vector<std::string> Args{};     // the arguments after the program's name
    std::string WorkFolder{};            // the child's current folder; empty: the test's own
    std::optional<std::string> Input{};  // fed through a pipe as standard input; none: /dev/null
    std::vector<std::string> Env{};      // NAME=VALUE settings over the test's environment (LC_ALL=C unless set)
    bool CloseStdout = false;            // start the child with standard output closed
    bool CloseStderr = false;            // start the child with standard error closed
    std::string StdoutPath{};            // a file opened for writing as standard output (/dev/full, say)
    const TOrdinaryUser* User = nullptr; // run as this user (when the tests have root's rights to switch)
};

// How the child ended and what it wrote.
struct TRunResult {
    int ExitStatus = -1;   // the exit status, or -1 when the child did not exit normally
    int Signal = 0;        // the signal that ended the child, 0 when it exited
    std::string Out;       // everything written to standard output
    std::string Err;       // everything written to standard error
    std::string InputLeft; // the bytes of Input the child did not read
};

// Runs program with request and waits for it to end. Fails the test when the child cannot be started.
TRunResult RunProgram(const std::string& program, const TRunRequest& request);

} // namespace datesort::test
