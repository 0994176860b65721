// The files of a rewrite in place on Windows, and the completion of an interrupted one; see Win32Journal.h
// and Journal.h.
#include "Win32Journal.h"

#include "OutputFailure.h"

#include <aclapi.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace datesort::platform {
namespace {

// Closes a handle when it goes.
class THandle {
public:
    explicit THandle(HANDLE handle) : handle_(handle) {}
    ~THandle() { Close(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close() {
        if (Valid())
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// Returns the folder that holds path, without a separator at its end (except a drive's root).
std::string FolderOf(const std::string& path) {
    std::string folder = path.substr(0, path.size() - FileNameOf(path).size());
    if (folder.size() > 1 && IsSeparator(folder.back()) && folder[folder.size() - 2] != ':')
        folder.pop_back();
    return folder;
}

std::string JournalBeside(const std::string& canonical) {
    return JoinPath(FolderOf(canonical), JournalNameBeside(FileNameOf(canonical)));
}

// Returns the user's folder for journals, %LOCALAPPDATA%\Datesort; empty when that setting names no
// absolute folder.
std::string StateFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), static_cast<DWORD>(folder.size()));
    if (n >= folder.size()) {
        folder.resize(n);
        n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), static_cast<DWORD>(folder.size()));
    }
    if (n == 0 || n >= folder.size())
        return {};
    folder.resize(n);
    const bool absolute = (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
                          folder.starts_with(L"\\\\");
    return absolute ? JoinPath(Utf8(folder), "Datesort") : std::string();
}

// Makes the state folder where it is missing. Returns 0 when it is then a folder (not a link to one),
// else the system's code of the failure.
TSystemCode MakeStateFolder(const std::string& folder) {
    if (!::CreateDirectoryW(SystemPath(folder).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return LastError();
    const DWORD attributes = AttributesOf(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LastError();
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
               ? 0
               : ERROR_ACCESS_DENIED;
}

// Creates a new hidden journal at path, replacing a stale one; CREATE_NEW never opens what stands there.
HANDLE CreateJournal(const std::string& path) {
    const std::wstring system = SystemPath(path);
    if (!::DeleteFileW(system.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return INVALID_HANDLE_VALUE;
    return ::CreateFileW(system.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN,
                         nullptr);
}

// The part of a read or write handed to the system at once.
DWORD ChunkOf(std::size_t left) {
    return static_cast<DWORD>(std::min<std::size_t>(left, std::size_t{1} << 30));
}

OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// Writes bytes whole at offset. Returns false when the system takes no more.
bool WriteAllAt(HANDLE file, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        OVERLAPPED at = At(offset);
        DWORD n = 0;
        if (!::WriteFile(file, bytes.data(), ChunkOf(bytes.size()), &n, &at) || n == 0)
            return false;
        bytes.remove_prefix(n);
        offset += n;
    }
    return true;
}

// Reads the whole journal open at file, of size bytes.
bool ReadWhole(HANDLE file, std::string& bytes, std::size_t size) {
    bytes.resize(size);
    for (std::size_t done = 0; done < size;) {
        OVERLAPPED at = At(done);
        DWORD n = 0;
        if (!::ReadFile(file, bytes.data() + done, ChunkOf(size - done), &n, &at) || n == 0)
            return false;
        done += n;
    }
    return true;
}

// Flushes the folder's entries to the disk. A system or file system that flushes no folder (NTFS keeps
// its entries in its own log) says so with one of these codes; nothing more is to be done there.
bool FlushFolder(const std::string& folder) {
    const THandle handle(::CreateFileW(SystemPath(folder).c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.Valid())
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    if (::FlushFileBuffers(handle.Get()))
        return true;
    const DWORD code = ::GetLastError();
    return code == ERROR_INVALID_FUNCTION || code == ERROR_ACCESS_DENIED || code == ERROR_INVALID_PARAMETER;
}

// Returns whether the file open at handle is the user's own: its owner is the user, or the owner the
// user's new files are given (the administrators' group, for an administrator's elevated program).
bool OwnedByUser(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS)
        return false;
    bool mine = false;
    HANDLE token = nullptr;
    if (owner != nullptr && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            DWORD size = 0;
            ::GetTokenInformation(token, kind, nullptr, 0, &size);
            std::vector<std::byte> buffer(size);
            if (size == 0 || !::GetTokenInformation(token, kind, buffer.data(), size, &size))
                continue;
            const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                               : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
            mine = mine || ::EqualSid(sid, owner);
        }
        ::CloseHandle(token);
    }
    ::LocalFree(descriptor);
    return mine;
}

// The outcome of one journal's place.
enum class TFound { Nothing, Completed, Locked };

// Completes the rewrite of the target at canonical from the journal at journalPath, when it is one.
TFound CompleteFrom(const std::string& journalPath, const std::string& canonical) {
    // Shared for removal, so that a run whose rewrite ends meanwhile still removes its journal.
    THandle journal(::CreateFileW(SystemPath(journalPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!journal.Valid())
        return TFound::Nothing;
    // Only a plain file of the user's own, with no other name, is ever read: another user's file under that
    // name says nothing about this user's page.
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(journal.Get(), &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        information.nNumberOfLinks != 1 || !OwnedByUser(journal.Get()))
        return TFound::Nothing;
    // The target is opened as a rewrite holds it, for writing (and its attributes' reading) and shared with
    // readers only: the handle of a run whose rewrite is under way refuses this one, and its journal is never
    // touched.
    const THandle target(::CreateFileW(SystemPath(canonical).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!target.Valid())
        return ::GetLastError() == ERROR_SHARING_VIOLATION ? TFound::Locked : TFound::Nothing;
    BY_HANDLE_FILE_INFORMATION targetInformation{};
    LARGE_INTEGER targetSize{};
    const std::optional<TFileIdentity> identity = IdentityOf(target.Get());
    if (!identity || !::GetFileInformationByHandle(target.Get(), &targetInformation) ||
        (targetInformation.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !::GetFileSizeEx(target.Get(), &targetSize))
        return TFound::Nothing;
    const std::uint64_t journalSize = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    std::string bytes;
    const bool read = ReadWhole(journal.Get(), bytes, static_cast<std::size_t>(journalSize));
    journal.Close();
    const std::optional<TJournal> found = read ? ReadJournal(bytes) : std::nullopt;
    if (!found) {
        // Cut short while it was written: the target was never touched.
        if (read && ::DeleteFileW(SystemPath(journalPath).c_str()))
            FlushFolder(FolderOf(journalPath));
        return TFound::Nothing;
    }
    if (found->Header.TargetPath != canonical || found->Header.Target != *identity ||
        !SizeFitsRewrite(found->Header, static_cast<std::uint64_t>(targetSize.QuadPart)))
        return TFound::Nothing;
    // The very file the journal was written for, as the rewrite left it.
    win32::TWin32RewriteFiles files(target.Get(), canonical, journalPath);
    RedoRewrite(files, found->Content, {});
    return TFound::Completed;
}

} // namespace

bool CompleteInterruptedRewrite(const std::string& path) {
    // Asking for no access opens even a file that another program holds; only its path is read here.
    const THandle file(::CreateFileW(SystemPath(path).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
    const std::string canonical = file.Valid() ? win32::FinalPathOf(file.Get()) : std::string();
    if (canonical.empty())
        return false;
    // A journal stands beside its target or, where that folder did not take it, in the state folder.
    std::vector<std::string> places{JournalBeside(canonical)};
    if (const std::string state = StateFolder(); !state.empty())
        places.push_back(JoinPath(state, JournalNameInState(canonical)));
    bool completed = false;
    for (const std::string& place : places) {
        if (AttributesOf(place) == INVALID_FILE_ATTRIBUTES)
            continue;
        const TFound found = CompleteFrom(place, canonical);
        if (found == TFound::Locked)
            break;
        completed = completed || found == TFound::Completed;
    }
    return completed;
}

namespace win32 {

std::string FinalPathOf(HANDLE file) {
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
    if (n >= final.size()) {
        final.resize(n);
        n = ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
    }
    if (n == 0 || n >= final.size())
        return {};
    final.resize(n);
    return Utf8(final);
}

TWin32RewriteFiles::TWin32RewriteFiles(HANDLE target, std::string canonical, std::string journalPath)
    : target_(target), canonical_(std::move(canonical)), journalPath_(std::move(journalPath)) {}

TWin32RewriteFiles::~TWin32RewriteFiles() {
    if (journal_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(journal_);
}

void TWin32RewriteFiles::WriteJournal(std::span<const std::string_view> pieces) {
    // Beside the target where its folder takes it; else (a folder the user may not write, or a name there
    // the user may not replace) in the state folder.
    const std::string folder = FolderOf(canonical_);
    const std::string beside = JournalBeside(canonical_);
    std::string path = beside;
    HANDLE journal = FolderWritable(folder) ? CreateJournal(path) : INVALID_HANDLE_VALUE;
    if (journal == INVALID_HANDLE_VALUE) {
        const std::string state = StateFolder();
        if (state.empty())
            throw CreateFailureWith(beside, "There is no application data folder for the journal");
        if (const TSystemCode code = MakeStateFolder(state); code != 0)
            throw CreateFailure(state, code);
        path = JoinPath(state, JournalNameInState(canonical_));
        journal = CreateJournal(path);
        if (journal == INVALID_HANDLE_VALUE)
            throw CreateFailure(path, LastError());
    }
    journal_ = journal;
    journalPath_ = path;
    std::uint64_t at = 0;
    for (const std::string_view piece : pieces) {
        if (!WriteAllAt(journal_, piece, at))
            throw EWriteError();
        at += piece.size();
    }
}

void TWin32RewriteFiles::FlushJournal() {
    if (!::FlushFileBuffers(journal_))
        throw EWriteError();
}

void TWin32RewriteFiles::FlushJournalFolder() {
    if (!FlushFolder(FolderOf(journalPath_)))
        throw EWriteError();
}

// The new size is reserved when the target is opened (FileAllocationInfo): nothing is left to do here.
void TWin32RewriteFiles::PrepareTarget(std::uint64_t) {}

void TWin32RewriteFiles::WriteTarget(std::uint64_t offset, std::string_view bytes) {
    if (!WriteAllAt(target_, bytes, offset))
        throw EWriteError();
}

void TWin32RewriteFiles::CutTarget(std::uint64_t size) {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(target_, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(target_))
        throw EWriteError();
}

void TWin32RewriteFiles::FlushTarget() {
    if (!::FlushFileBuffers(target_))
        throw EWriteError();
}

void TWin32RewriteFiles::RemoveJournal() noexcept {
    if (journalPath_.empty())
        return;
    if (journal_ != INVALID_HANDLE_VALUE) {
        ::CloseHandle(journal_);
        journal_ = INVALID_HANDLE_VALUE;
    }
    // A removal lost to a power cut would let a later run take the journal for an interrupted rewrite.
    if (::DeleteFileW(SystemPath(journalPath_).c_str()))
        FlushFolder(FolderOf(journalPath_));
    journalPath_.clear();
}

} // namespace win32
} // namespace datesort::platform
