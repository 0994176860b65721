// Runs a program as a child process on POSIX (ChildProcess.h): fork and execve, standard output and error
// caught in memory files, standard input a pipe filled before the child starts, /dev/null, nothing, a
// terminal or a silent pipe; the limit is kept by waiting on a descriptor of the process.
// Code run in a forked child (RunInChild) hands back what it returned through a pipe.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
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
    // Gives the descriptor up without closing it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Returns the test's environment with LC_ALL=C and then the given settings put over it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry)
        env.emplace_back(*entry);
    auto put = [&env](const std::string& setting) {
        const std::string prefix = setting.substr(0, setting.find('=') + 1);
        std::erase_if(env, [&prefix](const std::string& entry) { return entry.starts_with(prefix); });
        env.push_back(setting);
    };
    put("LC_ALL=C");
    for (const std::string& setting : settings)
        put(setting);
    return env;
}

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

// Opens a terminal pair and returns the master; sets slave to the terminal's path. -1 when there is none.
int OpenTerminal(std::string& slave) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return -1;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname(master) == nullptr) {
        ::close(master);
        return -1;
    }
    slave = ::ptsname(master);
    return master;
}

// Waits until pid has ended or deadline has passed; false on the deadline. The child is not reaped.
bool EndsBefore(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    const TDescriptor process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (process.Get() >= 0) {
            pollfd ready{process.Get(), POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(left.count()));
        } else {
            // Without process descriptors (kernels before 5.3) the child is looked at now and then.
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
}

} // namespace

std::string ReadRest(int fd) {
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

TRunResult WaitChild(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    TRunResult result;
    if (!EndsBefore(pid, deadline)) {
        result.TimedOut = true;
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "cannot wait for child " << pid << ": " << std::strerror(errno);
            return result;
        }
    }
    if (WIFEXITED(status))
        result.ExitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.Signal = WTERMSIG(status);
    return result;
}

TRunResult RunInChild(const std::function<std::string()>& body, std::chrono::seconds limit) {
    // The report is read once the child has ended, so it must fit into the pipe: a hanging body cannot
    // hold the test up, and no limit the body sets on file sizes stops it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    ::fcntl(report[1], F_SETPIPE_SZ, 1 << 20);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& error) {
            text = std::string("body threw: ") + error.what();
        }
        WriteAll(report[1], text);
        ::_exit(0);
    }
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return {};
    }
    TRunResult result = WaitChild(pid, deadline);
    result.Out = ReadRest(report[0]);
    ::close(report[0]);
    return result;
}

TRunResult RunAsUser(const TOrdinaryUser& user, const std::function<std::string()>& body) {
    return RunInChild([&]() -> std::string {
        if (!BecomeUser(user))
            return "cannot become the user";
        return body();
    });
}

TRunningProgram::TRunningProgram(const std::string& program, const TRunRequest& request)
    : deadline_(std::chrono::steady_clock::now() + request.Limit) {
    TDescriptor out(::memfd_create("stdout", MFD_CLOEXEC));
    TDescriptor err(::memfd_create("stderr", MFD_CLOEXEC));
    if (out.Get() < 0 || err.Get() < 0) {
        ADD_FAILURE() << "cannot make the output files";
        return;
    }

    TDescriptor in;
    TDescriptor keep;
    if (request.Input) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "cannot make the input pipe";
            return;
        }
        in.Reset(ends[0]);
        TDescriptor writeEnd(ends[1]);
        // The whole input goes in before the child starts, so nothing can wait on anything.
        ::fcntl(writeEnd.Get(), F_SETFL, O_NONBLOCK);
        const ssize_t n = ::write(writeEnd.Get(), request.Input->data(), request.Input->size());
        if (n != static_cast<ssize_t>(request.Input->size())) {
            ADD_FAILURE() << "the input does not fit into the pipe";
            return;
        }
    } else if (request.Stdin == TStdin::Null) {
        in.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    } else if (request.Stdin == TStdin::Terminal) {
        std::string slave;
        keep.Reset(OpenTerminal(slave));
        if (keep.Get() >= 0)
            in.Reset(::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (in.Get() < 0) {
            ADD_FAILURE() << "no terminal can be opened here";
            return;
        }
    } else if (request.Stdin == TStdin::SilentPipe) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "cannot make the input pipe";
            return;
        }
        in.Reset(ends[0]);
        keep.Reset(ends[1]);
    }

    std::vector<std::string> args{program};
    args.insert(args.end(), request.Args.begin(), request.Args.end());
    std::vector<std::string> env = ChildEnvironment(request.Env);
    const std::vector<char*> argv = PointersTo(args);
    const std::vector<char*> envp = PointersTo(env);

    TDescriptor outFile;
    if (!request.StdoutPath.empty()) {
        outFile.Reset(
            ::open(request.StdoutPath.c_str(), O_WRONLY | O_CLOEXEC | (request.StdoutAppends ? O_APPEND : 0)));
        if (outFile.Get() < 0) {
            ADD_FAILURE() << "cannot open " << request.StdoutPath;
            return;
        }
    } else if (request.StdoutReaderGone) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "cannot make the output pipe";
            return;
        }
        ::close(ends[0]);
        outFile.Reset(ends[1]);
    }

    TDescriptor errTerminal;
    TDescriptor errSlave;
    if (request.StderrTerminal) {
        std::string slave;
        errTerminal.Reset(OpenTerminal(slave));
        if (errTerminal.Get() >= 0)
            errSlave.Reset(::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (errSlave.Get() < 0) {
            ADD_FAILURE() << "no terminal can be opened here";
            return;
        }
    }

    // Between fork and exec the child makes async-signal-safe calls only: the test may run threads.
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << program;
        return;
    }
    if (pid == 0) {
        if (in.Get() < 0)
            ::close(STDIN_FILENO);
        else if (::dup2(in.Get(), STDIN_FILENO) < 0)
            Abandon("cannot set up the standard descriptors\n");
        if (::dup2(errSlave.Get() >= 0 ? errSlave.Get() : err.Get(), STDERR_FILENO) < 0)
            Abandon("cannot set up the standard descriptors\n");
        if (request.CloseStdout)
            ::close(STDOUT_FILENO);
        else if (::dup2(outFile.Get() >= 0 ? outFile.Get() : out.Get(), STDOUT_FILENO) < 0)
            Abandon("cannot set up the standard descriptors\n");
        if (request.CloseStderr)
            ::close(STDERR_FILENO);
        if (request.User != nullptr && !BecomeUser(*request.User))
            Abandon("cannot become the user\n");
        if (!request.WorkFolder.empty() && ::chdir(request.WorkFolder.c_str()) != 0)
            Abandon("cannot enter the work folder\n");
        // A program expects the default action for a broken pipe, whatever its parent set.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &action, nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        Abandon("cannot run the program\n");
    }
    pid_ = pid;
    out_ = out.Release();
    err_ = err.Release();
    keep_ = keep.Release();
    errTerminal_ = errTerminal.Release();
    if (request.Input)
        in_ = in.Release();
}

TRunningProgram::~TRunningProgram() {
    if (pid_ > 0)
        WaitChild(pid_, std::chrono::steady_clock::now());
    for (const int fd : {in_, keep_, out_, err_, errTerminal_})
        if (fd >= 0)
            ::close(fd);
}

bool TRunningProgram::Ended() const {
    return pid_ <= 0 || EndsBefore(pid_, std::chrono::steady_clock::now());
}

TRunResult TRunningProgram::Wait() {
    if (pid_ <= 0)
        return {};
    TRunResult result = WaitChild(pid_, deadline_);
    pid_ = -1;
    ::lseek(out_, 0, SEEK_SET);
    ::lseek(err_, 0, SEEK_SET);
    result.Out = ReadRest(out_);
    result.Err = ReadRest(err_);
    if (errTerminal_ >= 0) {
        // What the terminal holds; with the child gone, a read past it fails (EIO) or would wait.
        ::fcntl(errTerminal_, F_SETFL, O_NONBLOCK);
        result.Err = ReadRest(errTerminal_);
    }
    if (in_ >= 0) {
        ::fcntl(in_, F_SETFL, O_NONBLOCK);
        result.InputLeft = ReadRest(in_);
    }
    return result;
}

TRunResult RunProgram(const std::string& program, const TRunRequest& request) {
    TRunningProgram child(program, request);
    return child.Wait();
}

} // namespace datesort::test
