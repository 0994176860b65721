// The engine's one door to the operating system: opening, mapping and reading pages, creating and replacing
// output files, folders, the standard streams, path rules, the locale's date separator and the system's
// codes and texts for failures. One implementation per system (PosixPlatform.cpp and PosixOutput.cpp,
// Win32Platform.cpp and Win32Output.cpp, WebPlatform.cpp in the browser; OutputFailure.cpp for all); nothing
// else in the engine includes a system header for these jobs. This header is the engine's own: the front
// ends reach the system through the public datesort/System.h, which System.cpp hands on to this layer.
//
// Texts are bytes; on Windows paths are UTF-8 here and UTF-16 at the system. Failures are raised as the
// engine's errors: EInOutError for pages and folders, EFCreateError and EWriteError for outputs.
#pragma once

#include "datesort/Errors.h"
#include "datesort/Steps.h"
#include "datesort/SystemTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace datesort::platform {

// The door's types (SystemTypes.h), one declaration for both layers.
using datesort::TFileIdentity;
using datesort::TPathKind;
using datesort::TStandardStream;

// A failure code as the system gives it: errno on POSIX, GetLastError() on Windows.
using TSystemCode = int;

// --- Failures -----------------------------------------------------------------------------------------

// Returns the error for a failed open of path, or a failed creation of a folder at path: code 2, 3, 4 or 5
// with its table message where the failure is one of those, else the system's code with "I/O error N"
// (on Windows, a page that another program holds for writing gives its sharing violation, 32).
EInOutError OpenFailure(TSystemCode code, const std::string& path);

// Returns the error for a failed read or close: the system's code with "I/O error N" (a folder gives 5).
EInOutError ReadFailure(TSystemCode code);

// Returns the system's text for code, without trailing blanks, control characters and full stops.
std::string SystemText(TSystemCode code);

// Returns the error for an output that cannot be created or replaced:
// "Cannot create file "FULL PATH". SYSTEM TEXT".
EFCreateError CreateFailure(const std::string& path, TSystemCode code);

// --- Paths --------------------------------------------------------------------------------------------

// Returns whether c separates folders in a path ("/"; on Windows "\" and "/").
bool IsSeparator(char c) noexcept;

// The separator put between a folder and a name.
extern const char PathSeparator;

// Returns the part of path after its last separator (on Windows also after a drive's ":").
std::string_view FileNameOf(std::string_view path) noexcept;

// Returns path made absolute and lexically normal; path itself when that cannot be done.
std::string FullPath(const std::string& path);

// Returns the path of name in folder: one separator between them (not doubled). An empty folder is the
// current one, never the root; on Windows a drive alone ("C:") is that drive's current folder.
std::string JoinPath(std::string_view folder, std::string_view name);

#ifdef _WIN32
// Returns the files a command-line argument names, as datesort::ExpandWildcards says: the argument itself
// unless its last name holds "*" or "?". Throws EInOutError (OpenFailure, file not found) when a pattern
// matches no file.
std::vector<std::string> ExpandWildcards(const std::string& argument);

#endif
// Returns the identity of the existing file at path (a symbolic link followed), as datesort::FileIdentity
// says; nothing when there is no file there or the system does not tell.
std::optional<TFileIdentity> IdentityOf(const std::string& path);

// --- Reading pages ------------------------------------------------------------------------------------

class TInputFile;

// The bytes of a page: a read-only mapping of a regular file, or the whole input read into memory.
class TPageBytes {
public:
    virtual ~TPageBytes() = default;
    // Returns the bytes.
    virtual std::string_view Bytes() const noexcept = 0;
    // Returns whether the bytes are mapped from the page file (so another program could cut them short).
    virtual bool Mapped() const noexcept = 0;
};

// An open page: a file opened for reading only and shared for reading only (another program may read it
// but not write it while it is open), or the process's standard input. A page is kept open until its
// output is in place, so that a change made to it meanwhile is seen (ChangedSinceOpened).
class TInputFile {
public:
    // Opens the page file at path. Throws EInOutError (OpenFailure) when it cannot be opened, when it is a
    // folder (5), or when another program holds it for writing (32). Where the system grants it, a program
    // that opens the page for writing afterwards is seen at once (a read lease on Linux; on Windows it is
    // refused by the share mode, which allows only reading and renaming). exclusive: the run will replace
    // the page, and takes the page's run lock first, which one such run at a time holds (on Linux; where
    // the file system keeps no such locks, none is taken); throws EPageBusyError while another run holds it.
    static std::unique_ptr<TInputFile> Open(const std::string& path, bool exclusive = false);
    // Returns the process's standard input; closing it leaves the input open.
    static std::unique_ptr<TInputFile> StandardInput();

    virtual ~TInputFile() = default;
    // Returns whether the page is a regular file, whose size is known and which can be mapped.
    virtual bool IsRegular() const noexcept = 0;
    // Returns the size of a regular file when it was opened (on POSIX: when it was last mapped); 0 for
    // anything else.
    virtual std::uint64_t Size() const noexcept = 0;
    // Returns the whole regular file's bytes as they are now, read-only: mapped, or where the platform finds
    // copying a small file cheaper, copied (TPageBytes::Mapped tells). Throws EInOutError.
    virtual std::unique_ptr<TPageBytes> Map() = 0;
    // Maps the regular file again, as many bytes as Map took, for a second look at its content; its size
    // and times as it was opened stay those ChangedSinceOpened compares with. Throws EInOutError.
    virtual std::unique_ptr<TPageBytes> MapAgain() { return Map(); }
    // Reads up to size bytes; returns 0 at the end (a pipe whose writer has gone counts as the end).
    // Throws EInOutError (ReadFailure) when the read fails.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    // Returns whether another program may have changed the regular file since its size was read: its size,
    // modification or change time differ, a writer opened it, or its path no longer names this file (it
    // was deleted, or another file was renamed into its place). A mapping of it may then not hold the bytes
    // it held, and an output made from them is not the sorted page.
    virtual bool ChangedSinceOpened() const noexcept = 0;
    // Returns whether other programs have been kept from writing the file from its opening until now, so
    // that ChangedSinceOpened is the whole proof that its bytes are as they were: on Linux, a read lease
    // granted at the opening (so no writer nor writable mapping was open then) and still held; on Windows,
    // the share mode. Where not, only the bytes themselves can show it.
    virtual bool Held() const noexcept { return true; }
    // Returns the file's name as its folder stores it where a path may spell it otherwise (on Windows: its
    // long name, in its stored case, whatever short name or case the path gave); empty: the path's own.
    virtual std::string StoredName() const { return {}; }
    // Returns whether path names this very file (following symbolic links).
    virtual bool IsFileAt(const std::string& path) const noexcept = 0;
    // Returns whether the process's standard output is this very file, so that writing there would write
    // into the page (for standard input: whether standard output is the file it reads).
    virtual bool IsStandardOutput() const noexcept = 0;
    // Gives up what keeps other programs from writing the page while keeping it open, so that this process
    // may rewrite the page itself in place. The times are then this process's to change (its rewrite
    // reserves room first): ChangedSinceOpened sees a change of size or of the file at the path, and the
    // page's bytes must show the rest.
    virtual void ReleaseLock() noexcept = 0;
    // The destructor releases the file; a mapping made of it stays valid.
};

// Room that grows at its end without moving what it holds where the system allows (for reading a page of
// unknown size to its end). Throws std::bad_alloc when the system gives no more.
class TGrowingBuffer {
public:
    TGrowingBuffer();
    ~TGrowingBuffer();
    TGrowingBuffer(const TGrowingBuffer&) = delete;
    TGrowingBuffer& operator=(const TGrowingBuffer&) = delete;

    // Allocates memory for at least size bytes in all; what is held stays, though it may move.
    void Reserve(std::size_t size);
    // Returns the bytes' start and the memory held.
    char* Data() noexcept { return data_; }
    std::size_t Capacity() const noexcept { return capacity_; }

private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// Runs work, during which mapped page bytes may be read. When another program cuts a mapped page short
// while work reads it, the missing bytes read as zeros instead of ending the process, and PageWasCut()
// says so afterwards. The guard is process-wide and holds for every thread; it is cheap to enter. It guards
// up to 16 pages at once; a further one waits until one of those is done.
class TMappedReadGuard {
public:
    // Guards bytes, which are a mapping of a page file when mapped (else the guard does nothing).
    TMappedReadGuard(std::string_view bytes, bool mapped);
    ~TMappedReadGuard();
    TMappedReadGuard(const TMappedReadGuard&) = delete;
    TMappedReadGuard& operator=(const TMappedReadGuard&) = delete;

    // Returns whether the page was cut short (or otherwise could not be read) while the guard stood.
    bool PageWasCut() const noexcept;

private:
    [[maybe_unused]] int slot_ = -1; // where the guarded bytes stand for the handler, -1 when nothing is guarded
                                     // (never in the browser, where nothing is guarded)
};

// Asks the system to bring the pages of part of a mapped page in at once, rather than a fault at a time.
// Does nothing where the system cannot.
void PrepareMapped(std::string_view bytes) noexcept;

// Gives the memory pages wholly inside [data, data + size), allocated memory about to be freed, back to the
// system: the allocator keeps freed room for reuse, and this takes it out of the process's resident memory
// at once (on POSIX systems it reads as zeros when touched again). Does nothing where the system cannot.
void ReturnMemory(void* data, std::size_t size) noexcept;

// --- Writing outputs ----------------------------------------------------------------------------------

// The replacement of a target file: new bytes go into a fresh file beside the target (or, where the target
// must keep its identity, into the target itself, with the new size reserved first), and only Commit puts
// them in the target's place. Destroying it uncommitted removes what it made and leaves the target as it was.
class TOutputFile {
public:
    // Starts the replacement of (or a new file at) path, for a content of size bytes. Throws
    // EFCreateError when the file cannot be created or replaced (missing folder, no right, a folder or a
    // special file in the way, a target another program holds). letGo non-empty: the target is the page
    // this run holds open, whose own hold keeps other programs from writing it; it is never opened for
    // writing unless it must be rewritten in place, and then letGo is called first, which lets go of the
    // page (or throws).
    static std::unique_ptr<TOutputFile> Create(const std::string& path, std::uint64_t size,
                                               const std::function<void()>& letGo = {});

    // Starts a new output at path for about sizeHint bytes before the page is scanned, where that is known
    // to change nothing a failed run must leave as it was: a temporary file beside the target, removed
    // unless committed, whose blocks are made ready while the scan runs (the first Write waits for that).
    // Returns nothing where the output cannot or should not be made this early (a rewrite in place, an
    // error, a system without temporary outputs): Create then does it at the usual moment. heldPage: the
    // target is the page this run holds open (Create's letGo); it is made ahead only where it is to be
    // replaced by a rename, which leaves the page's hold as it is, and is never opened for writing here.
    static std::unique_ptr<TOutputFile> CreateAhead(const std::string& path, std::uint64_t sizeHint,
                                                    bool heldPage = false);

    virtual ~TOutputFile() = default;
    // Writes the pieces in order, whole. Throws EWriteError when the system takes fewer bytes.
    virtual void Write(std::span<const std::string_view> pieces) = 0;
    // Flushes the new content to the disk (an in-place rewrite is written only by Commit). Throws
    // EWriteError when the content cannot be flushed. Called at most once, after the last Write.
    virtual void Flush() = 0;
    // Puts the new content in the target's place, flushing it first unless Flush did. Throws EWriteError
    // when the content cannot be flushed, EFCreateError when the target cannot be replaced.
    virtual void Commit() = 0;

    // Has hook called at each step of a rewrite in place (from TConvertStep::JournalWritten on): the seam at
    // which the tests act at those moments.
    void SetRewriteHook(std::function<void(TConvertStep)> hook) { rewriteHook_ = std::move(hook); }

protected:
    std::function<void(TConvertStep)> rewriteHook_;
};

// Completes the rewrite in place of the file at path (links followed) that a run killed meanwhile, or a
// power cut, left unfinished: where a complete journal of this user's own stands for this very file (its
// identity, and a size the rewrite could have left), the journal's content is written over the file, which
// is flushed, and the journal removed. An incomplete journal (the file was never touched) is removed; a
// journal of another user, for another file, or for one another program has locked, is left alone. Returns
// whether a rewrite was completed. Throws EWriteError when the content cannot be written (the journal
// stays for the next run).
bool CompleteInterruptedRewrite(const std::string& path);

// Writes the pieces in order to a standard stream. Returns false when the stream takes fewer bytes (a
// closed stream, a full disk, a reader that has gone).
bool WriteStandard(TStandardStream stream, std::span<const std::string_view> pieces);

// Returns whether a standard stream is a pipe or socket whose reader has gone (asked after a write to it
// failed: such a write ends quietly, as a program at the head of a pipe does).
bool StandardReaderGone(TStandardStream stream) noexcept;

// Lets a write to a pipe whose reader has gone fail instead of ending the process (POSIX's SIGPIPE).
void IgnoreBrokenPipes() noexcept;

// Returns whether a standard stream is a terminal (a console on Windows).
bool IsTerminal(TStandardStream stream) noexcept;

// Ends the program with status as an interrupt would, as datesort::EndProgram says.
[[noreturn]] void EndProgram(int status) noexcept;

// --- Folders and the system ---------------------------------------------------------------------------

// Returns what path names (following symbolic links).
TPathKind PathKind(const std::string& path);

// Puts a null device on each closed standard stream (POSIX) or makes the C runtime's standard descriptors
// binary (Windows), as datesort::ReserveStandardStreams says.
bool ReserveStandardStreams() noexcept;

// Returns whether the user may create files in folder.
bool FolderWritable(const std::string& folder);

// Makes a folder (one level) unless a folder is already there, also when another process makes it at the
// same moment. Throws EInOutError (OpenFailure) when it cannot be made; a file in the way gives the
// system's code for a name that exists.
void MakeFolder(const std::string& path);

// Returns the date separator of the user's regional settings: the first punctuation character of the
// short date format, or "/" when it cannot be read or is not a single ASCII byte.
char LocaleDateSeparator();

// Readies the process for the engine's worker threads: with glibc, each thread that allocates would
// otherwise reserve an allocation arena of its own, tens of MiB of address space a thread, enough to fail a
// large page under an address-space limit; and freed memory of moderate size is kept for the run's next
// lists. Safe to call more than once.
void PrepareThreads() noexcept;

// Returns how many processors this process may run on (its affinity, not the machine's count); at least 1.
unsigned UsableProcessors() noexcept;

// Returns the machine's physical memory in bytes (0 when unknown).
std::uint64_t PhysicalMemory() noexcept;

} // namespace datesort::platform
