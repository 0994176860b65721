/*
 * Starts a program through fork and execve and hands back what it wrote, how it ended and which
 * input it left. The parent prepares what needs memory first: files in memory for the output, a
 * pipe already filled with the input, and the argument and environment arrays. The child then only
 * puts descriptors in place, changes user and folder if asked, and becomes the program. The output
 * is read after waitpid has returned, so neither side waits on the other while the program runs.
 */
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace datesort::test {
namespace {

// Closes a descriptor when it goes.
class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : fd_(fd) {}
    ~TDescriptor() { Close(); }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return fd_; }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    // Forgets the number after closing it, so that a second Close, or the destructor after one,
    // cannot close a descriptor that has since been given out again.
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Returns what can be read from fd until its end (or, on a non-blocking descriptor, until it is empty).
std::string ReadRest(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Besides the end (0), this takes -1 as the end, which is how an empty non-blocking
        // descriptor answers.
        if (n <= 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Returns the test's environment with LC_ALL=C and then the given settings put over it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry)
        env.emplace_back(*entry);
    auto put = [&env](const std::string& setting) {
        // The "=" belongs to the prefix: "LC_ALL=C" removes entries that begin with "LC_ALL=" and
        // no longer names. A setting must hold a "=", since without one the prefix is empty and
        // matches every entry.
        const std::string prefix = setting.substr(0, setting.find('=') + 1);
        std::erase_if(env, [&prefix](const std::string& entry) { return entry.starts_with(prefix); });
        env.push_back(setting);
    };
    put("LC_ALL=C");
    for (const std::string& setting : settings)
        put(setting);
    return env;
}

// The pointers lead into texts, which must outlive them and stay unchanged. The null at the end is
// how execve finds the end of the array.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the child between fork and exec: reports why it cannot go on, with async-signal-safe calls only.
[[noreturn]] void Abandon(std::string_view why) {
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, why.data(), why.size());
    _exit(127);
}

} // namespace

TRunResult RunProgram(const std::string& program, const TRunRequest& request) {
    TRunResult result;
    // A file in memory takes output of any length without a reader, where a pipe would fill up and
    // block the child. Close-on-exec is set at creation because another test thread may fork at
    // any moment.
    const TDescriptor out(::memfd_create("stdout", MFD_CLOEXEC));
    const TDescriptor err(::memfd_create("stderr", MFD_CLOEXEC));
    if (out.Get() < 0 || err.Get() < 0) {
        ADD_FAILURE() << "cannot make the output files";
        return result;
    }

    TDescriptor in;
    if (request.Input) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "cannot make the input pipe";
            return result;
        }
        in.Reset(ends[0]);
        // Closes at the end of this block, before the fork, so that the child meets the end of its
        // input after the last byte.
        TDescriptor writeEnd(ends[1]);
        // The whole input goes in before the child starts, so nothing can wait on anything.
        ::fcntl(writeEnd.Get(), F_SETFL, O_NONBLOCK);
        const ssize_t n = ::write(writeEnd.Get(), request.Input->data(), request.Input->size());
        if (n != static_cast<ssize_t>(request.Input->size())) {
            ADD_FAILURE() << "the input does not fit into the pipe";
            return result;
        }
    } else {
        in.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }

    // The arrays are built before the fork: in the child of a process with several threads,
    // allocating memory could wait for a lock that nobody will release.
    std::vector<std::string> args{program};
    args.insert(args.end(), request.Args.begin(), request.Args.end());
    std::vector<std::string> env = ChildEnvironment(request.Env);
    const std::vector<char*> argv = PointersTo(args);
    const std::vector<char*> envp = PointersTo(env);

    TDescriptor outFile;
    if (!request.StdoutPath.empty()) {
        outFile.Reset(::open(request.StdoutPath.c_str(), O_WRONLY | O_CLOEXEC));
        if (outFile.Get() < 0) {
            ADD_FAILURE() << "cannot open " << request.StdoutPath;
            return result;
        }
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << program;
        return result;
    }
    if (pid == 0) {
        // The copies that dup2 makes lack the close-on-exec flag, so they alone stay open in the
        // program.
        if (::dup2(in.Get(), STDIN_FILENO) < 0 || ::dup2(err.Get(), STDERR_FILENO) < 0)
            Abandon("cannot set up the standard descriptors\n");
        if (request.CloseStdout)
            ::close(STDOUT_FILENO);
        else if (::dup2(outFile.Get() >= 0 ? outFile.Get() : out.Get(), STDOUT_FILENO) < 0)
            Abandon("cannot set up the standard descriptors\n");
        if (request.CloseStderr)
            ::close(STDERR_FILENO);
        // The groups go first and the user last, because once the user is changed the right to
        // change groups is gone.
        if (request.User != nullptr && ::geteuid() == 0) {
            const gid_t groups[] = {request.User->Gid, request.User->SharedGid};
            if (::setgroups(2, groups) != 0 ||
                ::setresgid(request.User->Gid, request.User->Gid, request.User->Gid) != 0 ||
                ::setresuid(request.User->Uid, request.User->Uid, request.User->Uid) != 0)
                Abandon("cannot become the user\n");
        }
        if (!request.WorkFolder.empty() && ::chdir(request.WorkFolder.c_str()) != 0)
            Abandon("cannot enter the work folder\n");
        // A program expects the default action for a broken pipe, whatever its parent set.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &action, nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; the test then sees exit status 127.
        Abandon("cannot run the program\n");
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "cannot wait for " << program;
            return result;
        }
    }
    if (WIFEXITED(status))
        result.ExitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.Signal = WTERMSIG(status);

    ::lseek(out.Get(), 0, SEEK_SET);
    ::lseek(err.Get(), 0, SEEK_SET);
    result.Out = ReadRest(out.Get());
    result.Err = ReadRest(err.Get());
    if (request.Input) {
        ::fcntl(in.Get(), F_SETFL, O_NONBLOCK);
        // The parent's own read end kept the pipe alive, so bytes the child left are still in it.
        result.InputLeft = ReadRest(in.Get());
    }
    return result;
}

} // namespace datesort::test
