// Outputs on Windows: the new page goes into a temporary file beside the target, which is flushed and only
// then put in the target's place: ReplaceFileW for an existing target (the target's attributes and ACL stay
// with it), MoveFileExW for a new one. A failure at any step leaves the previous target as it was. Ctrl-C,
// Ctrl-Break and closing the console remove the temporary file before the program ends.
#include "Common.h"
#include "Platform.h"
#include "Win32Common.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <vector>

namespace datesort::platform {
namespace {

// Pieces smaller than this are gathered into one write; larger ones go to the system as they are.
constexpr std::size_t GatherSize = std::size_t{1} << 20;

// The attributes of an old target that its replacement keeps.
constexpr DWORD KeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Returns a name beside target (same folder, starting with "."), ending in a random part and extension.
std::string NameBeside(const std::string& target, std::mt19937_64& random, const char* extension) {
    const std::string_view name = FileNameOf(target);
    const std::string folder = target.substr(0, target.size() - name.size());
    // Kept short enough that the name fits wherever the target's name fits (255 UTF-16 units).
    std::wstring shortName = Wide(name).substr(0, 200);
    if (!shortName.empty() && shortName.back() >= 0xD800 && shortName.back() <= 0xDBFF)
        shortName.pop_back();
    return folder + "." + Narrow(shortName) + "." + RandomSuffix(random) + extension;
}

// A target that another program holds open: however the step that meets it says so, the message is the
// one for the sharing violation, as for a page held by another program.
TSystemCode HeldTargetCode(TSystemCode code) {
    return code == ERROR_UNABLE_TO_REMOVE_REPLACED || code == ERROR_LOCK_VIOLATION ? ERROR_SHARING_VIOLATION : code;
}

class TWin32OutputFile;

// --- Removing the temporary file on Ctrl-C ------------------------------------------------------------
//
// Windows runs a console's control handler on a thread of its own while the program goes on. The handler
// takes the lock that an output holds while it closes its temporary file and puts it in the target's place,
// so it never ends the program half way through a replacement; it then has every temporary file still
// there removed and ends the program with the status Windows gives a program ended by Ctrl-C.

std::mutex OutputsLock;
std::vector<TWin32OutputFile*> Outputs; // those whose temporary file exists, guarded by OutputsLock
std::once_flag HandlerInstalled;

BOOL WINAPI OnConsoleControl(DWORD event);

class TWin32OutputFile final : public TOutputFile {
public:
    explicit TWin32OutputFile(std::string path) : path_(std::move(path)), random_(std::random_device{}()) {}

    ~TWin32OutputFile() override {
        const std::lock_guard lock(OutputsLock);
        std::erase(Outputs, this);
        if (temp_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(temp_);
        if (!committed_ && !tempPath_.empty())
            ::DeleteFileW(SystemPath(tempPath_).c_str());
    }

    // Has the temporary file removed when the program ends. Called by the console's control handler with
    // OutputsLock held.
    void RemoveTemporary() noexcept {
        if (committed_ || tempPath_.empty())
            return;
        // The open file goes when the program's last handle of it is closed, at its end.
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (temp_ == INVALID_HANDLE_VALUE ||
            !::SetFileInformationByHandle(temp_, FileDispositionInfo, &disposition, sizeof disposition))
            ::DeleteFileW(SystemPath(tempPath_).c_str());
    }

    void Start(std::uint64_t size) {
        if (IsDeviceName(Wide(FileNameOf(path_))))
            throw CreateFailureWith(path_, "Windows keeps this name for a device");
        std::call_once(HandlerInstalled, [] { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); });
        const DWORD attributes = AttributesOf(path_);
        exists_ = attributes != INVALID_FILE_ATTRIBUTES;
        attributes_ = exists_ ? attributes & KeptAttributes : 0;
        // The codes a creation over these would meet.
        if (exists_ && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
            throw CreateFailure(path_, ERROR_ACCESS_DENIED);
        {
            const std::lock_guard lock(OutputsLock);
            for (int attempt = 0; attempt < 100; ++attempt) {
                tempPath_ = NameBeside(path_, random_, ".tmp");
                // No other program may open the new page until it is in place. DELETE lets an interrupt
                // have it removed through this handle.
                temp_ = ::CreateFileW(SystemPath(tempPath_).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
                if (temp_ != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
                    break;
            }
            if (temp_ == INVALID_HANDLE_VALUE) {
                const TSystemCode code = LastError();
                tempPath_.clear();
                throw CreateFailure(path_, code);
            }
            Outputs.push_back(this);
        }
        // Reserving the whole size first fails a full disk at once. Where it cannot reserve, the writes
        // find out.
        if (size > 0) {
            FILE_ALLOCATION_INFO allocation{};
            allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
            if (!::SetFileInformationByHandle(temp_, FileAllocationInfo, &allocation, sizeof allocation) &&
                ::GetLastError() == ERROR_DISK_FULL)
                throw EWriteError();
        }
        gathered_.reserve(GatherSize);
    }

    void Write(std::span<const std::string_view> pieces) override {
        for (std::string_view piece : pieces) {
            if (piece.size() < GatherSize) {
                if (gathered_.size() + piece.size() > GatherSize)
                    WriteGathered();
                gathered_.append(piece);
                continue;
            }
            WriteGathered();
            WriteWhole(piece);
        }
        WriteGathered();
    }

    void Flush() override {
        if (temp_ == INVALID_HANDLE_VALUE)
            return;
        if (!::FlushFileBuffers(temp_))
            throw EWriteError();
        // An interrupt waits until the new page is in place, or the old one back.
        const std::lock_guard lock(OutputsLock);
        HANDLE temp = temp_;
        temp_ = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(temp))
            throw EWriteError();
    }

    void Commit() override {
        Flush();
        const std::wstring target = SystemPath(path_);
        const std::wstring replacement = SystemPath(tempPath_);
        if (exists_) {
            // The old page goes to a backup name first, so a failed move can put it back.
            const std::string backupPath = NameBeside(path_, random_, ".old");
            const std::wstring backup = SystemPath(backupPath);
            if (::ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                               nullptr, nullptr)) {
                committed_ = true;
                ::DeleteFileW(backup.c_str());
                // Where the system has not carried them over itself (wine does not).
                if (attributes_ != 0)
                    ::SetFileAttributesW(target.c_str(), attributes_);
                return;
            }
            const TSystemCode code = LastError();
            if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
                ::MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
            // A target that went meanwhile is made anew.
            if (code != ERROR_FILE_NOT_FOUND)
                throw CreateFailure(path_, HeldTargetCode(code));
        }
        if (!::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw CreateFailure(path_, HeldTargetCode(LastError()));
        committed_ = true;
    }

private:
    void WriteWhole(std::string_view bytes) {
        while (!bytes.empty()) {
            DWORD n = 0;
            const auto ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
            if (!::WriteFile(temp_, bytes.data(), ask, &n, nullptr) || n == 0)
                throw EWriteError();
            bytes.remove_prefix(n);
        }
    }

    void WriteGathered() {
        WriteWhole(gathered_);
        gathered_.clear();
    }

    std::string path_; // as the caller named it
    std::string tempPath_;
    std::mt19937_64 random_;
    HANDLE temp_ = INVALID_HANDLE_VALUE;
    std::string gathered_;
    DWORD attributes_ = 0; // the old target's attributes that the new page keeps
    bool exists_ = false;
    bool committed_ = false;
};

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT &&
        event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    // Never released: the program ends here, without running its destructors on a thread that is not theirs.
    OutputsLock.lock();
    for (TWin32OutputFile* output : Outputs)
        output->RemoveTemporary();
    ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

} // namespace

void EndProgram(int status) noexcept {
    // As on Ctrl-C: never released, so no replacement is left half way.
    OutputsLock.lock();
    for (TWin32OutputFile* output : Outputs)
        output->RemoveTemporary();
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    ::ExitProcess(static_cast<UINT>(status));
}

std::unique_ptr<TOutputFile> TOutputFile::Create(const std::string& path, std::uint64_t size) {
    auto output = std::make_unique<TWin32OutputFile>(path);
    output->Start(size);
    return output;
}

} // namespace datesort::platform
