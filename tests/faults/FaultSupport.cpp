#include "FaultSupport.h"

#include "datesort/Convert.h"
#include "datesort/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <random>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace datesort::test {
namespace {

void WriteAllTo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads the given descriptors until each reports its end or the deadline passes; false on the deadline.
bool ReadUntilEnd(std::vector<std::pair<int, std::string*>> sources, std::chrono::steady_clock::time_point deadline) {
    char buffer[65536];
    while (!sources.empty()) {
        std::vector<pollfd> polls;
        for (const auto& source : sources)
            polls.push_back({source.first, POLLIN, 0});
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const int ready = ::poll(polls.data(), polls.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        for (std::size_t k = polls.size(); k-- > 0;) {
            if (polls[k].revents == 0)
                continue;
            const ssize_t n = ::read(polls[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sources[k].second->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(polls[k].fd);
                sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
    }
    return true;
}

// Waits for pid until the deadline; kills it once the deadline has passed.
TChildResult Reap(pid_t pid, bool timedOut) {
    if (timedOut)
        ::kill(pid, SIGKILL);
    TChildResult result = WaitChild(pid);
    result.TimedOut = timedOut;
    return result;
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

// A program's argument and environment vectors, made before forking: a child of a process with threads
// may only make async-signal-safe calls, so it must not allocate.
struct TExecVectors {
    std::vector<std::string> Strings;
    std::vector<char*> Argv;
    std::vector<char*> Envp;

    TExecVectors(const std::string& program, const std::vector<std::string>& args) {
        Strings.push_back(program);
        Strings.insert(Strings.end(), args.begin(), args.end());
        for (std::string& text : Strings)
            Argv.push_back(text.data());
        Argv.push_back(nullptr);
        for (char** variable = environ; *variable != nullptr; ++variable)
            if (std::string_view(*variable).substr(0, 7) != "LC_ALL=")
                Envp.push_back(*variable);
        Envp.push_back(const_cast<char*>("LC_ALL=C"));
        Envp.push_back(nullptr);
    }
};

// In the child: puts the descriptors in place and runs the program; never returns.
[[noreturn]] void ExecChild(const TExecVectors& exec, const std::string& workFolder, int in, int out, int err) {
    if (in >= 0)
        ::dup2(in, STDIN_FILENO);
    else
        ::close(STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (!workFolder.empty() && ::chdir(workFolder.c_str()) != 0)
        ::_exit(126);
    ::execve(exec.Argv[0], exec.Argv.data(), exec.Envp.data());
    ::_exit(127);
}

} // namespace

TChildResult RunInChild(const std::function<std::string()>& body, std::chrono::seconds limit) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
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
        WriteAllTo(report[1], text);
        ::_exit(0);
    }
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return {};
    }
    std::string text;
    const bool ended = ReadUntilEnd({{report[0], &text}}, deadline);
    TChildResult result = Reap(pid, !ended);
    result.Report = text;
    return result;
}

const char* StdinName(TStdin kind) {
    switch (kind) {
    case TStdin::Null:
        return "standard input /dev/null";
    case TStdin::Closed:
        return "standard input closed";
    case TStdin::Terminal:
        return "standard input a terminal";
    case TStdin::SilentPipe:
        return "standard input a pipe that stays silent";
    }
    return "?";
}

pid_t StartProgram(const std::string& program, const TProgramRequest& request) {
    const TExecVectors exec(program, request.Args);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0)
        ExecChild(exec, request.WorkFolder, request.Stdin == TStdin::Closed ? -1 : null, null, null);
    ::close(null);
    return pid;
}

TChildResult RunProgram(const std::string& program, const TProgramRequest& request, std::chrono::seconds limit) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    int in = -1;
    int keep = -1; // the parent's end of a terminal or pipe input, held open until the child ends
    std::string slave;
    switch (request.Stdin) {
    case TStdin::Null:
        in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        break;
    case TStdin::Closed:
        break;
    case TStdin::Terminal:
        keep = OpenTerminal(slave);
        in = keep < 0 ? -1 : ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (in < 0) {
            ADD_FAILURE() << "no terminal can be opened here";
            return {};
        }
        break;
    case TStdin::SilentPipe: {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            return {};
        in = pipeEnds[0];
        keep = pipeEnds[1];
        break;
    }
    }
    int outTarget = out[1];
    if (!request.StdoutPath.empty())
        outTarget = ::open(request.StdoutPath.c_str(), O_WRONLY | O_CLOEXEC);

    const TExecVectors exec(program, request.Args);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const pid_t pid = ::fork();
    if (pid == 0)
        ExecChild(exec, request.WorkFolder, in, outTarget, err[1]);
    ::close(out[1]);
    ::close(err[1]);
    if (in >= 0)
        ::close(in);
    if (outTarget != out[1])
        ::close(outTarget);
    TChildResult result;
    const bool ended = ReadUntilEnd({{out[0], &result.Report}, {err[0], &result.Err}}, deadline);
    std::string report = std::move(result.Report), errText = std::move(result.Err);
    result = Reap(pid, !ended);
    result.Report = std::move(report);
    result.Err = std::move(errText);
    if (keep >= 0)
        ::close(keep);
    return result;
}

TChildResult WaitChild(pid_t pid) {
    TChildResult result;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return result;
        }
    }
    if (WIFEXITED(status))
        result.ExitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.Signal = WTERMSIG(status);
    return result;
}

TTmpfs::TTmpfs(const std::string& folder, const std::string& options) : folder_(folder), options_(options) {
    if (::geteuid() != 0) {
        reason_ = "mounting a small file system needs root";
        return;
    }
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

TTmpfs::~TTmpfs() {
    if (mounted_ && ::umount2(folder_.c_str(), 0) != 0)
        ::umount2(folder_.c_str(), MNT_DETACH);
}

bool TTmpfs::RemountReadOnly() {
    return mounted_ && ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                               options_.c_str()) == 0;
}

const char* LockName(TLockKind kind) {
    switch (kind) {
    case TLockKind::OfdWrite:
        return "write lock on an open file description";
    case TLockKind::OfdRead:
        return "read lock on an open file description";
    case TLockKind::PosixWrite:
        return "classic process write lock";
    }
    return "?";
}

TLockHolder::TLockHolder(const std::string& path, TLockKind kind) {
    int ready[2], control[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(control, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(control[1]);
        const int fd = ::open(path.c_str(), kind == TLockKind::OfdRead ? O_RDONLY : O_RDWR);
        struct flock lock {};
        lock.l_type = kind == TLockKind::OfdRead ? F_RDLCK : F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool held = fd >= 0 && ::fcntl(fd, kind == TLockKind::PosixWrite ? F_SETLK : F_OFD_SETLK, &lock) == 0;
        WriteAllTo(ready[1], held ? "y" : "n");
        char c;
        while (::read(control[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(control[0]);
    control_ = control[1];
    char answer = 'n';
    while (::read(ready[0], &answer, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    held_ = answer == 'y';
}

TLockHolder::~TLockHolder() {
    Release();
}

void TLockHolder::Release() {
    if (control_ >= 0)
        ::close(control_);
    control_ = -1;
    if (pid_ > 0)
        WaitChild(pid_);
    pid_ = -1;
    held_ = false;
}

std::string ReadLarge(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string MakePage(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // Text lines are cut from a pool of letters, which is far quicker than drawing every letter.
    std::string pool(1 << 16, ' ');
    for (char& c : pool)
        c = static_cast<char>(pick('a', 'z'));
    std::string page = "<html><head><title>Generated page " + std::to_string(seed) + "</title></head><body>\r\n";
    page.reserve(size + 4096);
    while (page.size() < size) {
        page += "<p>" + std::string(MonthNames[static_cast<std::size_t>(pick(0, 11))]) + " " +
                std::to_string(pick(1, 28)) + ", " + std::to_string(pick(1990, 2030)) + " item " +
                std::to_string(page.size()) + "\r\n";
        for (int line = pick(1, 8); line > 0; --line) {
            page.append(pool, static_cast<std::size_t>(pick(0, 60000)), static_cast<std::size_t>(pick(0, 160)));
            page += "\r\n";
        }
    }
    page += std::string(DefaultStopper) + "\r\n</body></html>\r\n";
    return page;
}

std::string CliPath() {
    return DATESORT_CLI;
}

} // namespace datesort::test
