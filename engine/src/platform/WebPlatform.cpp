// The platform layer in the browser (WebAssembly, in a Web Worker): a page is a File the user chose, read
// into memory in blocks; an output is handed out in blocks as it is written and given to the page's host
// (the worker's script) whole only when it is committed; the date separator is the browser's language's.
//
// The host is the module object's datesortHost, which the worker sets before any conversion:
//   pages          a Map from a path to the File it names
//   readPages      a Map from a path to the address of its File's bytes, read whole into a block of the
//                  module's memory from malloc ahead of the run (optional; the platform takes and frees it)
//   pageRead(bytesRead, size)  optional: called after each block read of a page, for a progress bar
//   outputs.begin(path, size) -> id, outputs.write(id, bytes), outputs.commit(id), outputs.discard(id)
//                  (write's bytes are a view of the module's memory, valid only during the call)
// Pointers and sizes reach JavaScript as signed 32-bit numbers; ">>> 0" reads them as the unsigned ones
// they are (memory may grow up to 4 GiB).
#include "OutputFailure.h"
#include "Platform.h"

#include <emscripten/emscripten.h>
#ifdef __EMSCRIPTEN_PTHREADS__
#include <emscripten/threading.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// What the host answers for a File changed on disk since it was chosen (the browser then refuses to read it);
// other failures come as minus their codes: 2 for a File that is gone, 5 for one that may not be read.
constexpr int ChangedAnswer = -1;
constexpr int NotFoundCode = 2;

// Raises the failure that the host answered for the page at path.
[[noreturn]] void ThrowReadFailure(int answer, const std::string& path) {
    if (answer == ChangedAnswer)
        throw datesort::EPageChangedError(datesort::platform::FullPath(path));
    throw datesort::platform::ReadFailure(-answer);
}

// clang-format off
// Returns the size of the page at path, or a failure: -2 gone, -1 changed since it was chosen, -5 not
// readable. A File that is gone says it is empty, and only a read of it whole tells: an empty one is read so.
EM_JS(double, HostPageSize, (const char* path), {
    const file = Module.datesortHost.pages.get(UTF8ToString(path));
    if (!file)
        return -2;
    if (file.size === 0) {
        try {
            new FileReaderSync().readAsArrayBuffer(file);
        } catch (error) {
            return error.name === "NotFoundError" ? -2 : error.name === "NotReadableError" ? -1 : -5;
        }
    }
    return file.size;
});

// Reads up to size bytes of the page at path from offset into buffer; returns how many, or a failure as
// HostPageSize does.
EM_JS(int, HostReadPage, (const char* path, double offset, char* buffer, int size), {
    const file = Module.datesortHost.pages.get(UTF8ToString(path));
    if (!file)
        return -2;
    try {
        const bytes = new FileReaderSync().readAsArrayBuffer(file.slice(offset, offset + (size >>> 0)));
        HEAPU8.set(new Uint8Array(bytes), buffer >>> 0);
        if (Module.datesortHost.pageRead)
            Module.datesortHost.pageRead(offset + bytes.byteLength, file.size);
        return bytes.byteLength;
    } catch (error) {
        return error.name === "NotFoundError" ? -2 : error.name === "NotReadableError" ? -1 : -5;
    }
});

// Returns the address of the bytes of the page at path that the host read ahead, and gives up its hold of
// them (the caller frees them); null when it read none.
EM_JS(char*, HostTakeReadPage, (const char* path), {
    const pages = Module.datesortHost.readPages;
    const name = UTF8ToString(path);
    const at = pages ? pages.get(name) : undefined;
    if (at === undefined)
        return 0;
    pages.delete(name);
    return at;
});

EM_JS(int, HostBeginOutput, (const char* path, double size), {
    return Module.datesortHost.outputs.begin(UTF8ToString(path), size);
});

EM_JS(int, HostWriteOutput, (int id, const char* data, int size), {
    const from = data >>> 0;
    return Module.datesortHost.outputs.write(id, HEAPU8.subarray(from, from + (size >>> 0))) ? 1 : 0;
});

EM_JS(int, HostCommitOutput, (int id), {
    return Module.datesortHost.outputs.commit(id) ? 1 : 0;
});

EM_JS(void, HostDiscardOutput, (int id), {
    Module.datesortHost.outputs.discard(id);
});

// The first ASCII punctuation character of a date as the browser's language writes it in digits; "/" when
// there is none.
EM_JS(int, HostDateSeparator, (), {
    try {
        const parts = new Intl.DateTimeFormat(undefined, {year: "numeric", month: "2-digit", day: "2-digit"})
                          .formatToParts(new Date(2009, 5, 13));
        for (const part of parts) {
            if (part.type !== "literal")
                continue;
            for (let i = 0; i < part.value.length; ++i) {
                const c = part.value.charCodeAt(i);
                if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126))
                    return c;
            }
        }
    } catch (error) {
    }
    return 47;
});
// clang-format on

} // namespace

namespace datesort::platform {
namespace {

// Fails as operator new does when memory runs out: through the program's new handler where it set one, so
// that the front end's word for the limit holds for every allocation.
[[noreturn]] void ThrowOutOfMemory() {
    if (const std::new_handler handler = std::get_new_handler())
        handler();
    throw std::bad_alloc();
}

// Bytes read per block: each read of a File costs the browser a round trip beside the copy, so few and
// large (32 MiB read 64 MiB in 105 ms where 4 MiB took 125 ms); a block lies twice in memory only while it
// is copied into the module.
constexpr std::size_t ReadBlockSize = std::size_t{32} << 20;

// Bytes handed out per block: few calls into JavaScript, and little held twice while a block is in
// JavaScript's hands.
constexpr std::size_t BlockSize = std::size_t{4} << 20;

class THeapBytes final : public TPageBytes {
public:
    explicit THeapBytes(std::size_t size)
        : data_(static_cast<char*>(std::malloc(std::max<std::size_t>(size, 1)))), size_(size) {
        if (data_ == nullptr)
            ThrowOutOfMemory();
    }
    // Takes a block from malloc that holds size bytes.
    THeapBytes(char* data, std::size_t size) noexcept : data_(data), size_(size) {}
    ~THeapBytes() override { std::free(data_); }
    THeapBytes(const THeapBytes&) = delete;
    THeapBytes& operator=(const THeapBytes&) = delete;

    char* Data() noexcept { return data_; }
    std::string_view Bytes() const noexcept override { return {data_, size_}; }
    bool Mapped() const noexcept override { return false; }

private:
    char* data_;
    std::size_t size_;
};

// A File the user chose: a snapshot that the browser refuses to read once the file on disk has changed.
class TWebInputFile final : public TInputFile {
public:
    TWebInputFile(std::string path, std::uint64_t size) : path_(std::move(path)), size_(size) {}

    bool IsRegular() const noexcept override { return true; }
    std::uint64_t Size() const noexcept override { return size_; }
    std::unique_ptr<TPageBytes> Map() override {
        if (size_ > SIZE_MAX)
            ThrowOutOfMemory();
        // The host reads a page ahead faster, several blocks at once, where a synchronous read takes one.
        if (char* read = HostTakeReadPage(path_.c_str()))
            return std::make_unique<THeapBytes>(read, static_cast<std::size_t>(size_));
        auto bytes = std::make_unique<THeapBytes>(static_cast<std::size_t>(size_));
        std::size_t done = 0;
        while (done < size_) {
            const std::size_t n = Read(bytes->Data() + done, static_cast<std::size_t>(size_) - done);
            // A File is never shorter than it said unless it was changed since it was chosen.
            if (n == 0)
                throw EPageChangedError(FullPath(path_));
            done += n;
        }
        return bytes;
    }
    std::size_t Read(char* buffer, std::size_t size) override {
        if (position_ >= size_)
            return 0;
        const auto n = static_cast<int>(std::min<std::uint64_t>({size, ReadBlockSize, size_ - position_}));
        const int read = HostReadPage(path_.c_str(), static_cast<double>(position_), buffer, n);
        if (read < 0)
            ThrowReadFailure(read, path_);
        position_ += static_cast<std::uint64_t>(read);
        return static_cast<std::size_t>(read);
    }
    // The browser reads a File only as it was when it was chosen: a change shows as a failed read.
    bool ChangedSinceOpened() const noexcept override { return false; }
    // A chosen File is never the output's target nor standard output: outputs are the browser's downloads.
    bool IsFileAt(const std::string&) const noexcept override { return false; }
    bool IsStandardOutput() const noexcept override { return false; }
    void ReleaseLock() noexcept override {}

private:
    std::string path_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

// An output gathered in blocks and handed to the host as it fills; only Commit makes it the target.
class TWebOutputFile final : public TOutputFile {
public:
    explicit TWebOutputFile(int id) : id_(id) { block_.reserve(BlockSize); }
    ~TWebOutputFile() override {
        if (!committed_)
            HostDiscardOutput(id_);
    }
    TWebOutputFile(const TWebOutputFile&) = delete;
    TWebOutputFile& operator=(const TWebOutputFile&) = delete;

    void Write(std::span<const std::string_view> pieces) override {
        for (std::string_view piece : pieces) {
            while (!piece.empty()) {
                const std::size_t n = std::min(piece.size(), BlockSize - block_.size());
                block_.insert(block_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
                piece.remove_prefix(n);
                if (block_.size() == BlockSize)
                    HandOut();
            }
        }
    }
    void Flush() override { HandOut(); }
    void Commit() override {
        HandOut();
        if (HostCommitOutput(id_) == 0)
            throw EWriteError();
        committed_ = true;
    }

private:
    void HandOut() {
        if (block_.empty())
            return;
        if (HostWriteOutput(id_, block_.data(), static_cast<int>(block_.size())) == 0)
            throw EWriteError();
        block_.clear();
    }

    int id_;
    std::vector<char> block_;
    bool committed_ = false;
};

} // namespace

EInOutError OpenFailure(TSystemCode code, const std::string&) {
    return EInOutError(code);
}

EInOutError ReadFailure(TSystemCode code) {
    return EInOutError(code);
}

std::string SystemText(TSystemCode code) {
    return TrimmedSystemText(InOutMessage(code));
}

std::string FullPath(const std::string& path) {
    // The browser shows no folders of the user's disk: a page's path is its name, an output's its folder's
    // name and its own.
    return path;
}

std::unique_ptr<TInputFile> TInputFile::Open(const std::string& path, bool /*exclusive*/) {
    const double size = HostPageSize(path.c_str());
    if (size < 0)
        ThrowReadFailure(static_cast<int>(size), path);
    return std::make_unique<TWebInputFile>(path, static_cast<std::uint64_t>(size));
}

std::unique_ptr<TInputFile> TInputFile::StandardInput() {
    // A page in the browser has no standard input: nothing is there to read.
    throw OpenFailure(NotFoundCode, "-");
}

TGrowingBuffer::TGrowingBuffer() = default;

TGrowingBuffer::~TGrowingBuffer() {
    std::free(data_);
}

void TGrowingBuffer::Reserve(std::size_t size) {
    if (size <= capacity_)
        return;
    void* data = std::realloc(data_, size);
    if (data == nullptr)
        ThrowOutOfMemory();
    data_ = static_cast<char*>(data);
    capacity_ = size;
}

// Page bytes in the browser are the program's own memory: nothing can cut them short.
TMappedReadGuard::TMappedReadGuard(std::string_view, bool) {}

TMappedReadGuard::~TMappedReadGuard() = default;

bool TMappedReadGuard::PageWasCut() const noexcept {
    return false;
}

void PrepareMapped(std::string_view) noexcept {}

// The module's memory only grows.
void ReturnMemory(void*, std::size_t) noexcept {}

std::unique_ptr<TOutputFile> TOutputFile::CreateAhead(const std::string& /*path*/, std::uint64_t /*sizeHint*/,
                                                     bool /*heldPage*/) {
    return nullptr;
}

std::unique_ptr<TOutputFile> TOutputFile::Create(const std::string& path, std::uint64_t size,
                                               const std::function<void()>& /*letGo*/) {
    const int id = HostBeginOutput(path.c_str(), static_cast<double>(size));
    if (id < 0)
        throw CreateFailureWith(path, "The browser took no output");
    return std::make_unique<TWebOutputFile>(id);
}

bool WriteStandard(TStandardStream stream, std::span<const std::string_view> pieces) {
    std::FILE* to = stream == TStandardStream::Output ? stdout : stderr;
    for (std::string_view piece : pieces)
        if (std::fwrite(piece.data(), 1, piece.size(), to) != piece.size())
            return false;
    return std::fflush(to) == 0;
}

void MakeFolder(const std::string&) {
    // Outputs go to the browser's downloads or into a folder the user chose, which is there already.
}

char LocaleDateSeparator() {
    return static_cast<char>(HostDateSeparator());
}

void PrepareThreads() noexcept {}

unsigned UsableProcessors() noexcept {
#ifdef __EMSCRIPTEN_PTHREADS__
    // The browser's count of the machine's logical processors.
    return static_cast<unsigned>(std::max(1, emscripten_num_logical_cores()));
#else
    // The module is built without threads: the conversion runs on the worker's one thread.
    return 1;
#endif
}

std::uint64_t PhysicalMemory() noexcept {
    // What a wasm32 module can address at most.
    return std::uint64_t{4} << 30;
}

} // namespace datesort::platform

namespace datesort::platform {

bool StandardReaderGone(TStandardStream) noexcept {
    return false;
}

void IgnoreBrokenPipes() noexcept {}

bool IsTerminal(TStandardStream) noexcept {
    return false;
}

// Outputs live in memory here: nothing is left behind.
void EndProgram(int status) noexcept {
    std::_Exit(status);
}

// The browser's downloads, or a folder the user chose and granted: either takes files.
TPathKind PathKind(const std::string&) {
    return TPathKind::Folder;
}

bool ReserveStandardStreams() noexcept {
    return true;
}

bool FolderWritable(const std::string&) {
    return true;
}

} // namespace datesort::platform
