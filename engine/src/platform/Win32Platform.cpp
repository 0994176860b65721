// The platform layer on Windows: pages opened shared for reading only and mapped, standard input read to its
// end, folders, the standard streams, the user's date separator and the system's texts. Paths are UTF-8
// here and UTF-16 at the system. Outputs are in Win32Output.cpp; the helpers both files share are in
// Win32Common.h.
#include "DateSeparator.h"
#include "Platform.h"
#include "Win32Common.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <new>
#include <random>
#include <thread>

namespace datesort::platform {

// --- Texts and paths --------------------------------------------------------------------------------------

std::wstring Utf16(std::string_view text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::wstring FullWide(const std::wstring& path) {
    if (path.empty())
        return path;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return path;
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

DWORD AttributesOf(const std::string& path) {
    return ::GetFileAttributesW(SystemPath(path).c_str());
}

namespace {

bool IsFolder(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// --- Page bytes --------------------------------------------------------------------------------------------

class TMappedBytes final : public TPageBytes {
public:
    // file is a handle of the page's own, held for as long as the view is: while it is open the page's
    // sharing mode keeps writers out, and Windows refuses to cut short a file that has a view mapped.
    TMappedBytes(const void* data, std::size_t size, HANDLE file) : data_(data), size_(size), file_(file) {}
    ~TMappedBytes() override {
        if (data_ != nullptr)
            ::UnmapViewOfFile(data_);
        if (file_ != nullptr)
            ::CloseHandle(file_);
    }
    std::string_view Bytes() const noexcept override { return {static_cast<const char*>(data_), size_}; }
    bool Mapped() const noexcept override { return data_ != nullptr; }

private:
    const void* data_;
    std::size_t size_;
    HANDLE file_;
};

// The state of an open file that another program's change would alter.
struct TFileState {
    std::uint64_t Size = 0;
    FILETIME Written{};
    LARGE_INTEGER Changed{}; // the last change of content or attributes
};

bool StateOf(HANDLE handle, TFileState& state) {
    LARGE_INTEGER size{};
    FILE_BASIC_INFO basic{};
    if (!::GetFileSizeEx(handle, &size) || !::GetFileTime(handle, nullptr, nullptr, &state.Written) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return false;
    state.Size = static_cast<std::uint64_t>(size.QuadPart);
    state.Changed = basic.ChangeTime;
    return true;
}

bool IsOutOfMemory(DWORD code) {
    return code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY || code == ERROR_COMMITMENT_LIMIT;
}

class TWin32InputFile final : public TInputFile {
public:
    TWin32InputFile(HANDLE handle, bool ownsHandle, bool regular, const TFileState& state, std::string path = {})
        : handle_(handle), ownsHandle_(ownsHandle), regular_(regular), size_(state.Size), opened_(state),
          path_(std::move(path)) {}
    ~TWin32InputFile() override {
        if (ownsHandle_ && handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }
    bool IsRegular() const noexcept override { return regular_; }
    std::uint64_t Size() const noexcept override { return regular_ ? size_ : 0; }
    std::unique_ptr<TPageBytes> Map() override {
        // An empty file cannot be mapped; it has no bytes to show anyway.
        if (size_ == 0)
            return std::make_unique<TMappedBytes>(nullptr, 0, nullptr);
        if (size_ > SIZE_MAX)
            throw std::bad_alloc();
        HANDLE mapping = ::CreateFileMappingW(handle_, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping == nullptr)
            throw MapFailure(::GetLastError());
        const void* data = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size_));
        const DWORD code = ::GetLastError();
        // The view keeps the mapping alive.
        ::CloseHandle(mapping);
        if (data == nullptr)
            throw MapFailure(code);
        HANDLE file = nullptr;
        if (!::DuplicateHandle(::GetCurrentProcess(), handle_, ::GetCurrentProcess(), &file, 0, FALSE,
                               DUPLICATE_SAME_ACCESS)) {
            const DWORD duplicateCode = ::GetLastError();
            ::UnmapViewOfFile(data);
            throw ReadFailure(static_cast<TSystemCode>(duplicateCode));
        }
        return std::make_unique<TMappedBytes>(data, static_cast<std::size_t>(size_), file);
    }
    std::size_t Read(char* buffer, std::size_t size) override {
        DWORD n = 0;
        const auto ask = static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
        if (!::ReadFile(handle_, buffer, ask, &n, nullptr)) {
            const DWORD code = ::GetLastError();
            // A pipe whose writer has gone counts as the end of the input.
            if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF)
                return 0;
            throw ReadFailure(static_cast<TSystemCode>(code));
        }
        return n;
    }
    bool ChangedSinceOpened() const noexcept override {
        if (!regular_ || handle_ == INVALID_HANDLE_VALUE)
            return false;
        TFileState now;
        if (!StateOf(handle_, now) || now.Size != size_ || ::CompareFileTime(&now.Written, &opened_.Written) != 0 ||
            now.Changed.QuadPart != opened_.Changed.QuadPart)
            return true;
        // The sharing lets other programs rename or delete the page (so that it can be replaced by its own
        // output): one that saves by moving a new file into its place leaves this one unchanged, and one
        // deleted stays until it is closed.
        FILE_STANDARD_INFO standard{};
        if (!::GetFileInformationByHandleEx(handle_, FileStandardInfo, &standard, sizeof standard) ||
            standard.DeletePending)
            return true;
        return !IsFileAt(path_);
    }
    std::string StoredName() const override {
        if (!regular_ || handle_ == INVALID_HANDLE_VALUE)
            return {};
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = ::GetFinalPathNameByHandleW(handle_, path.data(), static_cast<DWORD>(path.size()),
                                                        FILE_NAME_NORMALIZED);
            if (n == 0)
                return {};
            if (n < path.size()) {
                path.resize(n);
                break;
            }
            path.resize(n);
        }
        // Taken only where it names this very file in the page's folder: wine gives a name that ends in a dot
        // or a blank without them, which may name another file.
        const std::string name = Utf8(path.substr(path.find_last_of(L'\\') + 1));
        const std::string there = path_.substr(0, path_.size() - FileNameOf(path_).size()) + name;
        const auto identity = IdentityOf(there);
        return identity && identity == IdentityOf(handle_) ? name : std::string();
    }
    bool IsFileAt(const std::string& path) const noexcept override {
        if (handle_ == INVALID_HANDLE_VALUE)
            return false;
        const auto there = IdentityOf(path);
        return there && there == IdentityOf(handle_);
    }
    bool IsStandardOutput() const noexcept override {
        HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        if (handle_ == INVALID_HANDLE_VALUE || out == nullptr || out == INVALID_HANDLE_VALUE ||
            ::GetFileType(out) != FILE_TYPE_DISK)
            return false;
        const auto theirs = IdentityOf(out);
        return theirs && theirs == IdentityOf(handle_);
    }
    // Writers stay refused by the sharing mode; renaming the page, this process's own replacement of it
    // among others, was never refused.
    void ReleaseLock() noexcept override {}

private:
    static EInOutError MapFailure(DWORD code) {
        if (IsOutOfMemory(code))
            throw std::bad_alloc();
        return ReadFailure(static_cast<TSystemCode>(code));
    }

    HANDLE handle_;
    bool ownsHandle_;
    bool regular_;
    std::uint64_t size_;
    TFileState opened_; // as it was when opened
    std::string path_;  // the page's path, which should go on naming this file
};

} // namespace

// --- Failures -----------------------------------------------------------------------------------------

TSystemCode LastError() noexcept {
    return static_cast<TSystemCode>(::GetLastError());
}

// Windows' own codes are the ones the message table was made for: 2, 3, 4 and 5 are the failures the table
// names, 32 a sharing violation, and every other code shows as "I/O error N".
EInOutError OpenFailure(TSystemCode code, const std::string& /*path*/) {
    return EInOutError(code);
}

EInOutError ReadFailure(TSystemCode code) {
    return EInOutError(code);
}

std::string SystemText(TSystemCode code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                         nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const std::wstring wide(buffer != nullptr ? buffer : L"", length);
    ::LocalFree(buffer);
    // What is trimmed is ASCII, the same in UTF-16 and UTF-8.
    return TrimmedSystemText(Utf8(wide));
}

// --- Paths --------------------------------------------------------------------------------------------

const char PathSeparator = '\\';

bool IsSeparator(char c) noexcept {
    return c == '\\' || c == '/';
}

std::string_view FileNameOf(std::string_view path) noexcept {
    const auto separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos)
        return path.substr(separator + 1);
    // "C:page.html" names page.html in drive C's current folder.
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? path.substr(2) : path;
}

std::string FullPath(const std::string& path) {
    return Utf8(FullWideKeepingName(Utf16(path)));
}

// --- Reading pages ------------------------------------------------------------------------------------

std::unique_ptr<TInputFile> TInputFile::Open(const std::string& path, bool /*exclusive*/) {
    // Others may read the page but not write it while it is open: a page that another program holds for
    // writing gives the sharing violation, 32. Renaming stays allowed, so that the page can be replaced by
    // its own output while it is held open.
    HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw OpenFailure(LastError(), path);
    const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK;
    TFileState state;
    if (regular && !StateOf(handle, state)) {
        const TSystemCode code = LastError();
        ::CloseHandle(handle);
        throw ReadFailure(code);
    }
    return std::make_unique<TWin32InputFile>(handle, true, regular, state, path);
}

std::unique_ptr<TInputFile> TInputFile::StandardInput() {
    // A process without standard input has no handle here; the first read then fails with the system's
    // invalid-handle code, 6.
    HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
    // Standard input is read as a stream even when it is a file: it may stand anywhere in that file.
    return std::make_unique<TWin32InputFile>(handle == nullptr ? INVALID_HANDLE_VALUE : handle, false, false,
                                             TFileState{});
}

// The room is one reservation of address space, committed as it fills; only when the reservation is full
// does the content move to a larger one. The reservation's end is asked of the system, so the object holds
// no more than its start and the committed room.
TGrowingBuffer::TGrowingBuffer() = default;

TGrowingBuffer::~TGrowingBuffer() {
    if (data_ != nullptr)
        ::VirtualFree(data_, 0, MEM_RELEASE);
}

void TGrowingBuffer::Reserve(std::size_t size) {
    if (size <= capacity_)
        return;
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    const std::size_t granularity = system.dwAllocationGranularity;
    const std::size_t rounded = (size + granularity - 1) / granularity * granularity;
    if (rounded < size)
        throw std::bad_alloc();
    if (data_ != nullptr) {
        MEMORY_BASIC_INFORMATION rest{};
        const bool reserved = ::VirtualQuery(data_ + capacity_, &rest, sizeof rest) == sizeof rest &&
                              rest.AllocationBase == data_ && rest.State == MEM_RESERVE;
        if (reserved && capacity_ + rest.RegionSize >= rounded) {
            if (::VirtualAlloc(data_ + capacity_, rounded - capacity_, MEM_COMMIT, PAGE_READWRITE) == nullptr)
                throw std::bad_alloc();
            capacity_ = rounded;
            return;
        }
    }
    // A new reservation of at least 64 MiB and twice the room, so that moving stays rare.
    const std::size_t reservation = std::max({rounded, capacity_ * 2, std::size_t{64} << 20});
    void* fresh = ::VirtualAlloc(nullptr, reservation, MEM_RESERVE, PAGE_NOACCESS);
    if (fresh == nullptr)
        fresh = ::VirtualAlloc(nullptr, rounded, MEM_RESERVE, PAGE_NOACCESS);
    if (fresh == nullptr || ::VirtualAlloc(fresh, rounded, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        if (fresh != nullptr)
            ::VirtualFree(fresh, 0, MEM_RELEASE);
        throw std::bad_alloc();
    }
    if (data_ != nullptr) {
        std::memcpy(fresh, data_, capacity_);
        ::VirtualFree(data_, 0, MEM_RELEASE);
    }
    data_ = static_cast<char*>(fresh);
    capacity_ = rounded;
}

// Nothing to guard on Windows: a mapped page stays whole. The page is open shared for reading only for as
// long as its view is mapped (the view holds a handle of its own), so no other program can write it, and
// Windows refuses to cut short a file while a view of it is mapped (ERROR_USER_MAPPED_FILE).
TMappedReadGuard::TMappedReadGuard(std::string_view /*bytes*/, bool /*mapped*/) {}

TMappedReadGuard::~TMappedReadGuard() = default;

bool TMappedReadGuard::PageWasCut() const noexcept {
    return false;
}

void PrepareMapped(std::string_view bytes) noexcept {
    if (bytes.empty())
        return;
    WIN32_MEMORY_RANGE_ENTRY range{const_cast<char*>(bytes.data()), bytes.size()};
    ::PrefetchVirtualMemory(::GetCurrentProcess(), 1, &range, 0);
}

// The heap's freed room stays committed; the system takes it from the working set as it needs to.
void ReturnMemory(void*, std::size_t) noexcept {}

// --- Writing outputs ----------------------------------------------------------------------------------

namespace {

// Returns bytes as the text a console shows: UTF-8 where they are UTF-8, else (a page in an 8-bit code)
// each byte as its Windows-1252 character, the code the stopper is also looked for in such a page.
std::wstring ConsoleText(std::string_view bytes) {
    if (bytes.empty())
        return {};
    const int size = static_cast<int>(bytes.size());
    UINT codePage = CP_UTF8;
    int length = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length == 0) {
        codePage = 1252;
        length = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    }
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), length);
    return text;
}

// Writes the pieces to a console as the text they hold, so that it shows every character whatever the
// console's code page. Each call's text is whole characters: the log goes in lines, a page in whole lines.
bool WriteConsoleText(HANDLE console, std::span<const std::string_view> pieces) {
    std::string joined;
    for (const std::string_view piece : pieces)
        joined.append(piece);
    const std::wstring text = ConsoleText(joined);
    std::wstring_view rest = text;
    while (!rest.empty()) {
        // The console takes a bounded amount at a time; a surrogate pair stays in one write.
        std::size_t ask = std::min<std::size_t>(rest.size(), 8192);
        if (ask < rest.size() && rest[ask - 1] >= 0xD800 && rest[ask - 1] <= 0xDBFF)
            --ask;
        DWORD n = 0;
        if (!::WriteConsoleW(console, rest.data(), static_cast<DWORD>(ask), &n, nullptr) || n == 0)
            return false;
        rest.remove_prefix(n);
    }
    return true;
}

} // namespace

bool WriteStandard(TStandardStream stream, std::span<const std::string_view> pieces) {
    HANDLE handle = ::GetStdHandle(stream == TStandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    // A console gets text; a file or a pipe gets the bytes, UTF-8, unchanged.
    if (DWORD mode = 0; ::GetConsoleMode(handle, &mode))
        return WriteConsoleText(handle, pieces);
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            DWORD n = 0;
            const auto ask = static_cast<DWORD>(std::min<std::size_t>(piece.size(), std::size_t{1} << 20));
            // A reader that has gone (ERROR_NO_DATA, ERROR_BROKEN_PIPE) fails the write: there is no
            // signal for it on Windows.
            if (!::WriteFile(handle, piece.data(), ask, &n, nullptr) || n == 0)
                return false;
            piece.remove_prefix(n);
        }
    }
    return true;
}

bool StandardReaderGone(TStandardStream stream) noexcept {
    HANDLE handle = ::GetStdHandle(stream == TStandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_PIPE)
        return false;
    // An empty write tells a pipe whose reader has gone from one that is only full.
    DWORD n = 0;
    if (::WriteFile(handle, "", 0, &n, nullptr))
        return false;
    const DWORD code = ::GetLastError();
    return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE;
}

// Windows sends no signal for a pipe whose reader has gone: the write fails.
void IgnoreBrokenPipes() noexcept {}

bool IsTerminal(TStandardStream stream) noexcept {
    const HANDLE handle = ::GetStdHandle(stream == TStandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// --- Folders and the system ---------------------------------------------------------------------------

TPathKind PathKind(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TPathKind::Folder : TPathKind::Other;
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? TPathKind::Missing : TPathKind::Unknown;
}

void MakeFolder(const std::string& path) {
    if (IsFolder(path))
        return;
    if (::CreateDirectoryW(SystemPath(path).c_str(), nullptr))
        return;
    const TSystemCode code = LastError();
    // Another run may have made it at the same moment; a file in the way keeps ERROR_ALREADY_EXISTS (183).
    if (code == ERROR_ALREADY_EXISTS && IsFolder(path))
        return;
    throw OpenFailure(code, path);
}

char LocaleDateSeparator() {
    wchar_t separator[8] = {};
    if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDATE, separator, 8) == 0)
        return '/';
    const wchar_t c = separator[0];
    return IsAsciiPunctuation(c) ? static_cast<char>(c) : '/';
}

void PrepareThreads() noexcept {
    // Windows' heap needs no readying for threads.
}

unsigned UsableProcessors() noexcept {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::uint64_t PhysicalMemory() noexcept {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status))
        return 0;
    return status.ullTotalPhys;
}

} // namespace datesort::platform

namespace datesort::platform {

// Windows hands out no descriptor numbers here: files are opened as handles, and the standard streams are
// asked of GetStdHandle at each write, so a missing one fails the write and nothing can take its place.
bool ReserveStandardStreams() noexcept {
    // Pages and the log go through the standard handles (ReadFile, WriteFile), never through the C runtime;
    // its descriptors are made binary for what the runtime may still write itself (the message of an
    // uncaught exception), so that no byte on a standard stream is ever translated.
    for (const int fd : {0, 1, 2})
        _setmode(fd, _O_BINARY);
    return true;
}

// Windows judges the right to create a file by the folder's ACL, its volume and the user's privileges; the
// one sure answer is to create one, a temporary file that goes when it is closed.
bool FolderWritable(const std::string& folder) {
    if (!platform::IsFolder(folder))
        return false;
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string probe = folder + "\\.datesort-" + std::to_string(random()) + ".tmp";
        HANDLE file =
            ::CreateFileW(platform::SystemPath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file);
            return true;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

} // namespace datesort::platform
