// Tests of the Win32 platform layer against the system itself: the codes and texts of failures, sharing with
// other programs, Unicode and long paths, replacing outputs and the standard streams. Expected system texts
// are asked of the system at run time, since wine's are not Windows'.
#include "ForeignWriteLock.h"
#include "Platform.h"
#include "TestSupport.h"
#include "datesort/System.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace datesort::platform {
namespace {

using datesort::FolderWritable;
using test::ReadBytes;
using test::SameBytes;
using test::THeldFile;
using test::TTempFolder;
using test::WriteBytes;

// Returns the current folder as the system gives it, in UTF-8 (the test folders are ASCII).
std::string CurrentFolder() {
    // Zeroed first, so a call that fails leaves an empty string to return.
    char buffer[MAX_PATH] = {};
    ::GetCurrentDirectoryA(MAX_PATH, buffer);
    return buffer;
}

// Returns the names in folder, UTF-16, as the system lists them.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    // The first search call already delivers an entry, which is why the loop below looks at found
    // before it asks for the next one.
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A folder that cannot be listed gives an empty list, the same answer as an empty folder, and
    // there is no search handle to close.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    // The order of a listing depends on the file system; sorted, two lists can be compared as a
    // whole.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the bytes of the page at path as the platform layer reads them (mapped).
std::string MappedBytes(const std::string& path) {
    auto file = TInputFile::Open(path);
    auto bytes = file->Map();
    // The file goes before the bytes are read, so every caller also checks that the mapping stands
    // without the object it came from.
    file.reset();
    return std::string(bytes->Bytes());
}

// Writes bytes to path through the platform layer's output.
void WriteOutput(const std::string& path, std::string_view bytes) {
    // The size is announced before any byte is written; the pieces given to Write add up to
    // exactly that.
    auto output = TOutputFile::Create(path, bytes.size());
    const std::string_view pieces[] = {bytes};
    output->Write(pieces);
    // Without this step the target stays as it was, as UncommittedOutputLeavesTheTargetAsItWas
    // shows.
    output->Commit();
}

// Each case opens a path that must fail and compares the whole outcome: class, code and text.
// Codes 2, 3 and 5 have texts of their own, while 32 has none and is shown as its bare number.
TEST(Win32OpenPage, FailuresCarryTheSystemsCodeWithTheMessageTable) {
    const TTempFolder temp;
    const std::string page = temp / "page.html";
    WriteBytes(page, "a\r\n");
    struct TCase {
        std::string Name;
        std::string Path;
        DWORD HeldAccess; // another program's handle on page, 0 for none
        // What the other program lets later openers do, as the share mode of CreateFileW.
        DWORD HeldShare;
        int Code;
        std::string Message;
    };
    // A missing file (2) is told from a missing folder on the way to it (3), with either slash.
    // The first two held cases let other readers in, so the refusal comes from the layer's own
    // open, which does not share with writers. In the last one the holder itself shuts everyone
    // out.
    const std::vector<TCase> cases = {
        {"missing file", temp / "missing.html", 0, 0, 2, "File not found"},
        {"missing folder", temp / "missing\\page.html", 0, 0, 3, "Invalid filename"},
        {"missing folder, forward slash", temp / "missing/page.html", 0, 0, 3, "Invalid filename"},
        {"folder", temp.Path().string(), 0, 0, 5, "File access denied"},
        {"held for writing", page, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 32, "I/O error 32"},
        {"held for reading and writing", page, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 32, "I/O error 32"},
        {"held by a reader that shares nothing", page, GENERIC_READ, 0, 32, "I/O error 32"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Declared inside the loop, so the handle is closed before the next case opens the same
        // page with other rights.
        std::unique_ptr<THeldFile> held;
        if (c.HeldAccess != 0) {
            held = std::make_unique<THeldFile>(Utf16(page), c.HeldAccess, c.HeldShare);
            // Were the page not really held, the open below would succeed and the failure would
            // point at the wrong place.
            ASSERT_TRUE(held->Held());
        }
        EXPECT_EQ(test::Outcome([&] { TInputFile::Open(c.Path); }),
                  "EInOutError " + std::to_string(c.Code) + ": " + c.Message);
    }
}

TEST(Win32OpenPage, OpensBesideOtherReadersAndKeepsWritersOutWhileMapped) {
    const TTempFolder temp;
    const std::string page = temp / "page.html";
    // The explicit length carries the content past its zero byte, where a plain C string would
    // end. The lone line feed, 0x1A and 0xFF would suffer from any reading in text mode.
    const std::string content = std::string("head\r\nJune 13, 2009\n\x1a\xff\x00tail", 26);
    WriteBytes(page, content);
    // This reader stays open to the end of the test. It shares writing, so it is not what turns
    // the first writer away below, and it does not stand in the way of the second.
    const THeldFile reader(Utf16(page), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(reader.Held());

    auto file = TInputFile::Open(page);
    EXPECT_TRUE(file->IsRegular());
    EXPECT_EQ(file->Size(), content.size());
    auto bytes = file->Map();
    // From here on only the mapping is left, so the checks below are about the view and not the
    // file object.
    file.reset();
    EXPECT_TRUE(bytes->Mapped());
    EXPECT_TRUE(SameBytes(content, bytes->Bytes()));
    // The view holds the page's sharing: no writer gets in until it goes.
    EXPECT_FALSE(THeldFile(Utf16(page), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).Held());
    // Read straight after the failed open, since another system call could replace the thread's
    // last error.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    bytes.reset();
    EXPECT_TRUE(THeldFile(Utf16(page), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).Held());
}

// Windows refuses to make a mapping of a file with no bytes, so an empty page needs a way of its
// own through Map: it must give an empty range and not a failure.
TEST(Win32OpenPage, EmptyPageMapsToNoBytes) {
    const TTempFolder temp;
    const std::string page = temp / "empty.html";
    WriteBytes(page, "");
    auto file = TInputFile::Open(page);
    EXPECT_EQ(file->Size(), 0u);
    EXPECT_TRUE(file->Map()->Bytes().empty());
}

TEST(Win32OpenPage, ChangedSinceOpenedSeesANewWriteTime) {
    const TTempFolder temp;
    const std::string page = temp / "page.html";
    WriteBytes(page, "abc\r\n");
    auto file = TInputFile::Open(page);
    // The check before the change: without it, a function that answered true every time would
    // pass.
    EXPECT_FALSE(file->ChangedSinceOpened());
    // The sharing mode keeps writers of the bytes out, not of the file's times.
    HANDLE other =
        ::CreateFileW(Utf16(page).c_str(), FILE_WRITE_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // The low half comes first in a FILETIME. The time lies before the one the file was just
    // written at, so a test for "later than at opening" would miss it; a different time must be
    // enough.
    const FILETIME longAgo{0x12345678, 0x01c00000};
    // The two null arguments leave the creation and access times alone; the last write time is the
    // one that changes.
    ASSERT_TRUE(::SetFileTime(other, nullptr, nullptr, &longAgo));
    ::CloseHandle(other);
    EXPECT_TRUE(file->ChangedSinceOpened());
}

TEST(Win32MakeFolder, MakesOneLevelAndTakesAFolderThereAsDone) {
    const TTempFolder temp;
    const std::string existing = temp / "existing";
    // Made by the system directly, so that the case of a folder already there does not rest on an
    // earlier success of MakeFolder.
    ASSERT_TRUE(::CreateDirectoryW(Utf16(existing).c_str(), nullptr));
    const std::string file = temp / "Sorted Files";
    WriteBytes(file, "x");
    struct TCase {
        std::string Name;
        std::string Path;
        int Code; // 0: made, or already there
        std::string Message;
    };
    // The system reports 183 for an existing folder and for an existing file alike. The layer must
    // look at what is there: a folder counts as done, a file stays a failure. A missing parent is
    // not made on the way and gives 3.
    const std::vector<TCase> cases = {
        {"new folder", temp / "Sorted Files 2", 0, ""},
        {"new folder, forward slash", (temp.Path().string() + "/new"), 0, ""},
        {"folder already there", existing, 0, ""},
        {"a file in the way", file, 183, "I/O error 183"},
        {"missing parent", temp / "missing\\Sorted Files", 3, "Invalid filename"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string outcome = test::Outcome([&] { MakeFolder(c.Path); });
        if (c.Code != 0) {
            EXPECT_EQ(outcome, "EInOutError " + std::to_string(c.Code) + ": " + c.Message);
            continue;
        }
        EXPECT_EQ(outcome, "ok");
        const DWORD attributes = ::GetFileAttributesW(Utf16(c.Path).c_str());
        // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so the next
        // check alone would pass for a path that does not exist.
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }
}

TEST(Win32Output, ReplacesOrCreatesTheTargetAndLeavesNothingElse) {
    struct TCase {
        std::string Name;
        std::optional<std::string> Old; // the target's content before, none for a new target
        DWORD Attributes;               // the old target's attributes, kept by the replacement
        std::string New;
    };
    // The longer target has 100000 bytes against 7 new ones, so a tail left over from the old page
    // would show. The large output is 3 MiB and two bytes, and the empty one must still replace
    // what was there.
    const std::vector<TCase> cases = {
        {"new target", std::nullopt, 0, "a\r\n\r\nb\r\n"},
        {"longer target", std::string(100000, 'x'), FILE_ATTRIBUTE_ARCHIVE, "short\r\n"},
        {"hidden target", "old\r\n", FILE_ATTRIBUTE_HIDDEN, "new\r\n"},
        {"empty output", "old\r\n", FILE_ATTRIBUTE_ARCHIVE, ""},
        {"large output", std::nullopt, 0, std::string(3 << 20, 'y') + "\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempFolder temp;
        const std::string target = temp / "page.html";
        if (c.Old) {
            WriteBytes(target, *c.Old);
            // Set after the content is written, so that the old page is complete before it is
            // hidden.
            ASSERT_TRUE(::SetFileAttributesW(Utf16(target).c_str(), c.Attributes));
        }
        auto output = TOutputFile::Create(target, c.New.size());
        const std::string_view pieces[] = {c.New};
        output->Write(pieces);
        // Until it takes the target's place, the new page is a hidden file beside it.
        int temporaries = 0;
        for (const std::wstring& name : NamesIn(temp.Path().wstring())) {
            // The target is in the listing only where the case had an old one; a new target has no
            // entry until Commit.
            if (name == L"page.html")
                continue;
            ++temporaries;
            // The temporary name is built from the target's own: a dot, page.html, a further part,
            // then .tmp.
            EXPECT_TRUE(name.starts_with(L".page.html.") && name.ends_with(L".tmp"));
            EXPECT_NE(::GetFileAttributesW((temp.Path().wstring() + L"\\" + name).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        }
        EXPECT_EQ(temporaries, 1);
        output->Commit();
        EXPECT_TRUE(SameBytes(c.New, ReadBytes(target)));
        // The temporary file has become the page or is gone; either way one name is left.
        EXPECT_EQ(NamesIn(temp.Path().wstring()), std::vector<std::wstring>{L"page.html"});
        // The page shows as the old target did; a new one is no hidden file.
        EXPECT_EQ(::GetFileAttributesW(Utf16(target).c_str()) & FILE_ATTRIBUTE_HIDDEN,
                  c.Attributes & FILE_ATTRIBUTE_HIDDEN);
    }
}

// Checks that pieces of very different sizes, an empty one among them and spread over two calls of
// Write, come out as one unbroken sequence.
TEST(Win32Output, WritesManyPiecesInOrder) {
    const TTempFolder temp;
    const std::string target = temp / "page.html";
    std::vector<std::string> texts;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        // Pieces 0, 1000, 2000, 3000 and 4000 carry 2 MiB each, and the rest are a few bytes: 10
        // MiB in all, besides the numbers and line ends.
        texts.push_back(std::to_string(i) + (i % 1000 == 0 ? std::string(2 << 20, 'z') : std::string()) + "\r\n");
        expected += texts.back();
    }
    // The views are taken once texts has stopped growing. A push_back after this could move the
    // strings and leave the views pointing at freed memory.
    std::vector<std::string_view> pieces(texts.begin(), texts.end());
    // An empty piece in the middle must add nothing and must not end the writing; expected stays
    // as it is.
    pieces.insert(pieces.begin() + 10, std::string_view());
    auto output = TOutputFile::Create(target, expected.size());
    // With the empty one there are 5001 pieces: 100 go in this call and 4901 in the next, which
    // has to carry on where this one stopped.
    output->Write(std::span(pieces).first(100));
    output->Write(std::span(pieces).subspan(100));
    output->Commit();
    EXPECT_TRUE(SameBytes(expected, ReadBytes(target)));
}

TEST(Win32Output, FailuresNameTheFullPathWithTheSystemsTextAndKeepTheOldPage) {
    const TTempFolder temp;
    const std::string folderInTheWay = temp / "folder.html";
    ASSERT_TRUE(::CreateDirectoryW(Utf16(folderInTheWay).c_str(), nullptr));
    const std::string readOnly = temp / "read-only.html";
    WriteBytes(readOnly, "old\r\n");
    ASSERT_TRUE(::SetFileAttributesW(Utf16(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    struct TCase {
        std::string Name;
        std::string Path; // as the caller names it
        // The path the message shows: absolute and with backslashes, so missing/page.html appears
        // as missing\page.html below the test folder.
        std::string FullPath;
        DWORD Code;
    };
    const std::string full = temp.Path().string();
    const std::vector<TCase> cases = {
        {"missing folder", temp / "missing/page.html", full + "\\missing\\page.html", ERROR_PATH_NOT_FOUND},
        {"folder in the way", folderInTheWay, folderInTheWay, ERROR_ACCESS_DENIED},
        {"read-only target", readOnly, readOnly, ERROR_ACCESS_DENIED},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Taken anew for each case and compared after the failure, to show that no temporary file
        // is left behind.
        const std::vector<std::wstring> before = NamesIn(temp.Path().wstring());
        // WriteOutput runs Create, Write and Commit in one go, so the test does not fix which of
        // them reports the failure.
        EXPECT_EQ(test::Outcome([&] { WriteOutput(c.Path, "new\r\n"); }),
                  "EFCreateError: Cannot create file \"" + c.FullPath + "\". " +
                      test::SystemMessage(static_cast<int>(c.Code)));
        EXPECT_EQ(NamesIn(temp.Path().wstring()), before);
    }
    ::SetFileAttributesW(Utf16(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytes(readOnly), "old\r\n");
}

TEST(Win32Output, TargetHeldByAnotherProgramFailsAtCommitAndKeepsTheOldPage) {
    const TTempFolder temp;
    const std::string target = temp / "page.html";
    WriteBytes(target, "old\r\n");
    auto output = TOutputFile::Create(target, 5);
    const std::string_view pieces[] = {"new\r\n"};
    output->Write(pieces);
    {
        // Opened after the writing is done and sharing nothing, so the replacement of the target
        // is the step that meets it.
        const THeldFile other(Utf16(target), GENERIC_READ, 0);
        ASSERT_TRUE(other.Held());
        const std::string outcome = test::Outcome([&] { output->Commit(); });
        const std::string prefix = "EFCreateError: Cannot create file \"" + target + "\". ";
        EXPECT_EQ(outcome.substr(0, prefix.size()), prefix);
        // The test asks that some system text follows the prefix and does not pin which one.
        EXPECT_GT(outcome.size(), prefix.size());
        // Let go while the other program still holds the target: removing the temporary file must
        // not depend on access to the page. The holder itself goes at the end of this block, since
        // ReadBytes could not open the page before.
        output.reset();
    }
    EXPECT_EQ(ReadBytes(target), "old\r\n");
    EXPECT_EQ(NamesIn(temp.Path().wstring()), std::vector<std::wstring>{L"page.html"});
}

TEST(Win32Output, UncommittedOutputLeavesTheTargetAsItWas) {
    const TTempFolder temp;
    const std::string target = temp / "page.html";
    WriteBytes(target, "old\r\n");
    {
        // The block's end destroys the output with its bytes written but no Commit, as happens
        // when a conversion is broken off by an exception.
        auto output = TOutputFile::Create(target, 5);
        const std::string_view pieces[] = {"new\r\n"};
        output->Write(pieces);
    }
    EXPECT_EQ(ReadBytes(target), "old\r\n");
    EXPECT_EQ(NamesIn(temp.Path().wstring()), std::vector<std::wstring>{L"page.html"});
}

TEST(Win32Paths, AnyFileNameWorks) {
    struct TCase {
        std::string Name;
        std::string Utf8;
        std::wstring Utf16;
    };
    // The first name is split after its first letter because the following "b" and "e" are
    // hexadecimal digits and would be taken into the escape. The last name has a character of four
    // bytes in UTF-8 and two units in UTF-16.
    const std::vector<TCase> cases = {
        {"Latin-1 letters",
         "\xc3\x9c"
         "bersicht \xc3\xa9t\xc3\xa9.html",
         L"\u00dcbersicht \u00e9t\u00e9.html"},
        {"Japanese", "\xe6\x97\xa5\xe8\xa8\x98.html", L"\u65e5\u8a18.html"},
        {"Greek and a dash", "\xce\xbd\xce\xad\xce\xb1 \xe2\x80\x93 1.htm", L"\u03bd\u03ad\u03b1 \u2013 1.htm"},
        {"outside the basic plane", "page \xf0\x9f\x98\x80.html", L"page \U0001F600.html"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempFolder temp;
        const std::string folder = temp / "\xe2\x82\xac folder";
        MakeFolder(folder);
        const std::string path = folder + "\\" + c.Utf8;
        WriteOutput(path, "a\r\n");
        // The name is asked of the system and compared in UTF-16. Reading back through the layer
        // alone would also succeed if both directions garbled the name in the same way.
        EXPECT_EQ(NamesIn(temp.Path().wstring() + L"\\\u20ac folder"), std::vector<std::wstring>{c.Utf16});
        EXPECT_EQ(MappedBytes(path), "a\r\n");
        EXPECT_EQ(FileNameOf(path), c.Utf8);
        EXPECT_EQ(FullPath(path), folder + "\\" + c.Utf8);
    }
}

TEST(Win32Paths, LongPathsWork) {
    const TTempFolder temp;
    std::string folder = temp.Path().string();
    // Each pass adds 41 characters and makes one folder, as MakeFolder makes a single level. The
    // loop ends at 300 or more, past the classic limit of 260, while each name stays short enough
    // for the file system.
    while (folder.size() < 300) {
        folder += "\\" + std::string(40, 'f');
        MakeFolder(folder);
    }
    // Joined with a forward slash on purpose; FullPath must give it back as a backslash at this
    // length too.
    const std::string page = folder + "/" + std::string(60, 'p') + ".html";
    WriteOutput(page, "a\r\n");
    EXPECT_EQ(MappedBytes(page), "a\r\n");
    // The second round finds the page in place, so replacing is tried on a long path as well as
    // creating.
    WriteOutput(page, "b\r\n");
    EXPECT_EQ(MappedBytes(page), "b\r\n");
    EXPECT_EQ(FullPath(page), folder + "\\" + std::string(60, 'p') + ".html");
}

TEST(Win32Paths, BothSlashesSeparateFoldersAndADriveEndsItsName) {
    struct TCase {
        std::string Path;
        std::string FileName;
    };
    // A colon ends a drive only after a single letter at the start: C:page.html gives page.html,
    // but a.b:c is kept whole. A path that ends in a separator has an empty file name.
    const std::vector<TCase> cases = {
        {"page.html", "page.html"},
        {"a\\page.html", "page.html"},
        {"a/page.html", "page.html"},
        {"C:\\a/b\\page.html", "page.html"},
        {"C:page.html", "page.html"},
        {"a\\", ""},
        {"\\\\server\\share\\p.htm", "p.htm"},
        {"a.b:c", "a.b:c"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(FileNameOf(c.Path), c.FileName);
    }
    EXPECT_TRUE(IsSeparator('\\'));
    EXPECT_TRUE(IsSeparator('/'));
    EXPECT_FALSE(IsSeparator(':'));
    EXPECT_EQ(PathSeparator, '\\');
}

TEST(Win32Paths, FullPathIsAbsoluteAndNormal) {
    struct TCase {
        std::string Path;
        std::string Full;
    };
    // Relative paths are resolved against the folder the tests happen to run in, so the expected
    // values are built from it.
    const std::string current = CurrentFolder();
    const std::vector<TCase> cases = {
        {"C:/x/./y/../z.html", "C:\\x\\z.html"},
        {"x/../y.html", current + "\\y.html"},
        {"page.html", current + "\\page.html"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(FullPath(c.Path), c.Full);
    }
}

TEST(Win32SystemText, IsTheSystemsTextWithoutTrailingFullStopsOrBlanks) {
    for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                             ERROR_ALREADY_EXISTS, ERROR_DISK_FULL}) {
        SCOPED_TRACE(code);
        wchar_t raw[512] = {};
        // Without FORMAT_MESSAGE_IGNORE_INSERTS a text with a placeholder such as %1 would ask for
        // arguments that are not given here.
        const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                              0, raw, 512, nullptr);
        // Makes sure the system has a text for the code at all; an empty result below is then the
        // layer's doing.
        ASSERT_GT(length, 0u);
        const std::string text = SystemText(static_cast<TSystemCode>(code));
        // Has to stop the test, because back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.back(), '.');
        EXPECT_NE(text.back(), ' ');
        // Rules out the line end that system messages carry. The cast matters for texts in other
        // languages: a UTF-8 byte above 127 is negative as a signed char and would fail the
        // comparison.
        EXPECT_GE(static_cast<unsigned char>(text.back()), 32);
        EXPECT_EQ(text, test::SystemMessage(static_cast<int>(code)));
    }
}

// Puts handle in place of a standard handle for as long as the object lives.
class TStandardHandle {
public:
    // The old handle is fetched while the members are initialised, before the body puts the new
    // one in its place.
    TStandardHandle(DWORD which, HANDLE handle) : which_(which), previous_(::GetStdHandle(which)) {
        ::SetStdHandle(which, handle);
    }
    ~TStandardHandle() { ::SetStdHandle(which_, previous_); }
    // A copy would put the previous handle back a second time, perhaps over one set in between.
    TStandardHandle(const TStandardHandle&) = delete;
    TStandardHandle& operator=(const TStandardHandle&) = delete;

private:
    DWORD which_;
    // Kept to be put back, not owned: the class closes neither this handle nor the one it was
    // given, so the tests close their pipe ends themselves.
    HANDLE previous_;
};

TEST(Win32StandardStreams, BytesGoOutUnchangedAndAGoneReaderFailsTheWrite) {
    for (const TStandardStream stream : {TStandardStream::Output, TStandardStream::Error}) {
        SCOPED_TRACE(stream == TStandardStream::Output ? "output" : "error");
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        // The pipe's buffer of 64 KiB is far more than the bytes written, so the write can finish
        // on this same thread before anyone reads.
        ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16));
        const TStandardHandle standard(stream == TStandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE,
                                       writeEnd);
        // Two bytes, none and six make the eight expected below. The lone line feed must not gain
        // a carriage return, and the explicit length keeps the final zero byte.
        const std::string_view pieces[] = {"a\n", "", std::string_view("b\r\n\x1a\xff\x00", 6)};
        EXPECT_TRUE(WriteStandard(stream, pieces));
        char buffer[64] = {};
        DWORD n = 0;
        ASSERT_TRUE(::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr));
        EXPECT_TRUE(SameBytes(std::string_view("a\nb\r\n\x1a\xff\x00", 8), std::string_view(buffer, n)));
        ::CloseHandle(readEnd);
        // With the read end closed nobody can take the bytes, and the failure comes back as false.
        EXPECT_FALSE(WriteStandard(stream, pieces));
        ::CloseHandle(writeEnd);
    }
}

TEST(Win32StandardStreams, StandardInputReadsToTheWritersEndAndFailsWithoutAHandle) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16));
    const std::string content("x\r\n\x1a\xff", 5);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(writeEnd, content.data(), 5, &written, nullptr));
    ::CloseHandle(writeEnd);
    {
        const TStandardHandle standard(STD_INPUT_HANDLE, readEnd);
        auto input = TInputFile::StandardInput();
        EXPECT_FALSE(input->IsRegular());
        std::string bytes;
        char buffer[2];
        // The five bytes need at least three reads through a buffer of two. The loop ends on a
        // read of 0, which the closed write end of the pipe must turn into, rather than an error.
        while (const std::size_t n = input->Read(buffer, sizeof buffer))
            bytes.append(buffer, n);
        EXPECT_TRUE(SameBytes(content, bytes));
        // Released before the handle is checked below: the object must not close a standard handle
        // it did not open.
        input.reset();
    }
    // Letting standard input's file go left it open.
    EXPECT_NE(::GetHandleInformation(readEnd, &written), 0);
    ::CloseHandle(readEnd);

    // A process without a console can have no standard input at all; a null handle stands for that
    // here.
    const TStandardHandle none(STD_INPUT_HANDLE, nullptr);
    char buffer[8];
    // Opening and reading are in one call, so the failure may come from either.
    EXPECT_EQ(test::Outcome([&] { TInputFile::StandardInput()->Read(buffer, sizeof buffer); }),
              "EInOutError " + std::to_string(ERROR_INVALID_HANDLE) + ": I/O error " +
                  std::to_string(ERROR_INVALID_HANDLE));
}

TEST(Win32System, AFolderIsWritableWhereAFileCanBeMadeInIt) {
    const TTempFolder temp;
    const std::string file = temp / "page.html";
    WriteBytes(file, "a");
    struct TCase {
        std::string Name;
        std::string Folder;
        bool Writable;
    };
    const std::vector<TCase> cases = {
        {"a folder of the user's", temp.Path().string(), true},
        {"a missing folder", temp / "missing", false},
        {"a file", file, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FolderWritable(c.Folder), c.Writable);
    }
    // Finding out whether a folder is writable must leave no file in it.
    EXPECT_EQ(NamesIn(temp.Path().wstring()), std::vector<std::wstring>{L"page.html"}) << "the probe stays";
}

TEST(Win32System, UsableProcessorsFollowTheProcessesAffinity) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
    // Keeps the lowest set bit alone: for 1100 in binary, the complement plus one ends in 0100,
    // and both together give 0100.
    const DWORD_PTR lowest = process & (~process + 1);
    ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), lowest));
    // An EXPECT and not an ASSERT, so that the full mask is put back below even when this fails;
    // the later tests share the process.
    EXPECT_EQ(UsableProcessors(), 1u);
    ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), process));
    // One bit of the mask stands for one processor, so 1100 would mean two.
    EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process))));
}

TEST(Win32GrowingBuffer, KeepsItsBytesWhileItGrows) {
    TGrowingBuffer buffer;
    // The values repeat only after 251 bytes, a prime, so bytes moved by a power of two would not
    // match.
    const auto pattern = [](std::size_t i) { return static_cast<char>(i * 7 % 251); };
    std::size_t filled = 0;
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{70000}, std::size_t{5} << 20, std::size_t{70} << 20, std::size_t{150} << 20}) {
        SCOPED_TRACE(size);
        buffer.Reserve(size);
        ASSERT_GE(buffer.Capacity(), size);
        // Samples what earlier rounds wrote. A step just under 4096 touches every 4 KiB page
        // without reading up to 70 MiB byte by byte.
        for (std::size_t i = 0; i < filled; i += 4093)
            ASSERT_EQ(buffer.Data()[i], pattern(i)) << "at " << i;
        // Checks the last byte written, which the steps above may skip: after 70000 bytes, index
        // 69999. With nothing filled yet the index is 0, where the pattern is 0, so a fresh buffer
        // has to begin with a zero byte.
        ASSERT_EQ(buffer.Data()[filled - (filled > 0)], pattern(filled - (filled > 0)));
        // Only the new part is written, so the old bytes checked in the next round have survived
        // every growth since they were set.
        for (std::size_t i = filled; i < size; ++i)
            buffer.Data()[i] = pattern(i);
        filled = size;
    }
}

} // namespace
} // namespace datesort::platform
