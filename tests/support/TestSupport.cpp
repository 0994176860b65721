/*
 * Gives tests a scratch folder that goes with its object, whole-file reads and writes, and texts
 * to compare: exceptions, system messages and byte strings turned into readable lines. File
 * trouble in the read, write and listing helpers is recorded as a test failure and the call still
 * returns, so a test goes on with empty or partial data; only a scratch folder that cannot be made
 * throws. Paths given as strings to the read and write helpers are taken as UTF-8 on Windows. The
 * fixture helpers go through the same reader, and the byte comparison prints its excerpts through
 * the escaper.
 */
#include "TestSupport.h"

#include "datesort/Errors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace datesort::test {
namespace {

// Returns the name of an engine error's class, with the code of an EInOutError.
std::string ClassOf(const EDatesortError& error) {
    // The first cast that fits decides, so a class derived from one tested here goes by that one's
    // name unless its own test stands earlier.
    if (const auto* inOut = dynamic_cast<const EInOutError*>(&error))
        return "EInOutError " + std::to_string(inOut->Code());
    if (dynamic_cast<const EFCreateError*>(&error))
        return "EFCreateError";
    if (dynamic_cast<const EWriteError*>(&error))
        return "EWriteError";
    if (dynamic_cast<const EStringListError*>(&error))
        return "EStringListError";
    if (dynamic_cast<const ENoInputError*>(&error))
        return "ENoInputError";
    if (dynamic_cast<const EInputTooLargeError*>(&error))
        return "EInputTooLargeError";
    if (dynamic_cast<const EPageChangedError*>(&error))
        return "EPageChangedError";
    if (dynamic_cast<const EPageBusyError*>(&error))
        return "EPageBusyError";
    return "EDatesortError";
}

// Returns the path named by path, which is UTF-8 (on Windows the narrow forms of std::filesystem are the
// ANSI code page's).
std::filesystem::path FilePath(const std::string& path) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
#else
    return path;
#endif
}

} // namespace

TTempFolder::TTempFolder() {
#ifdef _WIN32
    // No mkdtemp on Windows: a random name, made anew until one is free.
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("datesort-test-" + std::to_string(seed()));
        // create_directory returns false when the folder already exists, which leads to another
        // try; other errors throw at once.
        if (std::filesystem::create_directory(candidate))
            path_ = candidate;
    }
    if (path_.empty())
        throw std::runtime_error("cannot make a temporary folder");
#else
    // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
    // string and is the folder's path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "datesort-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
#endif
}

TTempFolder::~TTempFolder() {
    // The error_code forms are used because an exception leaving a destructor would end the test
    // program. Each folder gets its permissions back before the iterator steps into it.
    std::error_code ec;
    // Undo any permission a test took away so that everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    std::filesystem::remove_all(path_, ec);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
    // Binary mode keeps Windows from turning LF into CR LF; the tests depend on exact line ends.
    std::ofstream out(FilePath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(FilePath(path), std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    // Stream buffer iterators take every byte as it is, where formatted reading would skip white
    // space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string FixturePath(std::string_view name) {
    return (std::filesystem::path(DATESORT_TEST_DATA) / name).string();
}

std::string FixtureBytes(std::string_view name) {
    return ReadBytes(FixturePath(name));
}

std::string CliPath() {
    return DATESORT_CLI;
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec)
        ADD_FAILURE() << "cannot list " << folder.string() << ": " << ec.message();
    // Directory order is unspecified, so the names are sorted to compare equal from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// Turns a call's end into one line to compare: "ok", or for an EInOutError with code 2,
// "EInOutError 2: " and its message. Something thrown that is not a std::exception passes through.
std::string Outcome(const std::function<void()>& call) {
    try {
        call();
        return "ok";
    } catch (const EDatesortError& error) {
        return ClassOf(error) + ": " + error.what();
    } catch (const std::exception& error) {
        return std::string("unexpected exception: ") + error.what();
    }
}

std::string Escaped(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string shown;
    // The unsigned type keeps bytes from 128 up positive for the range test and the digit lookup.
    // Byte 26 gives digits 1 and 10, shown as \x1a.
    for (unsigned char c : bytes) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\t')
            shown += "\\t";
        else if (c < 32 || c >= 127)
            shown += {'\\', 'x', Digits[c >> 4], Digits[c & 15]};
        else
            shown += static_cast<char>(c);
    }
    return shown;
}

std::string SystemMessage(int code) {
#ifdef _WIN32
    wchar_t buffer[512] = {};
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          static_cast<DWORD>(code), 0, buffer, 512, nullptr);
    // The first call only measures the UTF-8 length; the second fills the string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr, nullptr);
#else
    std::string text = std::strerror(code);
#endif
    // Windows messages end in a full stop and a line end, which go here. Without the cast, UTF-8
    // bytes could count as negative and be trimmed too.
    while (!text.empty() && (text.back() == '.' || static_cast<unsigned char>(text.back()) <= ' '))
        text.pop_back();
    return text;
}

::testing::AssertionResult SameBytes(std::string_view expected, std::string_view actual) {
    if (expected == actual)
        return ::testing::AssertionSuccess();
    // The four-iterator form stops at the shorter end, so "abc" against "abcd" differs at offset
    // 3.
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    const std::size_t at = static_cast<std::size_t>(mismatch.first - expected.begin());
    // The excerpt starts up to 20 bytes early: a difference at 50 shows bytes 30 to 89, one at 5
    // starts at 0.
    const std::size_t from = at > 20 ? at - 20 : 0;
    return ::testing::AssertionFailure() << "bytes differ at offset " << at << " (expected " << expected.size()
                                         << " bytes, got " << actual.size() << ")\n  expected: ..."
                                         << Escaped(expected.substr(from, 60)) << "\n  actual:   ..."
                                         << Escaped(actual.substr(std::min(from, actual.size()), 60));
}

} // namespace datesort::test

namespace datesort {

void ConvertFile(const std::string& inputPath, const std::string& outFolder, std::string_view stopper,
                 const TLogSink& log, char separator) {
    // Only the separator is set; the other options keep their defaults.
    TConvertOptions options;
    options.DateSeparator = separator;
    ConvertFile(inputPath, outFolder, TStopper(stopper), log, options);
}

} // namespace datesort
