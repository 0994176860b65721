// Outputs on Windows: the new page goes into a temporary file beside the target, which is flushed and only
// then put in the target's place: ReplaceFileW for an existing target (the target's attributes and ACL stay
// with it), MoveFileExW for a new one. A failure at any step leaves the previous target as it was. As on
// Linux, an existing target keeps its own stored name, a symbolic link is written through (the file it
// points to is replaced, the link stays) and a file with several hard links is rewritten in place, its new
// size reserved first and the new page kept whole in a journal until the rewrite is flushed
// (Win32Journal.cpp). Ctrl-C, Ctrl-Break and closing the console remove the temporary file before the
// program ends, and wait for a replacement under way.
#include "OutputFailure.h"
#include "TempName.h"
#include "Platform.h"
#include "Win32Common.h"
#include "Win32Journal.h"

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
    std::wstring shortName = Utf16(name).substr(0, 200);
    if (!shortName.empty() && shortName.back() >= 0xD800 && shortName.back() <= 0xDBFF)
        shortName.pop_back();
    return folder + "." + Utf8(shortName) + "." + RandomSuffix(random) + extension;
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
    TWin32OutputFile(std::string path, bool heldPage)
        : path_(std::move(path)), heldPage_(heldPage), random_(std::random_device{}()) {}

    ~TWin32OutputFile() override {
        const std::lock_guard lock(OutputsLock);
        std::erase(Outputs, this);
        if (temp_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(temp_);
        if (target_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(target_);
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
        if (IsDeviceName(Utf16(FileNameOf(path_))))
            throw CreateFailureWith(path_, "Windows keeps this name for a device");
        std::call_once(HandlerInstalled, [] { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); });
        DWORD attributes = AttributesOf(path_);
        exists_ = attributes != INVALID_FILE_ATTRIBUTES;
        if (exists_) {
            FindTarget(attributes);
            attributes = AttributesOf(path_);
        }
        attributes_ = exists_ ? attributes & KeptAttributes : 0;
        // The codes a creation over these would meet.
        if (exists_ && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
            throw CreateFailure(path_, ERROR_ACCESS_DENIED);
        if (inPlace_) {
            OpenInPlace(size);
            return;
        }
        {
            const std::lock_guard lock(OutputsLock);
            for (int attempt = 0; attempt < 100; ++attempt) {
                tempPath_ = NameBeside(path_, random_, ".tmp");
                // No other program may open the new page until it is in place. DELETE lets an interrupt
                // have it removed through this handle.
                // Hidden, as a dot file is elsewhere, until it takes the target's place.
                temp_ = ::CreateFileW(SystemPath(tempPath_).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_HIDDEN, nullptr);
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
        if (inPlace_) {
            // Held until Commit, so that a failure before leaves the target as it was.
            for (std::string_view piece : pieces)
                held_.append(piece);
            return;
        }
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
        // An interrupt waits until the new page is in place, or the old one back: the console's handler
        // takes this lock before it removes anything.
        const std::lock_guard lock(OutputsLock);
        if (inPlace_) {
            CommitInPlace();
            return;
        }
        const std::wstring target = SystemPath(path_);
        const std::wstring replacement = SystemPath(tempPath_);
        // The new page shows as the old target did (a new target as a plain file), not hidden as the
        // temporary file was.
        ::SetFileAttributesW(replacement.c_str(), attributes_ != 0 ? attributes_ : FILE_ATTRIBUTE_NORMAL);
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
    // Takes the existing target's own stored name (its long name, in its stored case), follows a symbolic
    // link to the file it points to, and chooses a rewrite in place for a file with several hard links,
    // which a replacement would leave holding the old page under its other names.
    void FindTarget(DWORD attributes) {
        const std::string folder = path_.substr(0, path_.size() - FileNameOf(path_).size());
        // A name is taken only where it names the same file: wine gives a name that ends in a dot or a blank
        // without them, which may name another file.
        const auto sameFile = [identity = IdentityOf(path_)](const std::string& path) {
            return identity && IdentityOf(path) == identity;
        };
        WIN32_FIND_DATAW found{};
        HANDLE search = ::FindFirstFileW(SystemPath(path_).c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            ::FindClose(search);
            if (const std::string stored = folder + Utf8(found.cFileName); sameFile(stored))
                path_ = stored;
        }
        const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && search != INVALID_HANDLE_VALUE &&
                          found.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
        HANDLE file = ::CreateFileW(SystemPath(path_).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (link)
                throw CreateFailureWith(path_, "It is a symbolic link to a file that does not exist");
            return;
        }
        BY_HANDLE_FILE_INFORMATION information{};
        const bool known = ::GetFileInformationByHandle(file, &information) != 0;
        // The file opened is the one a link names (wine does not always show its links as such): where its
        // own path is not the target's, the link is written through to it.
        std::wstring final(MAX_PATH, L'\0');
        DWORD n = ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
        if (n >= final.size()) {
            final.resize(n);
            n = ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
        }
        ::CloseHandle(file);
        if (n > 0 && n < final.size()) {
            final.resize(n);
            const std::wstring own = SystemPath(path_);
            if (::CompareStringOrdinal(final.c_str(), static_cast<int>(final.size()), own.c_str(),
                                       static_cast<int>(own.size()), TRUE) != CSTR_EQUAL &&
                sameFile(Utf8(final)))
                path_ = Utf8(final);
        } else if (link) {
            throw CreateFailure(path_, LastError());
        }
        // The page this run holds open refuses every writer but a rename, this process's too: it is replaced as
        // one file, whatever its links.
        inPlace_ = known && information.nNumberOfLinks > 1 && !heldPage_;
    }

    // Opens the target to be rewritten in place and reserves its new size, so that a full disk fails here.
    void OpenInPlace(std::uint64_t size) {
        // Its attributes are read for the journal's header (its identity and size).
        target_ = ::CreateFileW(SystemPath(path_).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (target_ == INVALID_HANDLE_VALUE)
            throw CreateFailure(path_, HeldTargetCode(LastError()));
        held_.reserve(static_cast<std::size_t>(size));
        LARGE_INTEGER old{};
        if (size > 0 && ::GetFileSizeEx(target_, &old) && static_cast<std::uint64_t>(old.QuadPart) < size) {
            FILE_ALLOCATION_INFO allocation{};
            allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
            if (!::SetFileInformationByHandle(target_, FileAllocationInfo, &allocation, sizeof allocation) &&
                ::GetLastError() == ERROR_DISK_FULL)
                throw EWriteError();
        }
    }

    // Writes the held page into the journal, then over the target from its start, cuts it to the new size
    // and flushes it (Journal.h).
    void CommitInPlace() {
        const std::string_view content = held_;
        const std::optional<TFileIdentity> identity = IdentityOf(target_);
        const std::string canonical = win32::FinalPathOf(target_);
        LARGE_INTEGER old{};
        if (!identity || canonical.empty() || !::GetFileSizeEx(target_, &old))
            throw CreateFailure(path_, LastError());
        const TJournalHeader header{*identity, canonical, static_cast<std::uint64_t>(old.QuadPart), content.size()};
        win32::TWin32RewriteFiles files(target_, canonical);
        RewriteInPlace(files, header, content, rewriteHook_);
        committed_ = true;
    }

    void WriteWhole(std::string_view bytes) { WriteWhole(temp_, bytes); }

    static void WriteWhole(HANDLE file, std::string_view bytes) {
        while (!bytes.empty()) {
            DWORD n = 0;
            const auto ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
            if (!::WriteFile(file, bytes.data(), ask, &n, nullptr) || n == 0)
                throw EWriteError();
            bytes.remove_prefix(n);
        }
    }

    void WriteGathered() {
        WriteWhole(gathered_);
        gathered_.clear();
    }

    std::string path_; // as the caller named it; an existing target's stored name, or the file a link names
    std::string tempPath_;
    HANDLE target_ = INVALID_HANDLE_VALUE; // the target rewritten in place
    std::string held_;                     // the new page, when the target is rewritten in place
    bool inPlace_ = false;
    bool heldPage_; // the target is the page the run holds open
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

std::unique_ptr<TOutputFile> TOutputFile::CreateAhead(const std::string& /*path*/, std::uint64_t /*sizeHint*/,
                                                     bool /*heldPage*/) {
    return nullptr;
}

std::unique_ptr<TOutputFile> TOutputFile::Create(const std::string& path, std::uint64_t size,
                                               const std::function<void()>& letGo) {
    auto output = std::make_unique<TWin32OutputFile>(path, static_cast<bool>(letGo));
    output->Start(size);
    return output;
}

} // namespace datesort::platform
