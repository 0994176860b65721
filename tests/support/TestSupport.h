// Helpers shared by the test suites: a temporary folder per test, whole-file bytes and folder listings,
// what an engine call ended with, bytes shown readably, and an assertion that compares bytes and names the
// first place where they differ.
#pragma once

#include "datesort/Convert.h"
#include "datesort/System.h" // Utf16 and Utf8 on Windows, for the system's wide calls

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace datesort::test {

// A fresh folder that is removed with everything in it when the object goes.
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    // Returns the folder's path.
    const std::filesystem::path& Path() const { return path_; }
    // Returns the path of name inside the folder, as a string.
    std::string operator/(std::string_view name) const {
#ifdef _WIN32
        // Paths are UTF-8 here; the narrow forms of std::filesystem on Windows are the ANSI code page's.
        const std::u8string joined = (path_ / std::u8string(name.begin(), name.end())).u8string();
        return std::string(joined.begin(), joined.end());
#else
        return (path_ / name).string();
#endif
    }

private:
    std::filesystem::path path_;
};

// Writes bytes as the whole content of the file at path.
void WriteBytes(const std::string& path, std::string_view bytes);
// Returns the whole content of the file at path; fails the test when it cannot be read.
std::string ReadBytes(const std::string& path);
// Returns the content of a fixture in tests/data.
std::string FixtureBytes(std::string_view name);
// Returns the path of a fixture in tests/data.
std::string FixturePath(std::string_view name);

// Returns the path of the datesort program, or an empty text when it is not built.
std::string CliPath();

// Returns the names in a folder, sorted; fails the test when it cannot be listed.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

// Returns what an engine call ended with: "ok", or the error's class (with the code of an EInOutError)
// and its message, such as "EInOutError 5: I/O error 5" or "EWriteError: Stream write error". An error
// that is no engine error comes back as "unexpected exception: MESSAGE".
std::string Outcome(const std::function<void()>& call);

// Returns bytes as readable text: CR, LF and tab as \r, \n and \t, other bytes outside printable ASCII
// as \xNN.
std::string Escaped(std::string_view bytes);

// Returns the system's own text for a failure code (strerror; on Windows FormatMessageW, in UTF-8), without
// the full stops, blanks and line ends at its end, as error messages show it.
std::string SystemMessage(int code);

// Succeeds when actual equals expected byte for byte; otherwise names the first differing offset and
// shows both sides around it.
::testing::AssertionResult SameBytes(std::string_view expected, std::string_view actual);

// A page with a head, two sections out of order and a foot that starts at "End of news", as the window's
// suites convert it with that stopper, and the page it sorts to.
inline constexpr std::string_view SmallNewsPage = "Site title\n"
                                                  "June 13, 2009: first item\n"
                                                  "details of the first item\n"
                                                  "June 12, 2009: second item\n"
                                                  "details of the second item\n"
                                                  "End of news\n"
                                                  "closing line\n";
inline constexpr std::string_view SmallNewsPageSorted = "Site title\r\n"
                                                        "June 12, 2009: second item\r\n"
                                                        "details of the second item\r\n"
                                                        "June 13, 2009: first item\r\n"
                                                        "details of the first item\r\n"
                                                        "End of news\r\n"
                                                        "closing line\r\n";

// A small page, another program's rewrite of it at the same size, and the page sorted: for the tests of a
// page changed while it is converted.
inline constexpr std::string_view ChangingPage = "<html>head\n<p>June 2, 2001 b\n<p>June 1, 2001 a\n<p>May 3, 2001 c\n";
inline constexpr std::string_view ChangingPageRewritten =
    "<html>HEAD\n<p>July 9, 2001 B\n<p>July 8, 2001 A\n<p>May 4, 2001 C\n";
inline constexpr std::string_view ChangingPageSorted =
    "<html>head\r\n<p>May 3, 2001 c\r\n<p>June 1, 2001 a\r\n<p>June 2, 2001 b\r\n";

} // namespace datesort::test

namespace datesort {

// Converts as ConvertFile does, with the stopper's bytes as they are and the date separator given: the
// short form most tests call.
void ConvertFile(const std::string& inputPath, const std::string& outFolder, std::string_view stopper,
                 const TLogSink& log, char separator = LocaleDateSeparator());

} // namespace datesort
