// Tests of the form on a fake view: the defaults of the first activation, the choice of the input file and
// of the output folder, the conversion with its log and busy state, the about line and the error box.
#include "TForm1.h"
#include "TFakeView.h"
#include "TestSupport.h"
#include "UAbout.h"

#include "AtSteps.h"
#include "ChildProcess.h"

#include "datesort/Convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

using datesort::test::ReadBytes;
using datesort::test::SameBytes;
using datesort::test::TTempFolder;
using datesort::test::WriteBytes;

namespace {

// The caption StopEdt carries in the layout table, which TFakeView copies into Texts when built. A
// test that still finds it there knows that activation has not put the default stopper in its
// place.
constexpr std::string_view Placeholder = "Paste \"Stopper\" text here";

// The input and the exact bytes expected from it, used as a pair: tests write NewsPage and compare
// the output with SortedNewsPage. NewsLog() describes the same page, so the three have to change
// together.
constexpr std::string_view NewsPage = datesort::test::SmallNewsPage;
constexpr std::string_view SortedNewsPage = datesort::test::SmallNewsPageSorted;

// The log of one run over NewsPage saved as news.html, with a stopper that matches its foot. Dates
// come in ascending order but keep the record numbers of the input: June 12 has records 3 to 4,
// June 13 has 1 to 2. The closing empty text is a list line too, so a run gives six lines.
std::vector<std::string> NewsLog() {
    // The keys in the log use the locale's date separator, so a fixed one here would tie the tests
    // to one locale.
    const char separator = datesort::LocaleDateSeparator();
    const auto key = [separator](const char* month, const char* day) {
        return std::string("2009") + separator + month + separator + day;
    };
    return {"Converting file news.html",
            "   Add Header records 0 to 0",
            "   For date " + key("06", "12") + ", copy recs 3 to 4",
            "   For date " + key("06", "13") + ", copy recs 1 to 2",
            "   Add Trailer records 5 to 6",
            ""};
}

// Clicks ConvertPnl and runs the window's side of the conversion until it is done.
void Convert(TForm1& form, TFakeView& view) {
    // The click only starts the run. What the converting thread posts is queued in the view and
    // waits there until the next line runs it on this thread.
    form.ConvertBtnClick();
    // Converting() is asked before the first task, so a click that started no run returns at once.
    // There is no time limit: a run that never ended would hang the test here.
    view.RunPostedUntil([&form] { return !form.Converting(); });
}

// Holds one form with its view, dialogs and folders for the tests that need a single one. Tests
// that go through a table of cases mostly build their own set for each case, so that recorded
// calls and texts do not carry over.
class Form1Test : public ::testing::Test {
protected:
    TTempFolder folder_;
    TTempFolder documents_;
    TFakeView view_;
    TFakeDialogs dialogs_;
    // Read each time the form asks whether a folder is writable, not when the form is built,
    // because the callback captures this.
    bool programFolderWritable_ = true;
    // Declared last so that it is destroyed first, while the view and the dialogs handed to its
    // constructor still exist.
    std::unique_ptr<TForm1> form_;

    std::string ProgramFolder() const { return folder_.Path().string(); }
    std::string DefaultFolder() const { return folder_ / "Sorted Files"; }

    // Builds the form on first use and returns the same one afterwards. A test can therefore
    // prepare files and folders before the form exists, and building it does not activate it.
    TForm1& Form() {
        if (!form_)
            form_ = std::make_unique<TForm1>(view_, dialogs_,
                                             TFormPlaces{"/opt/tools/DateSort-GUI.bin", ProgramFolder(),
                                                         documents_.Path().string(), "/home/nobody",
                                                         [this](const std::string& folder) {
                                                             // Every folder but the program's is answered with
                                                             // no, the documents folder included.
                                                             return folder == ProgramFolder() && programFolderWritable_;
                                                         }});
        return *form_;
    }

    // Stands for the window's activation. It sets the default folder and stopper, so a test that
    // wants its own stopper has to write it into StopEdt after this call.
    void Activate() { Form().FormActivate(); }

    // The answer is queued before the click because the dialog takes it during the click. An empty
    // path plays a cancelled dialog.
    void ChooseFile(const std::string& path) {
        dialogs_.NextFiles.push_back(path);
        Form().InputBtnClick();
    }

    void ChooseFolder(const std::string& path) {
        dialogs_.NextFolders.push_back(path);
        Form().OutputBtnClick();
    }
};

// The fixture's program file is DateSort-GUI.bin: the title drops the folder and the extension,
// raises the first letter and lowers the rest, giving Datesort-gui.
TEST_F(Form1Test, title_follows_the_program_file) {
    EXPECT_EQ(Form().Title(), "Datesort-gui");
}

TEST_F(Form1Test, nothing_set_before_activation) {
    // Builds the form without activating it; the checks below would otherwise be the first to
    // build it.
    Form();
    EXPECT_TRUE(Form().InFileName.empty());
    EXPECT_TRUE(Form().OutFolder.empty());
    EXPECT_EQ(view_.Texts.at("Label4"), "No file selected");
    EXPECT_EQ(view_.Texts.at("OutLbl"), "Output folder:");
    EXPECT_EQ(view_.Texts.at("StopEdt"), Placeholder);
    EXPECT_TRUE(view_.Focused.empty());
    EXPECT_TRUE(dialogs_.Errors.empty());
}

TEST_F(Form1Test, activation_sets_the_defaults) {
    struct TCase {
        const char* name;
        const char* inTheWay; // what stands at "Sorted Files" before: "", "folder" or "file"
        bool writable;        // whether the user may write into the program's folder
        const char* error;    // the error box's text, "" for none
    };
    // The last case expects the documents folder to be used although the callback below answers no
    // for it as well: the fallback does not depend on that answer.
    const TCase cases[] = {
        {"missing folder is created", "", true, ""},
        {"existing folder used unchanged", "folder", true, ""},
        {"plain file in the way", "file", true, "I/O error 17."},
        {"program folder not writable: documents", "", false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder program;
        TTempFolder documents;
        TFakeView view;
        TFakeDialogs dialogs;
        const std::string programFolder = program.Path().string();
        // The folder that should receive "Sorted Files": the program's own when writable, the
        // documents folder otherwise.
        const std::string base = c.writable ? programFolder : documents.Path().string();
        const std::string sorted = base + "/Sorted Files";
        if (std::string_view(c.inTheWay) == "folder") {
            std::filesystem::create_directory(sorted);
            // A file already in the folder shows, when read back at the end, that activation
            // neither emptied nor replaced the folder.
            WriteBytes(sorted + "/kept.html", "kept");
        } else if (std::string_view(c.inTheWay) == "file") {
            WriteBytes(sorted, "plain");
        }
        TForm1 form(view, dialogs,
                    {"/bin/datesort-gui", programFolder, documents.Path().string(), "/home/nobody",
                     [&](const std::string& folder) { return folder == programFolder && c.writable; }});

        form.FormActivate();

        // Expected in every case, so the list gets the focus even when creating the folder failed
        // and an error box was shown.
        EXPECT_EQ(view.Focused, std::vector<std::string>{"ListBox1"});
        // The file dialog starts in the parent of "Sorted Files", not in the output folder itself.
        EXPECT_EQ(form.OpenDialog1.InitialDir(), base);
        // Holds in the failing case too: the output folder's name is kept even though the folder
        // could not be made.
        EXPECT_EQ(form.OutFolder, sorted);
        if (*c.error == '\0') {
            EXPECT_TRUE(dialogs.Errors.empty());
            EXPECT_TRUE(std::filesystem::is_directory(sorted));
            EXPECT_EQ(view.Texts.at("OutLbl"), sorted);
            EXPECT_EQ(view.Texts.at("StopEdt"), datesort::DefaultStopper);
        } else {
            ASSERT_EQ(dialogs.Errors.size(), 1u);
            EXPECT_EQ(dialogs.Errors[0].Caption, "Datesort-gui");
            EXPECT_EQ(dialogs.Errors[0].Text, c.error);
            // After the failure the label and the stopper still show their captions, while
            // InitialDir and OutFolder are already set. Activation therefore has to set those two
            // before it tries the folder, and the two texts only after that succeeded.
            EXPECT_EQ(view.Texts.at("OutLbl"), "Output folder:");
            EXPECT_EQ(view.Texts.at("StopEdt"), Placeholder);
            EXPECT_TRUE(SameBytes("plain", ReadBytes(sorted)));
        }
        if (std::string_view(c.inTheWay) == "folder") {
            EXPECT_TRUE(SameBytes("kept", ReadBytes(sorted + "/kept.html")));
        }
        if (!c.writable) {
            // When the program's folder is not writable, nothing may be created there before the
            // fallback is taken.
            EXPECT_FALSE(std::filesystem::exists(programFolder + "/Sorted Files"));
        }
    }
}

TEST_F(Form1Test, activation_runs_once) {
    Activate();
    // Undoes each effect of the first activation, so that a second one would show: it would make
    // the folder again, put back the default stopper and output folder, and add a second entry to
    // Focused. This remove() takes a folder only while it is empty.
    std::filesystem::remove(DefaultFolder());
    view_.Texts.at("StopEdt") = "mine";
    ChooseFolder("/data/out");
    Activate();
    EXPECT_EQ(view_.Texts.at("StopEdt"), "mine");
    EXPECT_EQ(Form().OutFolder, "/data/out");
    EXPECT_FALSE(std::filesystem::exists(DefaultFolder()));
    EXPECT_EQ(view_.Focused.size(), 1u);
}

TEST_F(Form1Test, choosing_the_input_file) {
    struct TCase {
        const char* name;
        const char* answer;
        const char* shown;
    };
    for (const TCase& c :
         {TCase{"chosen", "/pages/news.html", "/pages/news.html"}, TCase{"cancelled", "", "No file selected"}}) {
        SCOPED_TRACE(c.name);
        TFakeView view;
        TFakeDialogs dialogs;
        // The empty writability callback is enough because this form is never activated; the start
        // folder that activation would set is given by hand on the next line.
        TForm1 form(view, dialogs, {"/bin/datesort-gui", ProgramFolder(), "", "/home/nobody", {}});
        form.OpenDialog1.SetInitialDir("/start");
        dialogs.NextFiles.push_back(c.answer);
        form.InputBtnClick();
        EXPECT_EQ(dialogs.OpenStarts, std::vector<std::string>{"/start"});
        // For the cancelled case the answer is the empty text, so this also checks that InFileName
        // stays empty.
        EXPECT_EQ(form.InFileName, c.answer);
        EXPECT_EQ(view.Texts.at("Label4"), c.shown);
    }
}

TEST_F(Form1Test, file_dialog_starts_at_the_last_choice) {
    Activate();
    ChooseFile("");
    ChooseFile("/pages/first.html");
    ChooseFile("");
    ChooseFile("/other/second.html");
    // One start for each dialog in turn. The first two open at the folder set by activation,
    // because the first was cancelled. The third opens at first.html, chosen in the second, and so
    // does the fourth, because the third was cancelled. The start is the whole path of the page,
    // not its folder.
    const std::vector<std::string> starts{ProgramFolder(), ProgramFolder(), "/pages/first.html", "/pages/first.html"};
    EXPECT_EQ(dialogs_.OpenStarts, starts);
    EXPECT_EQ(Form().InFileName, "/other/second.html");
    EXPECT_EQ(Form().OpenDialog1.FileName(), "/other/second.html");
}

TEST_F(Form1Test, choosing_the_output_folder) {
    struct TCase {
        const char* name;
        const char* answer;
        bool taken;
    };
    // The root is a case of its own because its separator is the whole path: cutting a trailing
    // one would leave an empty text, which means a cancel.
    for (const TCase& c : {TCase{"folder", "/data/out", true}, TCase{"root keeps its separator", "/", true},
                           TCase{"cancelled", "", false}}) {
        SCOPED_TRACE(c.name);
        TFakeView view;
        TFakeDialogs dialogs;
        TForm1 form(view, dialogs, {"/bin/datesort-gui", ProgramFolder(), "", "/home/nobody", {}});
        // Set directly in the field, which leaves OutLbl alone. That is why the cancelled case
        // below expects "/before" in the field but still the caption in the label.
        form.OutFolder = "/before";
        dialogs.NextFolders.push_back(c.answer);
        form.OutputBtnClick();
        ASSERT_EQ(dialogs.BrowseCalls.size(), 1u);
        EXPECT_EQ(dialogs.BrowseCalls[0].Title, " Select an output folder");
        EXPECT_EQ(dialogs.BrowseCalls[0].StartFolder, "/before");
        EXPECT_TRUE(dialogs.BrowseCalls[0].MayCreateNewFolder);
        EXPECT_EQ(form.OutFolder, c.taken ? c.answer : "/before");
        EXPECT_EQ(view.Texts.at("OutLbl"), c.taken ? c.answer : "Output folder:");
    }
}

TEST_F(Form1Test, conversion_writes_the_sorted_page_and_logs_while_busy) {
    WriteBytes(folder_ / "news.html", NewsPage);
    Activate();
    ChooseFile(folder_ / "news.html");
    // Has to follow Activate(), which writes the default stopper into the same component.
    view_.Texts.at("StopEdt") = "End of news";
    Convert(Form(), view_);
    EXPECT_TRUE(dialogs_.Errors.empty());
    EXPECT_TRUE(SameBytes(SortedNewsPage, ReadBytes(DefaultFolder() + "/news.html")));
    EXPECT_EQ(view_.ListLines, NewsLog());
    // Every line, the closing empty one included, has to arrive between ShowBusy(true) and
    // ShowBusy(false).
    EXPECT_EQ(view_.BusyAtEachLine, std::vector<bool>(NewsLog().size(), true));
    EXPECT_EQ(view_.BusyCalls, (std::vector<bool>{true, false}));

    // A second run adds its lines after the first run's.
    Convert(Form(), view_);
    std::vector<std::string> twice = NewsLog();
    // Kept in a variable because insert() needs both iterators from the same vector, and each call
    // of NewsLog() returns a new one.
    const std::vector<std::string> once = NewsLog();
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(view_.ListLines, twice);
}

// A foot line pasted from an 8-bit page arrives as UTF-8 text; the page holds its Windows-1252 bytes.
TEST_F(Form1Test, pasted_stopper_finds_the_foot_of_an_eight_bit_page) {
    const std::filesystem::path page =
        std::filesystem::path(DATESORT_REAL_CORPUS) / "botzilla_photorant_movabletype_2003-04.html";
    if (!std::filesystem::is_regular_file(page))
        GTEST_SKIP() << "no real page at " << page;
    Activate();
    ChooseFile(page.string());
    view_.Texts.at("StopEdt") = "All content on botzilla.com is \xc2\xa9"
                                "1994-2017";
    Convert(Form(), view_);
    EXPECT_TRUE(dialogs_.Errors.empty());
    // The log has a trailer line only when the stopper was found in the page, so a count of one
    // proves the match.
    EXPECT_EQ(std::count_if(view_.ListLines.begin(), view_.ListLines.end(),
                            [](const std::string& line) { return line.starts_with("   Add Trailer records"); }),
              1);
}

#ifndef _WIN32 // outputs are rewritten in place, with a journal, on POSIX systems
// A conversion killed while it rewrote its output in place (the output has a second hard link) left a
// journal: the next conversion completes that rewrite first and says so in the log list.
TEST_F(Form1Test, conversion_completes_an_interrupted_rewrite_and_says_so) {
    WriteBytes(folder_ / "news.html", NewsPage);
    // Made by hand because the older output must be in place before the form's activation, which
    // then uses the folder as it finds it.
    std::filesystem::create_directory(DefaultFolder());
    const std::string output = DefaultFolder() + "/news.html";
    WriteBytes(output, "<p>an older sorted page\r\n");
    std::filesystem::create_hard_link(output, folder_ / "second-name.html");
    // The conversion runs in a child process so that SIGKILL ends the child alone, and what it
    // left on disk stays for the form to find.
    const datesort::test::TRunResult killed = datesort::test::RunInChild([&] {
        datesort::test::ConvertAtSteps(
            folder_ / "news.html", DefaultFolder(), datesort::TStopper{"End of news"}, [](std::string_view) {}, {},
            [](datesort::TConvertStep step) {
                if (step == datesort::TConvertStep::Rewriting)
                    ::kill(::getpid(), SIGKILL);
            });
        // Returned only if the Rewriting step was never reached. The child then ends without the
        // signal and the assertion below stops the test, since there would be no interrupted
        // rewrite to complete.
        return std::string("went on");
    });
    ASSERT_EQ(killed.Signal, SIGKILL);

    Activate();
    ChooseFile(folder_ / "news.html");
    view_.Texts.at("StopEdt") = "End of news";
    Convert(Form(), view_);
    EXPECT_TRUE(dialogs_.Errors.empty());
    // The notice comes before the run's own first line, because the old rewrite is completed
    // before the new conversion starts.
    std::vector<std::string> expected{"an interrupted rewrite was completed from its journal"};
    for (const std::string& line : NewsLog())
        expected.push_back(line);
    EXPECT_EQ(view_.ListLines, expected);
    EXPECT_TRUE(SameBytes(SortedNewsPage, ReadBytes(output)));
    // The second name shows the new bytes only if the file itself was rewritten; putting a new
    // file under the first name would have left the older page here.
    EXPECT_TRUE(SameBytes(SortedNewsPage, ReadBytes(folder_ / "second-name.html")));
    // The journal must be gone as well once the rewrite is completed.
    EXPECT_EQ(datesort::test::FolderEntries(DefaultFolder()), std::vector<std::string>{"news.html"});
}
#endif

TEST_F(Form1Test, failed_conversion_shows_the_error_and_ends_busy) {
    struct TCase {
        const char* name;
        const char* input;   // file chosen, "" for none
        int refuseLineAt;    // the list refuses this line, -1 for none
        bool changePage;     // another program rewrites the page as the log comes in
        const char* message; // the error box's text, %s: the page's path
        std::size_t logLines;
    };
    const TCase cases[] = {
        {"no file chosen", "", -1, false, "No input file selected.", 0},
        {"missing file", "missing.html", -1, false, "File not found.", 0},
        {"page without lines", "empty.html", -1, false, "List index out of bounds (-1)", 0},
        {"list refuses a line", "news.html", 2, false, "Unable to insert a line.", 2},
        {"page changed by another program", "news.html", -1, true,
         "The page \"%s\" was changed by another program while it was read.", 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder program;
        TFakeView view;
        TFakeDialogs dialogs;
        WriteBytes(program / "news.html", NewsPage);
        WriteBytes(program / "empty.html", "");
        TForm1 form(view, dialogs,
                    {"/bin/datesort-gui", program.Path().string(), "", "/home/nobody",
                     [](const std::string&) { return true; }});
        form.FormActivate();
        if (*c.input != '\0') {
            dialogs.NextFiles.push_back(program / c.input);
            form.InputBtnClick();
        }
        // RefuseLineAt and OnLine belong to this case's own view, so neither reaches the next
        // case.
        view.RefuseLineAt = c.refuseLineAt;
        const std::string page = program / "news.html";
        // The page is rewritten with one more record each time the list takes a line, which is
        // while the run is going on. The form has to notice the change and report it instead of
        // leaving an output.
        if (c.changePage)
            view.OnLine = [&] { WriteBytes(page, std::string(NewsPage) + "<p>June 14, 2009 later\n"); };
        Convert(form, view);
        ASSERT_EQ(dialogs.Errors.size(), 1u);
        EXPECT_EQ(dialogs.Errors[0].Caption, "Datesort-gui");
        std::string message = c.message;
        // Only the message with the placeholder is changed; the others contain no %s and are
        // compared as they stand.
        if (const auto at = message.find("%s"); at != std::string::npos)
            message.replace(at, 2, page);
        EXPECT_EQ(dialogs.Errors[0].Text, message);
        EXPECT_EQ(view.ListLines.size(), c.logLines);
        // The busy state is entered and left exactly once in every case, even when no file was
        // chosen and nothing could be read.
        EXPECT_EQ(view.BusyCalls, (std::vector<bool>{true, false}));
        // A failed run leaves neither an output nor a temporary file; the folder itself was made
        // by the activation above.
        EXPECT_TRUE(std::filesystem::is_empty(program / "Sorted Files"));
    }
}

// Pages given to the window (its arguments, a drop): one is chosen as the file dialog would choose it,
// several are converted in turn, a failure in the error box and the next page converted all the same.
TEST_F(Form1Test, pages_given_to_the_window) {
    struct TCase {
        const char* name;
        std::vector<std::string> pages;     // in the program's folder
        std::vector<std::string> converted; // the outputs made in "Sorted Files"
        std::vector<std::string> errors;    // the error boxes' texts
        const char* chosen;                 // Label4 after, in the program's folder ("" for none)
    };
    // For several pages the last one stays chosen, whether or not an earlier one failed. A single
    // missing page brings no error box, since it is only chosen and not yet read.
    const TCase cases[] = {
        {"none", {}, {}, {}, ""},
        {"one page is chosen, not converted", {"news.html"}, {}, {}, "news.html"},
        {"a page that is missing is chosen all the same, as typed", {"missing.html"}, {}, {}, "missing.html"},
        {"several are converted in turn", {"news.html", "other.html"}, {"news.html", "other.html"}, {}, "other.html"},
        {"a failure does not stop the next page",
         {"missing.html", "other.html"},
         {"other.html"},
         {"File not found."},
         "other.html"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder program;
        TFakeView view;
        TFakeDialogs dialogs;
        WriteBytes(program / "news.html", NewsPage);
        WriteBytes(program / "other.html", NewsPage);
        TForm1 form(view, dialogs,
                    {"/bin/datesort-gui", program.Path().string(), "", "/home/nobody",
                     [](const std::string&) { return true; }});
        std::vector<std::string> pages;
        for (const std::string& page : c.pages)
            pages.push_back(program / page);
        // FormActivate() is not called before this, so the defaults checked below can only come
        // from OpenPages() itself.
        form.OpenPages(pages);
        view.RunPostedUntil([&form] { return !form.Converting(); });
        // The defaults come first, as at the window's activation; no page leaves the activation to the window.
        EXPECT_EQ(form.OutFolder, c.pages.empty() ? "" : program / "Sorted Files");
        std::vector<std::string> made;
        // Without pages there is no activation and so no "Sorted Files" folder, and the iterator
        // would throw on a missing one.
        if (!c.pages.empty())
            for (const auto& entry : std::filesystem::directory_iterator(program / "Sorted Files"))
                made.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no particular order, so they are sorted before
        // the comparison.
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, c.converted);
        // Each as the window's own conversion sorts it, with the default stopper that activation set.
        TTempFolder expected;
        for (const std::string& output : made) {
            // Converts the same page directly, without the form, to get the bytes to compare with.
            // The default stopper goes through MakeTypedStopper(), as text typed into StopEdt.
            datesort::ConvertFile(program / output, expected.Path().string(),
                                  datesort::MakeTypedStopper(datesort::DefaultStopper), {}, {});
            EXPECT_TRUE(SameBytes(ReadBytes(expected / output), ReadBytes(program / ("Sorted Files/" + output))));
        }
        std::vector<std::string> errors;
        for (const auto& error : dialogs.Errors)
            errors.push_back(error.Text);
        EXPECT_EQ(errors, c.errors);
        const std::string chosen = *c.chosen == '\0' ? "" : program / c.chosen;
        EXPECT_EQ(form.InFileName, chosen);
        EXPECT_EQ(view.Texts.at("Label4"), *c.chosen == '\0' ? "No file selected" : chosen);
        // The file dialog then starts at the page, as after a choice in it.
        dialogs.NextFiles.push_back("");
        form.InputBtnClick();
        // With no pages given the start folder was never set, so the dialog opens with an empty
        // start path.
        EXPECT_EQ(dialogs.OpenStarts.back(), *c.chosen == '\0' ? "" : chosen);
    }
}

// Several pages given to the window are converted one run after the other, each off the window's thread;
// while one runs, the clicks and further pages given start nothing.
TEST_F(Form1Test, pages_given_to_the_window_run_one_at_a_time) {
    WriteBytes(folder_ / "news.html", NewsPage);
    WriteBytes(folder_ / "other.html", NewsPage);
    // The third page really exists, so if it is not chosen or converted below, that is because the
    // form refused it.
    WriteBytes(folder_ / "third.html", NewsPage);
    Activate();
    // Lasts through OpenPages(), because activation has already run and does not run again.
    view_.Texts.at("StopEdt") = "End of news";
    // Shared because the latch holds a mutex and cannot be copied, while the function stored in
    // ConvertPage must be copyable. The lambda's share also keeps the latch alive as long as the
    // form may call it.
    auto latch = std::make_shared<TStepLatch>(datesort::TConvertStep::Writing);
    Form().ConvertPage = datesort::test::ConvertingAtSteps([latch](datesort::TConvertStep step) { (*latch)(step); });
    Form().OpenPages({folder_ / "news.html", folder_ / "other.html"});
    view_.RunPostedUntil([&] { return latch->Reached(); });
    EXPECT_NE(latch->Thread(), std::this_thread::get_id());
    EXPECT_TRUE(Form().Converting());
    EXPECT_EQ(Form().InFileName, folder_ / "news.html");
    // Counted before the clicks, so that the check below measures only what the clicks opened.
    const std::size_t fileDialogs = dialogs_.OpenStarts.size();
    for (const EComponent component : {EComponent::InputBtn, EComponent::OutputBtn, EComponent::ConvertPnl})
        Form().Click(component);
    // Both ways of giving pages are tried: one page would only be chosen, two would start runs.
    // Neither may change InFileName while a run goes on.
    Form().OpenPages({folder_ / "third.html"});
    Form().OpenPages({folder_ / "third.html", folder_ / "news.html"});
    EXPECT_EQ(Form().InFileName, folder_ / "news.html");
    EXPECT_EQ(dialogs_.OpenStarts.size(), fileDialogs);
    EXPECT_TRUE(dialogs_.BrowseCalls.empty());
    // The second page waits for the first run's end.
    EXPECT_FALSE(std::filesystem::exists(DefaultFolder() + "/other.html"));
    // The latch stays released, so the second page passes the same step without being parked.
    latch->Release();
    // The loop ends at the first false, so Converting() has to stay true when the first page's run
    // hands over to the second.
    view_.RunPostedUntil([&] { return !Form().Converting(); });

    EXPECT_TRUE(dialogs_.Errors.empty());
    std::vector<std::string> expected = NewsLog();
    std::vector<std::string> other = NewsLog();
    // Both pages have the same content, so their logs differ only in the line that names the file.
    other.front() = "Converting file other.html";
    expected.insert(expected.end(), other.begin(), other.end());
    EXPECT_EQ(view_.ListLines, expected);
    // Each page is a run of its own to the view: busy ends after the first page and starts again
    // for the second.
    EXPECT_EQ(view_.BusyCalls, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(datesort::test::FolderEntries(DefaultFolder()), (std::vector<std::string>{"news.html", "other.html"}));
    EXPECT_TRUE(SameBytes(SortedNewsPage, ReadBytes(DefaultFolder() + "/other.html")));
    EXPECT_EQ(Form().InFileName, folder_ / "other.html");
}

// A page given by a name relative to the current folder is shown and kept with its full path.
TEST_F(Form1Test, a_page_given_by_a_relative_name_is_kept_in_full) {
    TTempFolder work;
    const auto before = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back right after the call,
    // before the check. The form must have made the path full by then.
    std::filesystem::current_path(work.Path());
    Form().OpenPages({"page.html"});
    std::filesystem::current_path(before);
    EXPECT_EQ(Form().InFileName, work / "page.html");
}

TEST_F(Form1Test, clicks_run_their_handlers) {
    struct TCase {
        EComponent component;
        std::size_t fileDialogs, folderDialogs, urls, logLines; // the page has no foot: five log lines
    };
    using enum EComponent;
    // A build that names no web page opens nothing.
    const std::size_t aboutUrls = AboutUrl[0] == '\0' ? 0 : 1;
    // Label1 and Panel1 stand for components without an action: a click on them must do nothing
    // and raise no error.
    const TCase cases[] = {
        {InputBtn, 1, 0, 0, 0},   {OutputBtn, 0, 1, 0, 0}, {StaticText1, 0, 0, aboutUrls, 0},
        {ConvertPnl, 0, 0, 0, 5}, {Label1, 0, 0, 0, 0},    {Panel1, 0, 0, 0, 0},
    };
    WriteBytes(folder_ / "news.html", NewsPage);
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(ComponentName(c.component)));
        TFakeView view;
        TFakeDialogs dialogs;
        TForm1 form(view, dialogs, {"/bin/datesort-gui", ProgramFolder(), "", "/home/nobody", {}});
        // The fields are set directly and the form is not activated, so StopEdt still holds its
        // caption. That text is not in the page, hence no trailer line and five log lines instead
        // of six.
        form.InFileName = folder_ / "news.html";
        // The same folder as the input's, so the ConvertPnl case writes over news.html itself. No
        // later case reads the page.
        form.OutFolder = ProgramFolder();
        form.Click(c.component);
        // Ends at once for the clicks that start no conversion.
        view.RunPostedUntil([&form] { return !form.Converting(); });
        EXPECT_EQ(dialogs.OpenStarts.size(), c.fileDialogs);
        EXPECT_EQ(dialogs.BrowseCalls.size(), c.folderDialogs);
        EXPECT_EQ(dialogs.OpenedUrls.size(), c.urls);
        EXPECT_EQ(view.ListLines.size(), c.logLines);
        EXPECT_TRUE(dialogs.Errors.empty());
    }
}

// The window's thread stays free while the page is converted; the choices and the panel are disabled and a
// click on any of them meanwhile starts nothing, then or later.
TEST_F(Form1Test, conversion_runs_off_the_window_thread_and_takes_no_clicks_meanwhile) {
    WriteBytes(folder_ / "news.html", NewsPage);
    Activate();
    ChooseFile(folder_ / "news.html");
    view_.Texts.at("StopEdt") = "End of news";
    auto latch = std::make_shared<TStepLatch>(datesort::TConvertStep::Writing);
    Form().ConvertPage = datesort::test::ConvertingAtSteps([latch](datesort::TConvertStep step) { (*latch)(step); });
    const std::size_t fileDialogs = dialogs_.OpenStarts.size();
    Form().ConvertBtnClick();
    // The log comes while the run goes on.
    view_.RunPostedUntil([&] { return latch->Reached() && view_.ListLines.size() == NewsLog().size(); });
    EXPECT_NE(latch->Thread(), std::this_thread::get_id());
    EXPECT_TRUE(Form().Converting());
    EXPECT_TRUE(view_.Busy);
    using enum EComponent;
    for (const EComponent component : {InputBtn, OutputBtn, ConvertPnl}) {
        SCOPED_TRACE(std::string(ComponentName(component)));
        // at() throws if the form never called SetEnabled() for the component, so a missing call
        // fails the test too.
        EXPECT_FALSE(view_.Enabled.at(component));
        // Goes straight to the form, past the disabled component, so the form itself has to refuse
        // the click.
        Form().Click(component);
    }
    EXPECT_EQ(dialogs_.OpenStarts.size(), fileDialogs);
    EXPECT_TRUE(dialogs_.BrowseCalls.empty());
    latch->Release();
    // Runs whatever was posted after the release. A click that had been put off instead of dropped
    // would show here as a second run or a dialog.
    view_.RunPostedUntil([&] { return !Form().Converting(); });

    EXPECT_TRUE(dialogs_.Errors.empty());
    EXPECT_EQ(view_.ListLines, NewsLog()); // one run
    EXPECT_TRUE(SameBytes(SortedNewsPage, ReadBytes(DefaultFolder() + "/news.html")));
    EXPECT_EQ(view_.BusyCalls, (std::vector<bool>{true, false}));
    for (const EComponent component : {InputBtn, OutputBtn, ConvertPnl})
        EXPECT_TRUE(view_.Enabled.at(component));
    ASSERT_FALSE(view_.Progress.empty());
    // Progress may repeat a value but never go back, and it ends at 1000, the full count in
    // permille.
    EXPECT_TRUE(std::is_sorted(view_.Progress.begin(), view_.Progress.end()));
    EXPECT_EQ(view_.Progress.back(), 1000);
}

// Closing the window while a run writes its output ends the program at once, as Ctrl-C does: the target keeps
// what it held and no temporary file stays beside it.
TEST_F(Form1Test, closing_during_a_run_ends_the_program_leaving_the_target_as_it_was) {
    // The default style forks at the statement, so the child shares this test's folders; the converting
    // thread starts in the child.
    WriteBytes(folder_ / "news.html", NewsPage);
    // Runs in the child process only. The form it builds and activates, and the thread it starts,
    // do not exist in the parent; the files it writes do.
    const auto closeWhileWriting = [this] {
        Activate();
        ChooseFile(folder_ / "news.html");
        // Follows Activate(), which makes the folder. These bytes are the older output that must
        // survive the close.
        WriteBytes(DefaultFolder() + "/news.html", "old");
        auto latch = std::make_shared<TStepLatch>(datesort::TConvertStep::Writing);
        Form().ConvertPage = datesort::test::ConvertingAtSteps([latch](datesort::TConvertStep step) { (*latch)(step); });
        Form().ConvertBtnClick();
        view_.RunPostedUntil([&] { return latch->Reached(); });
        // The converting thread is still parked at the latch and nobody will release it, so a
        // close that waited for the run to finish would hang.
        Form().FormClose();
        std::_Exit(3); // not reached
    };
    // Exit code 0 can only come from FormClose() ending the program; had it returned, the line
    // after it would have given 3.
    EXPECT_EXIT(closeWhileWriting(), ::testing::ExitedWithCode(0), "");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(DefaultFolder()))
        left.push_back(entry.path().filename().string());
    // A temporary file left by the run would show up as a second entry.
    EXPECT_EQ(left, std::vector<std::string>{"news.html"});
    EXPECT_EQ(ReadBytes(DefaultFolder() + "/news.html"), "old");

    // Without a run, closing leaves the program to end as usual.
    Form().FormClose();
    EXPECT_FALSE(Form().Converting());
}

TEST_F(Form1Test, about_line_opens_the_address) {
    Form().StaticText1Click();
    // A build that names no web page opens nothing.
    const auto opened = AboutUrl[0] == '\0' ? std::vector<std::string>{} : std::vector<std::string>{AboutUrl};
    EXPECT_EQ(dialogs_.OpenedUrls, opened);
    EXPECT_TRUE(dialogs_.Errors.empty());
}

TEST_F(Form1Test, error_box_full_stop) {
    struct TCase {
        const char* name;
        std::string_view message;
        const char* shown;
    };
    // A full stop is added when the last character's code is above that of the full stop itself
    // (46): the slash (47), digits and letters get one. The hyphen (45), the closing parenthesis
    // (41) and the blank (32) do not, nor does a text already ending in a full stop. An empty
    // message has no last character and stays empty, yet its box is still shown.
    const TCase cases[] = {
        {"letter", "File access denied", "File access denied."},
        {"digit", "I/O error 17", "I/O error 17."},
        {"slash, above the full stop", "a/", "a/."},
        {"parenthesis", "List index out of bounds (-1)", "List index out of bounds (-1)"},
        {"full stop", "Done.", "Done."},
        {"hyphen, below the full stop", "a-", "a-"},
        {"blank", "Trailing ", "Trailing "},
        {"empty", "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so that exactly one recorded error box belongs to it.
        TFakeDialogs dialogs;
        TForm1 form(view_, dialogs, {"/bin/datesort-gui", ProgramFolder(), "", "/home/nobody", {}});
        form.ShowErrorBox(c.message);
        ASSERT_EQ(dialogs.Errors.size(), 1u);
        EXPECT_EQ(dialogs.Errors[0].Caption, "Datesort-gui");
        EXPECT_EQ(dialogs.Errors[0].Text, c.shown);
    }
}

} // namespace
