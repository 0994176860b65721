// Tests of the main window: its components, its defaults, its handlers and its error box, with the
// dialogs answered in advance.
#include "AtSteps.h"
#include "ChildProcess.h"
#include "TControls.h"
#include "TFakeView.h"
#include "TQtForm1.h"
#include "TestSupport.h"
#include "UAbout.h"
#include "UApplication.h"

#include "datesort/Convert.h"

#include <QAccessible>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>

using datesort::test::ReadBytes;
using datesort::test::SameBytes;
using datesort::test::TTempFolder;
using datesort::test::WriteBytes;

namespace {

// The title the rule makes of this test program's file name.
const QString Title = QStringLiteral("Datesort_form1_tests");
// StopEdt shows this text until the window's first activation puts the default stopper in its
// place. When activation ends in an error the text stays, which the activation test uses to tell
// the two outcomes apart.
const QString Placeholder = QStringLiteral("Paste \"Stopper\" text here");

// Seven lines, counted from 0 in the log: the title is record 0, June 13 is records 1 and 2, June
// 12 is 3 and 4, the foot is 5 and 6. NewsLog spells out these numbers, so the page and that list
// have to change together.
constexpr std::string_view NewsPage = datesort::test::SmallNewsPage;
constexpr std::string_view SortedNewsPage = datesort::test::SmallNewsPageSorted;

// A section key as the log shows it, with the date separator of the user's settings.
QString Key(const char* year, const char* month, const char* day) {
    // The separator is asked of the same function the conversion uses by default. A fixed
    // character here would make the log comparisons depend on the regional settings of the machine
    // that runs the tests.
    const QString separator(QChar::fromLatin1(datesort::LocaleDateSeparator()));
    return QString::fromLatin1(year) + separator + QString::fromLatin1(month) + separator + QString::fromLatin1(day);
}

// The full log of one conversion of NewsPage with the stopper "End of news". Sections are listed
// in date order, so records 3 to 4 (June 12) come before 1 to 2 (June 13). The empty line at the
// end closes a run and counts as a row, which gives the six log lines that busyWhileConverting and
// failedConversion expect.
QStringList NewsLog(const QString& name) {
    return {QStringLiteral("Converting file ") + name,
            QStringLiteral("   Add Header records 0 to 0"),
            QStringLiteral("   For date %1, copy recs 3 to 4").arg(Key("2009", "06", "12")),
            QStringLiteral("   For date %1, copy recs 1 to 2").arg(Key("2009", "06", "13")),
            QStringLiteral("   Add Trailer records 5 to 6"),
            QString()};
}

// Takes the rows in display order, so that a whole log is compared with one QCOMPARE, and a wrong
// order or an extra row fails as well as a wrong text.
QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int row = 0; row < list->count(); ++row)
        items << list->item(row)->text();
    return items;
}

// The caption or text a component shows.
QString ShownText(const QWidget* widget) {
    // Tries one widget type after another, since Qt has no common accessor for a caption. A const
    // widget needs the const target type in qobject_cast, which gives null when the type does not
    // fit.
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QPushButton*>(widget))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* panel = qobject_cast<const TPanel*>(widget))
        return panel->Caption();
    // The list box and the memo fit none of the types above and end here. The null string compares
    // equal to the empty text that components_data gives for them.
    return {};
}

// Receives the addresses that the desktop is asked to open.
// Counts the paints of the widgets it watches while when() holds.
class TPaintCount : public QObject {
public:
    // The condition is asked again at each paint rather than once, so one filter can stay
    // installed over the whole test and still count only the paints of the time in question.
    explicit TPaintCount(std::function<bool()> when) : when_(std::move(when)) {}
    int Counted = 0;

    // The event is passed to the base class, whose filter returns false, so the watched widget
    // still gets it and paints as usual. Returning true here would swallow the paint and change
    // what is being measured.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && when_())
            ++Counted;
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> when_;
};
} // namespace

// The fake dialogs record UTF-8 text; the window's tests compare Qt's.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Converts a recorded list as a whole, so a test can check the number, order and text of the
// recorded calls in a single comparison.
QStringList Q(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts)
        list << Q(text);
    return list;
}

// Each private slot is a test that Qt Test finds by its name, and a slot ending in _data fills the
// table for the test of the same name. A test runs once per table row, with init before and
// cleanup after each row, so no row sees the window, the folder or the recorded dialog calls of
// another. Tests act through mouse, keyboard or accessibility events where they can and queue the
// dialogs' answers in dialogs_ beforehand.
class TForm1Test : public QObject {
    Q_OBJECT

private:
    // The order of these three members matters: the window is built on the dialogs and works in
    // the folder, and members are destroyed in reverse, so the window goes first and the folder
    // last.
    std::unique_ptr<TTempFolder> folder_;
    std::unique_ptr<TFakeDialogs> dialogs_;
    std::unique_ptr<TQtForm1> form_;

    QString Path(std::string_view name) const { return QString::fromStdString(*folder_ / name); }
    // The folder the window makes below its base folder when it is first activated. Before
    // ShowActive it is not there unless a test creates it.
    QString DefaultFolder() const { return Path("Sorted Files"); }
    // Reads the form's own state and not the label that shows it, because a label may hold a
    // shortened path while the form has to keep the whole one.
    QString InFileName() const { return QString::fromStdString(form_->Form1().InFileName); }
    QString OutFolder() const { return QString::fromStdString(form_->Form1().OutFolder); }
    QString InitialDir() const { return QString::fromStdString(form_->Form1().OpenDialog1.InitialDir()); }

    // Searches the whole tree below the window by type and object name. A missing component or one
    // of another type ends the program through qFatal, so callers may use the result without a
    // null check.
    template <class T> T* Child(const char* name) const {
        T* child = form_->findChild<T*>(QString::fromLatin1(name));
        if (child == nullptr)
            qFatal("no component %s", name);
        return child;
    }

    // Shows the window and waits until it is active, so its activation step has run.
    bool ShowActive() {
        // Activation creates the output folder and writes the default stopper into StopEdt. Tests
        // therefore call this before they type a stopper of their own; typed earlier, it would be
        // overwritten. The result is false when the window does not become active in time, and
        // callers check it.
        form_->show();
        return QTest::qWaitForWindowActive(form_.get());
    }

    // Chooses a file through InputBtn, as a person clicking the button would.
    void ChooseFile(const QString& path) {
        // The answer has to be queued before the click, because the click opens the dialog and the
        // fake takes its answer at once. An empty path stands for a cancelled dialog.
        dialogs_->NextFiles.push_back(QString(path).toStdString());
        QTest::mouseClick(Child<QPushButton>("InputBtn"), Qt::LeftButton);
    }

    // The counterpart of ChooseFile for the output folder, with the same order: first the answer,
    // then the click. The folder need not exist, which failedConversion uses to make the output
    // fail.
    void ChooseFolder(const QString& path) {
        dialogs_->NextFolders.push_back(QString(path).toStdString());
        QTest::mouseClick(Child<QPushButton>("OutputBtn"), Qt::LeftButton);
    }

    // Selecting the old text first makes the first typed character replace it; without that the
    // new stopper would be inserted into the default one and would not be found in the page.
    void TypeStopper(const QString& text) {
        auto* edit = Child<QLineEdit>("StopEdt");
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // Clicks ConvertPnl and waits until the conversion, which runs off the window's thread, is done.
    void ClickConvert() {
        // The QTRY macro runs the event loop between its checks. That is needed and not only a
        // pause, since the window's thread has to go on handling events while the conversion runs
        // on its own.
        QTest::mouseClick(Child<TPanel>("ConvertPnl"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Form1().Converting(), 20000);
    }

    // The area inside the window that holds the form's components and scrolls where the window is smaller.
    QWidget* FormArea() const { return form_->findChild<QScrollArea*>()->widget(); }

    // The form keeps at least its own size inside the window and scrolls over all of it, so that every
    // control can be reached; the window's own components stand apart, none drawn over another.
    void CheckFormScrolls() {
        auto* scroll = form_->findChild<QScrollArea*>();
        QVERIFY(scroll != nullptr);
        // 784 by 571 is the form's design size. The area may grow beyond it with the window but
        // may not shrink below it, because the components have fixed places that reach to its
        // edges.
        const QSize area = FormArea()->size();
        QVERIFY(area.width() >= 784 && area.height() >= 571);
        // The scroll bars settle once the resized window has been laid out.
        const auto viewport = [scroll] { return scroll->viewport()->size(); };
        // A bar is expected exactly where the area is larger than what is visible of it. In a
        // window of 600 by 400 the area stays 784 by 571, so both bars have to show; in one of
        // 1000 by 700 neither may.
        QTRY_COMPARE(scroll->horizontalScrollBar()->isVisible(), area.width() > viewport().width());
        QTRY_COMPARE(scroll->verticalScrollBar()->isVisible(), area.height() > viewport().height());
        // The scroll range has to equal the hidden part: a smaller maximum would leave the last
        // pixels out of reach, a larger one would scroll past the form. The lower limit of 0
        // covers an area that fits.
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), qMax(0, area.width() - viewport().width()));
        QCOMPARE(scroll->verticalScrollBar()->maximum(), qMax(0, area.height() - viewport().height()));
        // Only direct children are compared. They share one coordinate system, and a nested
        // control lies on its own panel, so taking the deeper levels in would report overlaps that
        // are meant to be there.
        const QList<QWidget*> children = FormArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (const QWidget* a : children)
            for (const QWidget* b : children)
                if (a != b && a->isVisible() && b->isVisible())
                    QVERIFY2(!a->geometry().intersects(b->geometry()),
                             qPrintable(a->objectName() + " overlaps " + b->objectName()));
    }

    // Pastes text over the whole stopper with the keyboard, as a person replacing it would.
    void PasteStopper(const QString& text) {
        // Goes through the clipboard and Ctrl+V so that the edit's own paste handling runs, line
        // ends included. With the whole text selected, the pasted text replaces the old stopper
        // and does not join it.
        QGuiApplication::clipboard()->setText(text);
        auto* edit = Child<QLineEdit>("StopEdt");
        edit->setFocus(Qt::TabFocusReason);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }

private slots:
    // Runs once, before the first init, so the application's settings are in place before any
    // window of these tests is built.
    void initTestCase() { SetUpApplication(); }

    // Runs before each test and each of its data rows. The window is built but not shown, so a
    // test can look at its state before activation; those that need the activated window call
    // ShowActive. The temporary folder is passed as the base folder, which keeps the output out of
    // the user's own folders.
    void init() {
        folder_ = std::make_unique<TTempFolder>();
        dialogs_ = std::make_unique<TFakeDialogs>();
        form_ = std::make_unique<TQtForm1>(*dialogs_, QString::fromStdString(folder_->Path().string()));
    }

    void cleanup() {
        // Every test waits for the conversions it starts.
        QVERIFY(!form_->Form1().Converting());
        // The override cursor belongs to the whole application and outlives the window. One left
        // behind by a conversion would carry over into the following tests, so it is checked here
        // after each of them.
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // The window is destroyed while the dialogs it was given still exist, and the folder goes
        // last, as its destructor removes the files the window worked on.
        form_.reset();
        dialogs_.reset();
        folder_.reset();
    }

    // Places are relative to the component's parent, not to the window: InputBtn at 16,8 on
    // Panel1, which is itself at 24,184, appears at 40,192 on the form.
    void components_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("place"); // a width of 0: as wide as the text, for the labels that size themselves
        QTest::addColumn<QString>("text");

        QTest::newRow("ListBox1") << "ListBox1"
                                  << "Form1" << QRect(488, 16, 281, 513) << "";
        QTest::newRow("Memo1") << "Memo1"
                               << "Form1" << QRect(24, 16, 449, 145) << "";
        // The line spans the form's bottom edge: its top at 551 plus its height of 20 gives 571,
        // the form's height, and it has the full width of 784.
        QTest::newRow("StaticText1") << "StaticText1"
                                     << "Form1" << QRect(0, 551, 784, 20) << AboutText;
        QTest::newRow("Panel1") << "Panel1"
                                << "Form1" << QRect(24, 184, 449, 81) << "";
        QTest::newRow("Panel2") << "Panel2"
                                << "Form1" << QRect(24, 280, 449, 97) << "";
        QTest::newRow("GroupBox1") << "GroupBox1"
                                   << "Form1" << QRect(24, 392, 449, 89) << "Optional";
        QTest::newRow("ConvertPnl") << "ConvertPnl"
                                    << "Form1" << QRect(24, 496, 449, 33) << "Convert and save";
        QTest::newRow("InputBtn") << "InputBtn"
                                  << "Panel1" << QRect(16, 8, 161, 25) << "Select an input file";
        QTest::newRow("Label3") << "Label3"
                                << "Panel1" << QRect(24, 49, 64, 16) << "Input file: ";
        QTest::newRow("Label4") << "Label4"
                                << "Panel1" << QRect(96, 49, 0, 16) << "No file selected";
        QTest::newRow("Label1") << "Label1"
                                << "Panel2" << QRect(16, 8, 353, 17)
                                << "Converted files will be saved in the selected output folder.";
        QTest::newRow("OutputBtn") << "OutputBtn"
                                   << "Panel2" << QRect(16, 28, 169, 25) << "Change the output folder";
        QTest::newRow("Label5") << "Label5"
                                << "Panel2" << QRect(16, 64, 87, 16) << "Output folder:";
        QTest::newRow("OutLbl") << "OutLbl"
                                << "Panel2" << QRect(112, 64, 0, 16) << "Output folder:";
        QTest::newRow("Label2") << "Label2"
                                << "GroupBox1" << QRect(16, 24, 306, 16)
                                << "Paste first line of footer section  (without date) below ";
        QTest::newRow("StopEdt") << "StopEdt"
                                 << "GroupBox1" << QRect(16, 48, 417, 24) << Placeholder;
    }

    // Checks the window as built, without showing it, so these are the design places before any
    // layout or resizing by a window system.
    void components() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        auto* widget = form_->findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        // The window's own components stand on the area that scrolls inside it.
        if (parent == QStringLiteral("Form1"))
            QCOMPARE(widget->parentWidget(), FormArea());
        else
            QCOMPARE(widget->parentWidget()->objectName(), parent);
        // A self-sizing label has no fixed design width, as that depends on the font found on the
        // machine. The width is measured with the label's own font, so for Label4 it is the width
        // of "No file selected".
        if (place.width() == 0)
            place.setWidth(widget->fontMetrics().horizontalAdvance(text));
        QCOMPARE(widget->geometry(), place);
        QCOMPARE(ShownText(widget), text);
    }

    // Building the window must not yet choose an output folder, write to the log or report an
    // error. Those steps belong to activation, and a window that is never shown leaves nothing
    // behind on the disk.
    void windowBeforeActivation() {
        QCOMPARE(form_->size(), QSize(784, 571));
        QCOMPARE(form_->windowTitle(), Title);
        QVERIFY(InFileName().isEmpty());
        QVERIFY(OutFolder().isEmpty());
        QCOMPARE(Child<QListWidget>("ListBox1")->count(), 0);
        QVERIFY(dialogs_->Errors.empty());
    }

    void centredWithItsFrame() {
        QVERIFY(ShowActive());
        const QRect frame = form_->frameGeometry();
        // The test platform draws a frame, so the window and its frame differ in size.
        QVERIFY(frame.size() != form_->size());
        // It is the outer frame that has to be centred. With a title bar 30 pixels high and no
        // other border, a window centred by its inner area alone would have its frame centre 15
        // pixels too high, and this comparison would show it.
        QCOMPARE(frame.center(), form_->screen()->availableGeometry().center());
    }

    // The lines are compared with their trailing blanks. The last empty entry stands for the line
    // end after "name as the input file.", because splitting a text that ends in a line feed
    // yields one more, empty part.
    void memoLines() {
        const QStringList lines{
            "This program reads a web page file that has sections divided by an initial ",
            "date line with format \"monthname\" day, year, (e.g. June 13, 2009) and sorts ",
            "them in increasing date sequence. Lines before the first date found will ",
            "remain at the top of page and lines from the line containing the specified ",
            "\"stopper\" string to the end of file will remain at the end of the file.",
            "",
            "The converted file will be saved in a specified output folder with the same ",
            "name as the input file.",
            "",
        };
        auto* memo = Child<QPlainTextEdit>("Memo1");
        QCOMPARE(memo->toPlainText().split(u'\n'), lines);
        // The memo accepts typing, which is why the Ctrl+Enter test later compares its text before
        // and after the key. Both scroll bars are off and long lines wrap at the widget's width.
        QVERIFY(!memo->isReadOnly());
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // Each row names the palette role that carries the colour, as it differs by widget: Window for
    // panels, Base for the memo's background, ButtonText for buttons and WindowText for labels.
    // The spots are in the component's own coordinates and lie clear of its children and text.
    void colours_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QPoint>("blankSpot"); // where the colour shows on screen; (-1, -1) for text colours

        const QColor paleBlue(204, 210, 255), paleYellow(255, 255, 221);
        const QColor maroon(128, 0, 0), green(0, 128, 0), blue(0, 0, 255);
        const QPoint none(-1, -1);
        QTest::newRow("Panel1") << "Panel1" << int(QPalette::Window) << paleBlue << QPoint(430, 70);
        QTest::newRow("Panel2") << "Panel2" << int(QPalette::Window) << paleBlue << QPoint(430, 85);
        QTest::newRow("GroupBox1") << "GroupBox1" << int(QPalette::Window) << paleBlue << QPoint(440, 4);
        QTest::newRow("ConvertPnl") << "ConvertPnl" << int(QPalette::Window) << paleBlue << QPoint(10, 10);
        QTest::newRow("Memo1") << "Memo1" << int(QPalette::Base) << paleYellow << QPoint(440, 138);
        QTest::newRow("InputBtn") << "InputBtn" << int(QPalette::ButtonText) << maroon << none;
        QTest::newRow("OutputBtn") << "OutputBtn" << int(QPalette::ButtonText) << maroon << none;
        QTest::newRow("Label1") << "Label1" << int(QPalette::WindowText) << maroon << none;
        QTest::newRow("Label2") << "Label2" << int(QPalette::WindowText) << maroon << none;
        QTest::newRow("Label3") << "Label3" << int(QPalette::WindowText) << green << none;
        QTest::newRow("Label4") << "Label4" << int(QPalette::WindowText) << green << none;
        QTest::newRow("Label5") << "Label5" << int(QPalette::WindowText) << green << none;
        QTest::newRow("OutLbl") << "OutLbl" << int(QPalette::WindowText) << green << none;
        QTest::newRow("StaticText1") << "StaticText1" << int(QPalette::WindowText) << blue << none;
    }

    void colours() {
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QColor, colour);
        QFETCH(QPoint, blankSpot);
        auto* widget = form_->findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        // The palette entry alone does not prove a colour is drawn, since a widget can hold a
        // Window colour and still leave its background unpainted. Backgrounds are therefore also
        // checked by a pixel further down, while text colours are checked here only.
        QCOMPARE(widget->palette().color(QPalette::ColorRole(role)), colour);
        // The -1 in the data marks rows without a pixel to look at. Only the others need the
        // window on the screen.
        if (blankSpot.x() >= 0) {
            QVERIFY(ShowActive());
            // The window as a whole is grabbed: a widget grabbed alone always gets its background drawn.
            QCOMPARE(form_->grab().toImage().pixelColor(widget->mapTo(form_.get(), blankSpot)), colour);
        }
    }

    // The expected colours are those of the normal desktop: the window has to look the same
    // whatever the theme. The spot for Form1, 5,170, lies left of the components, which begin at
    // 24, and in the gap between the memo's lower edge at 161 and Panel1 at 184.
    void coloursOnADarkDesktop_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("textArea"); // in the component, where only its text is dark or coloured
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QPoint>("blankSpot"); // in the component, where its background shows; (-1, -1) for none
        QTest::addColumn<QColor>("back");

        const QColor black(0, 0, 0), white(255, 255, 255), buttonFace(212, 208, 200);
        const QColor paleBlue(204, 210, 255), paleYellow(255, 255, 221);
        const QColor maroon(128, 0, 0), green(0, 128, 0), blue(0, 0, 255);
        // A default QRect is not valid, and the test takes that as the sign to skip the search for
        // text, as for the bare form and for Panel1, which have no caption to look at.
        const QRect noText;
        const QPoint none(-1, -1);
        QTest::newRow("Form1") << "Form1" << noText << QColor() << QPoint(5, 170) << buttonFace;
        QTest::newRow("ListBox1") << "ListBox1" << QRect(4, 3, 100, 13) << black << QPoint(270, 500) << white;
        QTest::newRow("Memo1") << "Memo1" << QRect(6, 4, 300, 14) << black << QPoint(440, 138) << paleYellow;
        QTest::newRow("StaticText1") << "StaticText1" << QRect(200, 2, 380, 16) << blue << QPoint(5, 10) << buttonFace;
        QTest::newRow("Panel1") << "Panel1" << noText << QColor() << QPoint(430, 70) << paleBlue;
        QTest::newRow("InputBtn") << "InputBtn" << QRect(30, 5, 100, 15) << maroon << QPoint(5, 12) << buttonFace;
        QTest::newRow("Label3") << "Label3" << QRect(0, 0, 64, 16) << green << none << QColor();
        QTest::newRow("Label1") << "Label1" << QRect(0, 0, 353, 17) << maroon << none << QColor();
        QTest::newRow("OutputBtn") << "OutputBtn" << QRect(30, 5, 110, 15) << maroon << QPoint(5, 12) << buttonFace;
        QTest::newRow("GroupBox1") << "GroupBox1" << QRect(10, 0, 45, 14) << black << QPoint(440, 80) << paleBlue;
        QTest::newRow("Label2") << "Label2" << QRect(0, 0, 306, 16) << maroon << none << QColor();
        QTest::newRow("StopEdt") << "StopEdt" << QRect(4, 4, 200, 16) << black << QPoint(410, 12) << white;
        QTest::newRow("ConvertPnl") << "ConvertPnl" << QRect(150, 6, 150, 20) << black << QPoint(10, 10) << paleBlue;
    }

    void coloursOnADarkDesktop() {
        QFETCH(QString, name);
        QFETCH(QRect, textArea);
        QFETCH(QColor, text);
        QFETCH(QPoint, blankSpot);
        QFETCH(QColor, back);
        // A dark desktop theme: light text on dark backgrounds throughout.
        QPalette dark;
        // Text roles and background roles are all set, so a component that takes even one colour
        // from the desktop instead of its own palette shows it as a light text or a dark
        // background.
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(role, QColor(240, 240, 240));
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            dark.setColor(role, QColor(45, 45, 45));
        const QPalette before = QApplication::palette();
        // The palette belongs to the whole application. A failing check returns from the test at
        // once, and this destructor still puts the old palette back then, so the other tests do
        // not run on dark colours.
        struct TRestore {
            QPalette Palette;
            ~TRestore() { QApplication::setPalette(Palette); }
        } restore{before};
        QApplication::setPalette(dark);
        // The window from init was built under the old palette. A new one is built after the
        // change, so that its constructor meets the dark theme as it would on such a desktop.
        form_ = std::make_unique<TQtForm1>(*dialogs_, QString::fromStdString(folder_->Path().string()));
        QVERIFY(ShowActive());
        // The log is empty at first. This row gives the list some text inside the rectangle that
        // the data names for ListBox1.
        Child<QListWidget>("ListBox1")->addItem(QStringLiteral("Converting file news.html"));

        QWidget* widget = name == QLatin1String("Form1") ? form_.get() : form_->findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        // One picture of the whole window serves both checks, so component coordinates are mapped
        // to the window before a pixel is read.
        const QImage shot = form_->grab().toImage();
        if (blankSpot.x() >= 0)
            QCOMPARE(shot.pixelColor(widget->mapTo(form_.get(), blankSpot)), back);
        if (textArea.isValid()) {
            // Somewhere in the text the glyphs reach their own colour (edges are blended with the background).
            int nearest = 1000;
            const QRect area(widget->mapTo(form_.get(), textArea.topLeft()), textArea.size());
            // The bottom and right of a QRect are its last row and column, not one past them, so
            // the loops include both.
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor pixel = shot.pixelColor(x, y);
                    // The distance of a pixel is the sum of its three channel differences. A pixel
                    // of 140,10,10 against maroon 128,0,0 is 12 + 10 + 10 = 32 away. The sum
                    // cannot exceed 765, so the first pixel already replaces the starting value of
                    // 1000.
                    nearest = qMin(nearest, qAbs(pixel.red() - text.red()) + qAbs(pixel.green() - text.green()) +
                                                qAbs(pixel.blue() - text.blue()));
                }
            // The allowance of 48 takes in glyphs whose strokes are too thin to reach the full
            // colour. Text in the theme's 240,240,240 on white would miss black by 720 and fails
            // clearly.
            QVERIFY2(nearest <= 48, qPrintable(QStringLiteral("nearest text pixel is %1 away").arg(nearest)));
        }
    }

    // Sizes are in pixels and not in points, so the expected values do not change with the
    // screen's resolution. The Convert panel alone has a larger font, 16 instead of 13.
    void fonts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("underline");

        QTest::newRow("window") << "Form1" << 13 << false << false;
        QTest::newRow("ListBox1") << "ListBox1" << 13 << false << false;
        QTest::newRow("Memo1") << "Memo1" << 13 << false << false;
        QTest::newRow("StaticText1") << "StaticText1" << 13 << true << true;
        QTest::newRow("InputBtn") << "InputBtn" << 13 << false << false;
        QTest::newRow("Label1") << "Label1" << 13 << false << false;
        QTest::newRow("Label3") << "Label3" << 13 << true << false;
        QTest::newRow("Label4") << "Label4" << 13 << true << false;
        QTest::newRow("OutLbl") << "OutLbl" << 13 << true << false;
        QTest::newRow("GroupBox1") << "GroupBox1" << 13 << false << false;
        QTest::newRow("StopEdt") << "StopEdt" << 13 << false << false;
        QTest::newRow("ConvertPnl") << "ConvertPnl" << 16 << true << false;
    }

    void fonts() {
        QFETCH(QString, name);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(bool, underline);
        QWidget* widget = name == QLatin1String("Form1") ? form_.get() : form_->findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        // QFontInfo tells which font was really found, while QFont would only repeat the request.
        // A machine without a fitting font thus fails here with the family's name in the message.
        const QFontInfo shown(widget->font());
        // Liberation Sans has the same character widths as Arial, so texts measured in either fit
        // the same places, and both are accepted.
        QVERIFY2(shown.family() == QLatin1String("Arial") || shown.family() == QLatin1String("Liberation Sans"),
                 qPrintable(shown.family()));
        QCOMPARE(shown.pixelSize(), pixelSize);
        QCOMPARE(shown.bold(), bold);
        QCOMPARE(shown.underline(), underline);
    }

    // Starts from the log list, which has the focus after activation, and presses Tab once per
    // expected stop. The fifth press returns to the list, so the ring holds exactly these five
    // controls. Reaching InputBtn after Memo1 also shows that the memo passes Tab on and does not
    // insert it.
    void tabOrder() {
        QVERIFY(ShowActive());
        QCOMPARE(QApplication::focusWidget(), Child<QWidget>("ListBox1"));
        const QStringList expected{"Memo1", "InputBtn", "OutputBtn", "StopEdt", "ListBox1"};
        QStringList visited;
        for (int step = 0; step < expected.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);
    }

    // Both Enter keys and Space press the focused button. Escape must do nothing, and Ctrl+Return
    // belongs to the window's convert command, so neither may open a dialog.
    void keysPressFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("presses");
        for (const char* name : {"InputBtn", "OutputBtn"}) {
            const QString button = QString::fromLatin1(name);
            QTest::addRow("%s Return", name) << button << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
            QTest::addRow("%s keypad Enter", name) << button << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
            QTest::addRow("%s Space", name) << button << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
            QTest::addRow("%s Escape", name) << button << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
            QTest::addRow("%s Ctrl+Return", name) << button << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
        }
    }

    void keysPressFocusedButton() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, presses);
        QVERIFY(ShowActive());
        auto* widget = Child<QPushButton>(button.toLatin1().constData());
        widget->setFocus(Qt::TabFocusReason);
        QTest::keyClick(widget, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(!form_->Form1().Converting()); // Ctrl+Enter converts
        const bool fileDialog = button == QLatin1String("InputBtn");
        // Both counters are checked in each row: the focused button's dialog opens once when the
        // key presses it, and the other button's dialog stays closed. A key that reached the wrong
        // button would show in the second count.
        QCOMPARE(static_cast<int>(dialogs_->OpenStarts.size()), presses && fileDialog ? 1 : 0);
        QCOMPARE(static_cast<int>(dialogs_->BrowseCalls.size()), presses && !fileDialog ? 1 : 0);
    }

    void noFocusForPanelsAndAboutLine_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"StaticText1", "Panel1", "Panel2", "GroupBox1", "ConvertPnl"})
            QTest::newRow(name) << name;
    }

    // With a NoFocus policy these components take the focus neither by Tab nor by a click, so a
    // click on the Convert panel leaves the focus where it was.
    void noFocusForPanelsAndAboutLine() {
        QFETCH(QString, name);
        QCOMPARE(form_->findChild<QWidget*>(name)->focusPolicy(), Qt::NoFocus);
    }

    void stopperSelectedWhenTabbedInto() {
        QVERIFY(ShowActive());
        auto* edit = Child<QLineEdit>("StopEdt");
        auto* before = Child<QWidget>("OutputBtn");
        before->setFocus(Qt::TabFocusReason);
        // A real Tab press is needed here, because setting the focus on the edit directly would
        // not show that it comes there by Tab and that its text is selected on the way.
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(edit->selectedText(), edit->text());
        // A paste then replaces the whole stopper.
        QTest::keyClicks(edit, "End of news");
        QCOMPARE(edit->text(), QStringLiteral("End of news"));
    }

    // The rule is that a paste ends at its first CR or LF. The line break itself and whatever
    // follows are dropped, so "x\ny" put between A and B gives "AxB", and a paste that begins with
    // a line end adds nothing.
    void pasteKeepsTheFirstLine_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor"); // where the paste goes; -1: over the whole text
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after");
        QTest::newRow("a line with its CR LF") << "old" << -1 << "End of news\r\n"
                                               << "End of news";
        QTest::newRow("a line with its LF") << "old" << -1 << "End of news\n"
                                            << "End of news";
        QTest::newRow("two lines") << "old" << -1 << "End of news\r\nclosing line\r\n"
                                   << "End of news";
        QTest::newRow("a lone CR") << "old" << -1 << "End\rof news"
                                   << "End";
        QTest::newRow("into the middle") << "AB" << 1 << "x\ny"
                                         << "AxB";
        QTest::newRow("a line end first") << "AB" << 1 << "\nyz"
                                          << "AB";
        QTest::newRow("no line end") << "old" << -1 << "End of news"
                                     << "End of news";
    }

    void pasteKeepsTheFirstLine() {
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        QVERIFY(ShowActive());
        auto* edit = Child<QLineEdit>("StopEdt");
        edit->setText(before);
        edit->setFocus(Qt::TabFocusReason);
        // Over a selection the paste replaces the old text; at a cursor it is inserted. The rule
        // about line ends has to hold in both cases.
        if (cursor < 0)
            edit->selectAll();
        else
            edit->setCursorPosition(cursor);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), after);
    }

    // The window and datesort -s read a stopper by one rule: the same page and text give the same bytes.
    void stopperSameAsTheCommandLine_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("stopper");
        QTest::addColumn<QByteArray>("sorted");
        const auto page = [](const QByteArray& foot) {
            return "head\n<p>June 13, 2009 b\n<p>June 12, 2009 a\nFin du " + foot + "\n</body>\n";
        };
        // Found, the foot stays at the bottom; missed, it would move up with the section of June 12.
        const auto sorted = [](const QByteArray& foot) {
            return "head\r\n<p>June 12, 2009 a\r\n<p>June 13, 2009 b\r\nFin du " + foot + "\r\n</body>\r\n";
        };
        // The accented letter is two bytes in UTF-8, C3 A9, and the single byte E9 in the 8-bit
        // page. The stopper is typed as the same character for both, so the search has to fit the
        // page's own bytes.
        const QByteArray utf8 = QStringLiteral("journal \u00e9").toUtf8();
        const QByteArray eightBit = "journal \xe9";
        // The last two rows add a line end to the pasted stopper. Only its first line may count:
        // searched for with its line end or with the following "</body>" text, it would not agree
        // with the command line's result.
        QTest::newRow("UTF-8 page") << page(utf8) << QStringLiteral("journal \u00e9") << sorted(utf8);
        QTest::newRow("8-bit page") << page(eightBit) << QStringLiteral("journal \u00e9") << sorted(eightBit);
        QTest::newRow("pasted with its line end")
            << page(utf8) << QStringLiteral("Fin du journal \u00e9\r\n") << sorted(utf8);
        QTest::newRow("8-bit page, pasted with the next line")
            << page(eightBit) << QStringLiteral("journal \u00e9\n</body>") << sorted(eightBit);
    }

    void stopperSameAsTheCommandLine() {
        QFETCH(QByteArray, page);
        QFETCH(QString, stopper);
        QFETCH(QByteArray, sorted);
        const std::string input = *folder_ / "page.html";
        WriteBytes(input, page.toStdString());
        QVERIFY(ShowActive());
        ChooseFile(QString::fromStdString(input));
        PasteStopper(stopper);
        ClickConvert();
        QVERIFY(dialogs_->Errors.empty());
        // The window's result is read before the command line runs, and that run gets a folder of
        // its own, so neither result can be mistaken for the other.
        const std::string byWindow = ReadBytes(*folder_ / "Sorted Files/page.html");

        std::filesystem::create_directory(*folder_ / "cli");
        // The stopper is handed over uncut, line end included, as UTF-8. Cutting it at the first
        // line is thus left to the program, just as the paste leaves it to the window.
        const datesort::test::TRunResult run = datesort::test::RunProgram(
            datesort::test::CliPath(), {.Args = {"-q", "-o", *folder_ / "cli", "-s", stopper.toStdString(), input}});
        QCOMPARE(run.ExitStatus, 0);
        // Two comparisons are needed: the first holds the window to the expected bytes, the second
        // holds the command line to the window. Comparing only the two results would let both be
        // wrong in the same way.
        QVERIFY(SameBytes(sorted.toStdString(), byWindow));
        QVERIFY(SameBytes(byWindow, ReadBytes(*folder_ / "cli/page.html")));
    }

    void convertPanelNamesItsKeys() {
        QCOMPARE(Child<TPanel>("ConvertPnl")->toolTip(), QStringLiteral("Convert and save (Ctrl+Enter)"));
    }

    // Keys alone convert: Tab to InputBtn, Enter, the stopper typed, then Ctrl+Enter from wherever the focus is.
    void ctrlEnterConvertsFromAnyControl_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // These are the five controls of the tab order. Each would otherwise use Enter in its own
        // way, the memo for a new line and the buttons for a press, so each is tried with both
        // Enter keys.
        for (const char* name : {"ListBox1", "Memo1", "InputBtn", "OutputBtn", "StopEdt"}) {
            QTest::addRow("%s Ctrl+Return", name) << name << int(Qt::Key_Return) << int(Qt::ControlModifier);
            QTest::addRow("%s Ctrl+keypad Enter", name)
                << name << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier);
        }
    }

    void ctrlEnterConvertsFromAnyControl() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        WriteBytes(*folder_ / "news.html", NewsPage);
        QVERIFY(ShowActive());
        dialogs_->NextFiles.push_back(QString(Path("news.html")).toStdString());
        // From the list, which has the focus after activation, the first Tab reaches Memo1 and the
        // second InputBtn.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("InputBtn"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(InFileName(), Path("news.html"));
        // The page's foot: Tab on to StopEdt, which selects its text, and type over it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The Tab before this one reached OutputBtn, this one reaches StopEdt. The typing then
        // replaces the default stopper, since arriving by Tab selects the whole text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), "End of news");
        // Tab goes round in a ring, so the wanted control is reached from StopEdt whether it lies
        // before or after it. The name in the data has to be one of the five in that ring, or the
        // loop would not end.
        while (QApplication::focusWidget()->objectName() != focus)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Both texts are taken just before the key is pressed, so a line feed inserted by it would
        // show as a difference afterwards.
        const QString memo = Child<QPlainTextEdit>("Memo1")->toPlainText();
        const QString stopper = Child<QLineEdit>("StopEdt")->text();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(!form_->Form1().Converting());
        QVERIFY(dialogs_->Errors.empty());
        QVERIFY(SameBytes(SortedNewsPage, ReadBytes(*folder_ / "Sorted Files/news.html")));
        QCOMPARE(Items(Child<QListWidget>("ListBox1")), NewsLog("news.html"));
        // The keys neither move the focus nor type into the control that has it; no other dialog opened.
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QCOMPARE(Child<QPlainTextEdit>("Memo1")->toPlainText(), memo);
        QCOMPARE(Child<QLineEdit>("StopEdt")->text(), stopper);
        // The one recorded file dialog is the one opened by Enter at the start. A second would
        // mean that Ctrl+Enter on InputBtn had also pressed the button.
        QCOMPARE(static_cast<int>(dialogs_->OpenStarts.size()), 1);
        QVERIFY(dialogs_->BrowseCalls.empty());
    }

    // Also run on a screen scaled so far that the window does not fit (QT_SCALE_FACTOR, see CMakeLists): the
    // window shrinks to the free area and the form scrolls inside it, nothing drawn over anything else.
    void windowFitsOnItsScreen() {
        QVERIFY(ShowActive());
        const QRect available = form_->screen()->availableGeometry();
        // The frame is measured and not only the inner area, so that the title bar and borders are
        // on the screen as well. The message gives all the numbers, because a failure depends on
        // the screen the test ran on.
        QVERIFY2(available.contains(form_->frameGeometry()),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4 on a free area of %5x%6")
                                .arg(form_->frameGeometry().x())
                                .arg(form_->frameGeometry().y())
                                .arg(form_->frameGeometry().width())
                                .arg(form_->frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        CheckFormScrolls();
    }

    // QLineEdit cuts its text at 32767 characters unless told otherwise, so 40000 is long enough
    // to show that the limit has been raised. A silently shortened stopper would match other lines
    // than the one given.
    void stopperHasNoLengthLimit() {
        const QString longStopper(40000, u'x');
        auto* edit = Child<QLineEdit>("StopEdt");
        edit->setText(longStopper);
        QCOMPARE(edit->text().size(), longStopper.size());
    }

    // In the larger window the line's top is 700 - 20 = 680 and its width is the full 1000. In the
    // smaller one it keeps its design place, 551 down a form that is still 784 wide, and is
    // reached by scrolling.
    void aboutLineDockedAtBottom_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("about");
        QTest::newRow("same") << QSize(784, 571) << QRect(0, 551, 784, 20);
        QTest::newRow("larger") << QSize(1000, 700) << QRect(0, 680, 1000, 20);
        // Smaller: the form keeps its size and scrolls; the about line stays below the Convert panel.
        QTest::newRow("smaller") << QSize(600, 400) << QRect(0, 551, 784, 20);
    }

    void aboutLineDockedAtBottom() {
        QFETCH(QSize, size);
        QFETCH(QRect, about);
        QVERIFY(ShowActive());
        form_->resize(size);
        // A resize is a request to the window system and may take effect later, so both the size
        // and the place that follows from it are waited for.
        QTRY_COMPARE(form_->size(), size);
        QTRY_COMPARE(Child<QWidget>("StaticText1")->geometry(), about);
        // Only the about line follows the window's size. The list and the Convert panel keep their
        // design places, larger window or not.
        QCOMPARE(Child<QWidget>("ListBox1")->geometry(), QRect(488, 16, 281, 513));
        QCOMPARE(Child<QWidget>("ConvertPnl")->geometry(), QRect(24, 496, 449, 33));
        CheckFormScrolls();
    }

    void aboutLineOpensAddress() {
        auto* about = Child<TStaticText>("StaticText1");
        QCOMPARE(about->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(about->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QVERIFY(ShowActive());
        QTest::mouseClick(about, Qt::LeftButton);
        // A build that names no web page opens nothing.
        const auto opened = AboutUrl[0] == '\0' ? std::vector<std::string>{} : std::vector<std::string>{AboutUrl};
        QCOMPARE(dialogs_->OpenedUrls, opened);
        QVERIFY(dialogs_->Errors.empty());
    }

    // The error text is the message as the box shows it, with the full stop that ShowErrorBox adds
    // after a digit.
    void activation_data() {
        QTest::addColumn<QString>("inTheWay"); // what stands at "Sorted Files" before: "", "folder" or "file"
        QTest::addColumn<QString>("error");

        QTest::newRow("missing folder is created") << ""
                                                   << "";
        QTest::newRow("existing folder used unchanged") << "folder"
                                                        << "";
        QTest::newRow("plain file in the way") << "file"
                                               << "I/O error 17.";
    }

    // The base folder and the output folder's path are set in all three cases. The label and the
    // default stopper are filled in only when the folder is there, so after a failure they still
    // show their design texts.
    void activation() {
        QFETCH(QString, inTheWay);
        QFETCH(QString, error);
        const std::string sorted = *folder_ / "Sorted Files";
        // The file inside an existing folder shows that activation takes the folder as it is and
        // does not empty or replace it; its content is compared again at the end.
        if (inTheWay == QLatin1String("folder")) {
            std::filesystem::create_directory(sorted);
            WriteBytes(sorted + "/kept.html", "kept");
        } else if (inTheWay == QLatin1String("file")) {
            WriteBytes(sorted, "plain");
        }

        QVERIFY(ShowActive());
        QCOMPARE(QApplication::focusWidget(), Child<QWidget>("ListBox1"));
        QCOMPARE(InitialDir(), QString::fromStdString(folder_->Path().string()));
        QCOMPARE(OutFolder(), DefaultFolder());
        if (error.isEmpty()) {
            QVERIFY(dialogs_->Errors.empty());
            QVERIFY(std::filesystem::is_directory(sorted));
            QCOMPARE(Child<QLabel>("OutLbl")->text(), DefaultFolder());
            QCOMPARE(Child<QLineEdit>("StopEdt")->text(), QString::fromLatin1(datesort::DefaultStopper));
        } else {
            // One error and one box: activation must not report the same failure again for the
            // steps that depend on the folder.
            QCOMPARE(static_cast<int>(dialogs_->Errors.size()), 1);
            QCOMPARE(Q(dialogs_->Errors[0].Caption), Title);
            QCOMPARE(Q(dialogs_->Errors[0].Text), error);
            QCOMPARE(Child<QLabel>("OutLbl")->text(), QStringLiteral("Output folder:"));
            QCOMPARE(Child<QLineEdit>("StopEdt")->text(), Placeholder);
        }
        if (inTheWay == QLatin1String("folder"))
            QVERIFY(SameBytes("kept", ReadBytes(sorted + "/kept.html")));
        if (inTheWay == QLatin1String("file"))
            QVERIFY(SameBytes("plain", ReadBytes(sorted)));
    }

    // Pages dropped on the window: a drag of anything but local files is not taken; one page is chosen,
    // several are converted in turn, once the drop is over.
    void droppedPages_data() {
        // The converted column also tells how many files the output folder may hold afterwards. A
        // single page is only chosen, so nothing is written for it, while of several pages the
        // last one remains as the chosen file.
        QTest::addColumn<QStringList>("dropped"); // names in the test's folder; "http:..." a remote address
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("converted");
        QTest::addColumn<QString>("chosen");

        QTest::newRow("one page is chosen") << QStringList{"news.html"} << true << QStringList{} << "news.html";
        QTest::newRow("several are converted")
            << QStringList{"news.html", "other.html"} << true << QStringList{"news.html", "other.html"} << "other.html";
        QTest::newRow("a remote address is no page")
            << QStringList{"http://example.org/news.html"} << false << QStringList{} << "";
    }

    void droppedPages() {
        QFETCH(QStringList, dropped);
        QFETCH(bool, accepted);
        QFETCH(QStringList, converted);
        QFETCH(QString, chosen);
        WriteBytes(*folder_ / "news.html", NewsPage);
        WriteBytes(*folder_ / "other.html", NewsPage);
        QVERIFY(ShowActive());
        // Typed before the drop, since several pages start converting without any further click
        // and need the stopper by then.
        TypeStopper("End of news");
        QList<QUrl> urls;
        for (const QString& name : dropped)
            urls << (name.startsWith(QLatin1String("http:")) ? QUrl(name)
                                                             : QUrl::fromLocalFile(Path(name.toStdString())));
        QMimeData data;
        data.setUrls(urls);
        const QPoint middle = form_->rect().center();
        QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_.get(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        // The drop is sent even after a refused drag. A window system would not do that, but it
        // shows that the drop handler makes its own check and takes no remote address.
        QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_.get(), &drop);
        // The window acts on the pages after the drop has returned. Without this turn of the event
        // loop the wait below could find no conversion running yet and end before the first one
        // starts.
        QCoreApplication::processEvents();
        // Several pages run one after the other on the converting thread.
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Form1().Converting(), 20000);
        QVERIFY(dialogs_->Errors.empty());
        for (const QString& name : converted)
            QVERIFY(SameBytes(SortedNewsPage, ReadBytes(*folder_ / ("Sorted Files/" + name.toStdString()))));
        // Counting all entries catches what the loop above cannot: an output written for a page
        // that was only chosen, or a leftover file beside the results.
        QCOMPARE(static_cast<qsizetype>(std::distance(std::filesystem::directory_iterator(*folder_ / "Sorted Files"),
                                                      std::filesystem::directory_iterator())),
                 converted.size());
        QCOMPARE(InFileName(), chosen.isEmpty() ? QString() : Path(chosen.toStdString()));
    }

    void activationRunsOnce() {
        QVERIFY(ShowActive());
        const std::string sorted = *folder_ / "Sorted Files";
        // Undoes what activation did, by removing the still empty folder and replacing the
        // stopper. If the step ran again on the second activation, the folder would be back and
        // the typed text gone.
        std::filesystem::remove(sorted);
        TypeStopper("mine");

        // A second window takes the activation away, so that the form is really activated anew and
        // not merely still active.
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));

        QCOMPARE(Child<QLineEdit>("StopEdt")->text(), QStringLiteral("mine"));
        QVERIFY(!std::filesystem::exists(sorted));
        QVERIFY(dialogs_->Errors.empty());
    }

    void chooseInputFile_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("chosen") << "/pages/news.html"
                                << "/pages/news.html";
        // An empty answer is a cancelled dialog: the label keeps its first text and no input file
        // is set.
        QTest::newRow("cancelled") << ""
                                   << "No file selected";
    }

    void chooseInputFile() {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QVERIFY(ShowActive());
        ChooseFile(answer);
        // Comparing with a list of one entry checks two things, that the dialog opened just once
        // and that it began in the window's base folder.
        QCOMPARE(Q(dialogs_->OpenStarts), QStringList{QString::fromStdString(folder_->Path().string())});
        QCOMPARE(InFileName(), answer);
        QCOMPARE(Child<QLabel>("Label4")->text(), shown);
    }

    void fileDialogStartsAtLastChoice() {
        QVERIFY(ShowActive());
        ChooseFile("/pages/first.html");
        ChooseFile("");
        ChooseFile("/other/second.html");
        const QString base = QString::fromStdString(folder_->Path().string());
        // The dialog begins at the file chosen last. The second call is cancelled, so the third
        // still begins at first.html: a cancel neither clears nor moves the starting point.
        QCOMPARE(Q(dialogs_->OpenStarts), (QStringList{base, "/pages/first.html", "/pages/first.html"}));
        QCOMPARE(InFileName(), QStringLiteral("/other/second.html"));
    }

    // The folder is taken as the dialog gives it. The row with "/" guards the one path where
    // cutting a trailing separator would leave nothing.
    void chooseOutputFolder_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("taken");
        QTest::newRow("folder") << "/data/out" << true;
        QTest::newRow("root keeps its separator") << "/" << true;
        QTest::newRow("cancelled") << "" << false;
    }

    void chooseOutputFolder() {
        QFETCH(QString, answer);
        QFETCH(bool, taken);
        QVERIFY(ShowActive());
        ChooseFolder(answer);
        QCOMPARE(static_cast<int>(dialogs_->BrowseCalls.size()), 1);
        QCOMPARE(Q(dialogs_->BrowseCalls[0].Title), QStringLiteral(" Select an output folder"));
        QCOMPARE(Q(dialogs_->BrowseCalls[0].StartFolder), DefaultFolder());
        QVERIFY(dialogs_->BrowseCalls[0].MayCreateNewFolder);
        const QString expected = taken ? answer : DefaultFolder();
        QCOMPARE(OutFolder(), expected);
        QCOMPARE(Child<QLabel>("OutLbl")->text(), expected);

        // A second dialog, cancelled, shows where the next choice begins: at the folder just
        // taken, or still at the default one when the first dialog was cancelled too.
        ChooseFolder("");
        QCOMPARE(Q(dialogs_->BrowseCalls[1].StartFolder), expected);
    }

    void pathsShownAsTheyAre_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("ampersand") << "/data/A&B";
        QTest::newRow("double ampersand") << "/data/A&&B";
        QTest::newRow("markup") << "/data/<b>bold</b>";
    }

    void pathsShownAsTheyAre() {
        QFETCH(QString, path);
        QVERIFY(ShowActive());
        ChooseFile(path);
        ChooseFolder(path);
        for (const char* name : {"Label4", "OutLbl"}) {
            auto* label = Child<QLabel>(name);
            // The text property returns the string as it was set even when the label would draw it
            // differently, so this check is not enough by itself and the drawn width is compared
            // next.
            QCOMPARE(label->text(), path);
            // Hiding "&" or reading markup would make the shown text narrower than the whole path.
            QVERIFY2(qAbs(label->sizeHint().width() - label->fontMetrics().horizontalAdvance(path)) <= 2, name);
        }
        QCOMPARE(InFileName(), path);
        QCOMPARE(OutFolder(), path);
    }

    void pathLabelsSizeToTextAndEndAtPanelEdge_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << "/a.html" << false;
        // Sixty of the widest letters make a path that cannot fit on either panel at the tested
        // font size, while "/a.html" fits on both.
        QTest::newRow("long") << QStringLiteral("/") + QString(60, u'w') + QStringLiteral(".html") << true;
    }

    void pathLabelsSizeToTextAndEndAtPanelEdge() {
        QFETCH(QString, path);
        QFETCH(bool, cut);
        QVERIFY(ShowActive());
        ChooseFile(path);
        ChooseFolder(path);
        for (const char* name : {"Label4", "OutLbl"}) {
            auto* label = Child<QLabel>(name);
            const QRect inside = label->parentWidget()->contentsRect();
            // The label grows with its text but has to end inside the panel. Running past the edge
            // would cut off the end of the path, which is the file's name.
            QVERIFY2(inside.contains(label->geometry()), name);
            QCOMPARE(label->height(), 16);
            if (cut) {
                // The middle gives way: the start and the file name stay, the tooltip holds the whole path.
                QVERIFY2(label->text().startsWith(QStringLiteral("/www")), qPrintable(label->text()));
                QVERIFY2(label->text().endsWith(QStringLiteral("www.html")), qPrintable(label->text()));
                // U+2026 is the single ellipsis character that stands for the part left out in the
                // middle.
                QVERIFY2(label->text().contains(QChar(0x2026)), qPrintable(label->text()));
                QCOMPARE(label->toolTip(), path);
                // The shortened text has to fit in full, and the label has to reach to within two
                // average characters of the panel's edge. Together the two checks rule out a path
                // cut too little and one cut more than needed.
                QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), name);
                QVERIFY2(label->geometry().right() > inside.right() - label->fontMetrics().averageCharWidth() * 2,
                         name);
            } else {
                QCOMPARE(label->text(), path);
                // A tooltip appears only where something is hidden; over a path shown in full it
                // would just repeat it.
                QVERIFY(label->toolTip().isEmpty());
                QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(path), name);
            }
        }
    }

    // What a screen reader hears of each control: its role, and its name as its visible label reads.
    void accessibleNamesAndRoles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("accessibleName");
        // The text of Label2, blanks included, is expected twice: as the label's own name and as
        // the name of StopEdt, which has no caption and takes its name from the label above it.
        const QString stopperLabel = QStringLiteral("Paste first line of footer section  (without date) below ");
        QTest::newRow("ListBox1") << "ListBox1" << int(QAccessible::List) << "Log";
        QTest::newRow("Memo1") << "Memo1" << int(QAccessible::EditableText) << "Help";
        QTest::newRow("StaticText1") << "StaticText1" << int(QAccessible::Link) << AboutText;
        QTest::newRow("Panel1") << "Panel1" << int(QAccessible::Border) << "";
        QTest::newRow("InputBtn") << "InputBtn" << int(QAccessible::Button) << "Select an input file";
        QTest::newRow("Label4") << "Label4" << int(QAccessible::StaticText) << "No file selected";
        QTest::newRow("Label3") << "Label3" << int(QAccessible::StaticText) << "Input file: ";
        QTest::newRow("Label1") << "Label1" << int(QAccessible::StaticText)
                                << "Converted files will be saved in the selected output folder.";
        QTest::newRow("OutLbl") << "OutLbl" << int(QAccessible::StaticText) << "Output folder:";
        QTest::newRow("OutputBtn") << "OutputBtn" << int(QAccessible::Button) << "Change the output folder";
        QTest::newRow("GroupBox1") << "GroupBox1" << int(QAccessible::Grouping) << "Optional";
        QTest::newRow("Label2") << "Label2" << int(QAccessible::StaticText) << stopperLabel;
        QTest::newRow("StopEdt") << "StopEdt" << int(QAccessible::EditableText) << stopperLabel;
        QTest::newRow("ConvertPnl") << "ConvertPnl" << int(QAccessible::Button) << "Convert and save";
    }

    void accessibleNamesAndRoles() {
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QString, accessibleName);
        // The interface is asked of Qt in the way a screen reader's bridge gets it, so this checks
        // what is really exposed and not only a property set on the widget.
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(Child<QWidget>(qPrintable(name)));
        QVERIFY(control != nullptr);
        QCOMPARE(int(control->role()), role);
        QCOMPARE(control->text(QAccessible::Name), accessibleName);
    }

    // The labels that tell what a control is are its label to a screen reader too.
    void accessibleLabels() {
        // Pairs of a control and the label that describes it. The output path's own label is
        // described by Label5, and the input path's by Label3.
        const std::pair<const char*, const char*> labels[] = {
            {"StopEdt", "Label2"}, {"Label4", "Label3"}, {"OutLbl", "Label5"}};
        for (const auto& [name, labelName] : labels) {
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(Child<QWidget>(name));
            // Qt adds a group box around the control as a label of its own.
            QList<QObject*> labelObjects;
            // A relation is a pair of an interface and its kind. The interface is turned back into
            // its object, so that it can be compared with the label found by name.
            for (const auto& relation : control->relations(QAccessible::Label))
                labelObjects << relation.first->object();
            QVERIFY2(labelObjects.contains(Child<QWidget>(labelName)), name);
        }
    }

    // A page chosen and converted by a screen reader's actions alone: the button's and the panel's Press,
    // the stopper's text replaced; the log is read back from the list's rows.
    void conversionByScreenReaderActions() {
        const std::string input = *folder_ / "news.html";
        WriteBytes(input, NewsPage);
        QVERIFY(ShowActive());
        // Queued before the action, as with a click: the press opens the file dialog, which takes
        // its answer from this list.
        dialogs_->NextFiles.push_back(input);
        QAccessibleInterface* inputBtn = QAccessible::queryAccessibleInterface(Child<QWidget>("InputBtn"));
        inputBtn->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // A button may carry out its press action a moment later, after the call has returned, so
        // the result is waited for and not read at once.
        QTRY_COMPARE(InFileName(), QString::fromStdString(input));
        QAccessibleInterface* stopper = QAccessible::queryAccessibleInterface(Child<QWidget>("StopEdt"));
        // Replacing from 0 to the character count takes out the whole default stopper, in the way
        // selectAll does for the keyboard tests.
        stopper->editableTextInterface()->replaceText(0, stopper->textInterface()->characterCount(),
                                                      QStringLiteral("End of news"));
        QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(Child<QWidget>("ConvertPnl"));
        QCOMPARE(panel->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        panel->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QAccessibleInterface* log = QAccessible::queryAccessibleInterface(Child<QWidget>("ListBox1"));
        // The value -1 stands for a list that offers no table interface at that moment, so the
        // check is tried again and a null pointer is not followed.
        QTRY_COMPARE(log->tableInterface() ? log->tableInterface()->rowCount() : -1, int(NewsLog("news.html").size()));
        QStringList rows;
        for (int row = 0; row < log->tableInterface()->rowCount(); ++row)
            rows << log->tableInterface()->cellAt(row, 0)->text(QAccessible::Name);
        QCOMPARE(rows, NewsLog("news.html"));
        // The log is whole before the output is written: the run's end is waited for on its own.
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Form1().Converting(), 20000);
        QVERIFY(dialogs_->Errors.empty());
        QVERIFY(SameBytes(SortedNewsPage, ReadBytes(*folder_ / "Sorted Files/news.html")));
    }

    void conversionByMouseClick() {
        const std::string input = *folder_ / "news.html";
        WriteBytes(input, NewsPage);
        QVERIFY(ShowActive());
        ChooseFile(QString::fromStdString(input));
        TypeStopper("End of news");
        ClickConvert();
        QVERIFY(dialogs_->Errors.empty());
        QVERIFY(SameBytes(SortedNewsPage, ReadBytes(*folder_ / "Sorted Files/news.html")));
        // The input has to keep its bytes, bare line feeds included. The result has CR LF line
        // ends and goes to another folder under the same name.
        QVERIFY(SameBytes(NewsPage, ReadBytes(input)));
        QCOMPARE(Items(Child<QListWidget>("ListBox1")), NewsLog("news.html"));
    }

    void twoConversionsInARow() {
        WriteBytes(*folder_ / "news.html", NewsPage);
        WriteBytes(*folder_ / "one.html", "Head\nMay 2, 2001: only\n");
        QVERIFY(ShowActive());
        // Typed once for both runs: the stopper stays in the edit. The second page does not
        // contain it, so its log has no Trailer line and its last section runs to the end of the
        // file.
        TypeStopper("End of news");
        ChooseFile(Path("news.html"));
        ClickConvert();
        ChooseFile(Path("one.html"));
        ClickConvert();
        QVERIFY(dialogs_->Errors.empty());
        // The second run adds its lines below the first one's and does not clear them: six rows
        // and then four.
        const QStringList expected =
            NewsLog("news.html") +
            QStringList{"Converting file one.html", "   Add Header records 0 to 0",
                        QStringLiteral("   For date %1, copy recs 1 to 1").arg(Key("2001", "05", "02")), ""};
        QCOMPARE(Items(Child<QListWidget>("ListBox1")), expected);
        QVERIFY(SameBytes("Head\r\nMay 2, 2001: only\r\n", ReadBytes(*folder_ / "Sorted Files/one.html")));
    }

    void busyWhileConverting_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("logLines");
        // Six is the number of rows in NewsLog. The missing file fails before anything is logged,
        // so no cursor can be recorded for it, and only its error box and the cursor afterwards
        // are checked.
        QTest::newRow("converts") << "news.html" << 6;
        QTest::newRow("fails") << "missing.html" << 0;
    }

    void busyWhileConverting() {
        QFETCH(QString, input);
        QFETCH(int, logLines);
        WriteBytes(*folder_ / "news.html", NewsPage);
        QVERIFY(ShowActive());
        TypeStopper("End of news");
        ChooseFile(Path(input.toStdString()));
        auto* list = Child<QListWidget>("ListBox1");
        QList<int> cursors; // the override cursor's shape as each line came, -1 for none
        // The slot runs as each row is inserted, so it records the pointer as it was at that
        // moment, in the middle of the run. Asked after the run, the cursor would already be
        // restored.
        connect(list->model(), &QAbstractItemModel::rowsInserted, this, [&cursors] {
            const QCursor* cursor = QApplication::overrideCursor();
            cursors << (cursor == nullptr ? -1 : int(cursor->shape()));
        });

        ClickConvert();

        // The pointer shows the program busy while the window goes on answering.
        QCOMPARE(cursors, QList<int>(logLines, int(Qt::BusyCursor)));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(static_cast<int>(dialogs_->Errors.size()), logLines > 0 ? 0 : 1);
    }

    void focusBackAfterDialog_data() {
        QTest::addColumn<QString>("button"); // the button that opens the dialog; "" for the error box
        QTest::newRow("file-open dialog") << "InputBtn";
        QTest::newRow("folder picker") << "OutputBtn";
        QTest::newRow("error box") << "";
    }

    void focusBackAfterDialog() {
        QFETCH(QString, button);
        QVERIFY(ShowActive());
        QWidget dialog; // stands in for the dialog's window, which has the focus while it is open
        // The fake dialogs call this while they count as open. A real window takes the activation
        // for a moment, so the form loses the focus and gets it back as it would with a true
        // dialog.
        dialogs_->WhileOpen = [&dialog] {
            dialog.show();
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            dialog.hide();
        };
        // The error box comes from a conversion, during which the buttons are disabled, so the
        // list is used as the focused control there. The other rows use the button that opens
        // their dialog.
        QWidget* focused = button.isEmpty() ? Child<QWidget>("ListBox1") : Child<QWidget>(qPrintable(button));
        focused->setFocus(Qt::TabFocusReason);
        if (button.isEmpty())
            ClickConvert(); // no file chosen: the error box
        else
            QTest::keyClick(focused, Qt::Key_Space);
        // The three counts are added up so that one check serves all rows: exactly one dialog of
        // whatever kind was opened.
        QCOMPARE(static_cast<int>(dialogs_->OpenStarts.size() + dialogs_->BrowseCalls.size() + dialogs_->Errors.size()),
                 1);
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        QCOMPARE(QApplication::focusWidget(), focused);
    }

    void failedConversion_data() {
        QTest::addColumn<QString>("input");  // file chosen, "" for none
        QTest::addColumn<QString>("output"); // output folder chosen, "" to keep the default
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("logLines");

        QTest::newRow("no file chosen") << ""
                                        << ""
                                        << "No input file selected." << 0;
        QTest::newRow("missing file") << "missing.html"
                                      << ""
                                      << "File not found." << 0;
        // The message keeps its form without a full stop, because it ends in a parenthesis; the
        // errorBoxFullStop test covers that rule.
        QTest::newRow("page without lines") << "empty.html"
                                            << ""
                                            << "List index out of bounds (-1)" << 0;
        // The only failure after the log: the page has been read and sorted, so all six lines are
        // there, and then the output cannot be created because its folder does not exist. The
        // message is only the beginning of the text shown.
        QTest::newRow("output folder gone") << "news.html"
                                            << "gone"
                                            << "Cannot create file " << 6;
    }

    void failedConversion() {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QString, message);
        QFETCH(int, logLines);
        WriteBytes(*folder_ / "news.html", NewsPage);
        WriteBytes(*folder_ / "empty.html", "");
        QVERIFY(ShowActive());
        TypeStopper("End of news");
        if (!input.isEmpty())
            ChooseFile(Path(input.toStdString()));
        if (!output.isEmpty())
            ChooseFolder(Path(output.toStdString()));

        ClickConvert();
        QCOMPARE(static_cast<int>(dialogs_->Errors.size()), 1);
        QCOMPARE(Q(dialogs_->Errors[0].Caption), Title);
        if (logLines == 0) {
            QCOMPARE(Q(dialogs_->Errors[0].Text), message);
        } else {
            // The text goes on after the path, and that part is not compared; only the beginning
            // with the full output path and the closing full stop are fixed.
            QVERIFY2(
                Q(dialogs_->Errors[0].Text).startsWith(message + "\"" + Path(output.toStdString()) + "/news.html\""),
                qPrintable(Q(dialogs_->Errors[0].Text)));
            QVERIFY(Q(dialogs_->Errors[0].Text).endsWith(u'.'));
        }
        auto* list = Child<QListWidget>("ListBox1");
        QCOMPARE(list->count(), logLines);
        // After a failure the default output folder has to be empty, with no half-written or empty
        // file left in it.
        QVERIFY(std::filesystem::is_empty(*folder_ / "Sorted Files"));

        // The window stays usable: a good conversion afterwards adds its log after what is there.
        const QStringList before = Items(list);
        ChooseFile(Path("news.html"));
        // Needed for the row that chose a folder that does not exist; the window keeps that
        // choice, and the good conversion would fail on it again.
        ChooseFolder(DefaultFolder());
        ClickConvert();
        // The fake keeps its errors over the whole test, so a count that is still 1 means the
        // second conversion added none.
        QCOMPARE(static_cast<int>(dialogs_->Errors.size()), 1);
        QCOMPARE(Items(list), before + NewsLog("news.html"));
        QVERIFY(SameBytes(SortedNewsPage, ReadBytes(*folder_ / "Sorted Files/news.html")));
    }

    void convertPanelClicks_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("releaseInside");
        QTest::addColumn<bool>("converts");
        QTest::newRow("left click") << int(Qt::LeftButton) << true << true;
        QTest::newRow("right click") << int(Qt::RightButton) << true << false;
        QTest::newRow("released outside") << int(Qt::LeftButton) << false << false;
    }

    void convertPanelClicks() {
        QFETCH(int, button);
        QFETCH(bool, releaseInside);
        QFETCH(bool, converts);
        WriteBytes(*folder_ / "news.html", NewsPage);
        QVERIFY(ShowActive());
        ChooseFile(Path("news.html"));
        auto* panel = Child<TPanel>("ConvertPnl");
        const auto mouseButton = Qt::MouseButton(button);
        // Press and release are sent apart so that the release can fall elsewhere. The panel is
        // 449 by 33: 200,16 and 210,16 lie on it, while 200,-30 is above its top edge and cancels
        // the click, as with an ordinary button.
        QTest::mousePress(panel, mouseButton, {}, QPoint(200, 16));
        QTest::mouseRelease(panel, mouseButton, {}, releaseInside ? QPoint(210, 16) : QPoint(200, -30));
        QTRY_VERIFY(!form_->Form1().Converting());
        // The file and the log are checked in both directions, so a rejected click must leave no
        // output and no log line either.
        QCOMPARE(std::filesystem::exists(*folder_ / "Sorted Files/news.html"), converts);
        QCOMPARE(Child<QListWidget>("ListBox1")->count() > 0, converts);
    }

    // The window answers at every moment of a long conversion: a timer asks it every 20 ms and no answer waits
    // long. The progress bar shows in the Convert panel and moves on; clicks and Ctrl+Enter meanwhile start no
    // second run.
    void answersWhileItConverts() {
        // The page grows to 160 MiB. Each line is about 218 bytes long, which makes some 767,000
        // dated lines, with days and years that change from line to line so that the sort has real
        // work.
        std::string page = "<html>\r\n";
        const std::string filler(200, 'x');
        // Enough that the run takes many times the bound below.
        for (int i = 0; page.size() < (std::size_t{160} << 20); ++i)
            page +=
                "<p>June " + std::to_string(1 + i % 28) + ", " + std::to_string(1900 + i % 200) + " " + filler + "\r\n";
        WriteBytes(*folder_ / "big.html", page);
        page = std::string();
        QVERIFY(ShowActive());
        ChooseFile(Path("big.html"));
        auto* panel = Child<TPanel>("ConvertPnl");
        auto* bar = Child<QProgressBar>("ProgressBar");
        QCOMPARE(bar->parentWidget(), panel);

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        bool barShown = false;
        int barMost = 0;
        QTimer ask;
        ask.setInterval(20);
        connect(&ask, &QTimer::timeout, this, [&] {
            // Measures the gap since the previous answer. With answers at 20, 40 and 140 ms the
            // longest is 100 ms. A window thread that is blocked cannot run this timer, so the
            // blocked time shows up in the next gap.
            longest = qMax(longest, clock.elapsed() - last);
            last = clock.elapsed();
            if (bar->isVisible()) {
                barShown = true;
                barMost = qMax(barMost, bar->value());
            }
        });
        // The log is drawn as it comes, not only after the run.
        auto* list = Child<QListWidget>("ListBox1");
        TPaintCount paints([this] { return form_->Form1().Converting(); });
        // The rows of a list are painted on its viewport, not on the list widget itself, so the
        // filter has to sit there.
        list->viewport()->installEventFilter(&paints);
        // The run waits before its output until the bar has shown: however fast the machine, it lasts that long.
        auto latch = std::make_shared<TStepLatch>(datesort::TConvertStep::Writing);
        // Replaces the form's conversion with one that reports its steps, and has to be set before
        // the click that starts the run. The lambda holds its own share of the latch, so the latch
        // exists as long as the run may still call it.
        form_->Form1().ConvertPage = datesort::test::ConvertingAtSteps([latch](datesort::TConvertStep step) { (*latch)(step); });
        int ticks = 0;
        connect(&ask, &QTimer::timeout, this, [&ticks] { ++ticks; });
        // Clock and timer start together, directly before the click, so that the first gap
        // measures the start of the run and not the preparation above.
        clock.start();
        ask.start();
        QTest::mouseClick(panel, Qt::LeftButton);
        // The click has returned and the run is still going: the handler starts the conversion and
        // does not wait for it.
        QVERIFY(form_->Form1().Converting());
        QVERIFY(!panel->isEnabled());
        QVERIFY(!Child<QPushButton>("InputBtn")->isEnabled());
        QVERIFY(!Child<QPushButton>("OutputBtn")->isEnabled());
        // These two try to start a second run by mouse and by keyboard. The log is checked for a
        // single "Converting file" line at the end.
        QTest::mouseClick(panel, Qt::LeftButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        // Both conditions are waited for, since the step is reached on the converting thread while
        // the bar is shown by the window's. Once they hold, the run stands still and the bar's
        // value can be read reliably.
        QTRY_VERIFY_WITH_TIMEOUT(latch->Reached() && bar->isVisible(), 120000);
        // The page is sorted, nothing of it written yet.
        QCOMPARE(bar->value(), 250);
        // Until this call the run waits at the writing step, so all checks of the halted state
        // have to come before it, and the wait for the end after it.
        latch->Release();
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Form1().Converting(), 120000);
        const qint64 took = clock.elapsed();
        ask.stop();

        QVERIFY(dialogs_->Errors.empty());
        const QStringList lines = Items(Child<QListWidget>("ListBox1"));
        QCOMPARE(lines.count(QStringLiteral("Converting file big.html")), 1);
        QVERIFY(panel->isEnabled());
        QVERIFY(barShown);
        QVERIFY(barMost >= 250);
        QVERIFY(!bar->isVisible());
        // Counts only paints made while the conversion ran, so drawing the finished log once at
        // the end does not satisfy it.
        QVERIFY(paints.Counted > 0);
        // A generous bound, for a loaded machine; a window that converts on its own thread waits the whole run.
        QVERIFY2(longest < 500, qPrintable(QStringLiteral("waited %1 ms of a %2 ms run").arg(longest).arg(took)));
        // Twenty answers at an interval of 20 ms take about 400 ms. The check keeps the limit on
        // the longest gap from passing merely because the timer hardly ran.
        QVERIFY2(ticks >= 20, qPrintable(QStringLiteral("%1 answers in a %2 ms run").arg(ticks).arg(took)));
    }

    void logListRowsAndScrolling() {
        // Many sections and a long name: more rows than the list shows, and a line wider than the list.
        std::string page = "Head\n";
        // Months and days run backwards, so all 48 sections are out of order and each becomes a
        // log line of its own.
        for (const char* month : {"April", "March"})
            for (int day = 24; day >= 1; --day)
                page += std::string(month) + " " + std::to_string(day) + ", 2010: entry\n";
        const std::string name = std::string(120, 'n') + ".html";
        WriteBytes(*folder_ / name, page);
        QVERIFY(ShowActive());
        ChooseFile(Path(name));
        ClickConvert();
        QVERIFY(dialogs_->Errors.empty());

        auto* list = Child<QListWidget>("ListBox1");
        // One line for the file, one for the header, 2 times 24 sections and the closing empty
        // line make 51.
        QCOMPARE(list->count(), 51);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Converting file ") + QString::fromStdString(name));
        QCOMPARE(list->visualItemRect(list->item(0)).height(), 16);
        QCOMPARE(list->visualItemRect(list->item(1)).top(), list->visualItemRect(list->item(0)).top() + 16);
        // The list stays at its first row while lines are added and does not follow the end. At 16
        // pixels a row, 51 rows need 816 pixels, more than the list's height of 513, so there is
        // something to scroll.
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        // The line with the long file name is cut at the list's edge: there is no sideways
        // scrolling and no ellipsis.
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(list->textElideMode(), Qt::ElideNone);
    }

    void realPages() {
        const std::filesystem::path corpus(DATESORT_REAL_CORPUS);
        if (!std::filesystem::is_directory(corpus))
            QSKIP("the real pages are not here");
        QVERIFY(ShowActive());
        auto* list = Child<QListWidget>("ListBox1");
        int pages = 0;
        for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
            if (entry.path().extension() != ".html")
                continue;
            // The log grows over all pages, so the count before a run is the index of that run's
            // first line.
            const int before = list->count();
            ChooseFile(QString::fromStdString(entry.path().string()));
            ClickConvert();
            const std::string name = entry.path().filename().string();
            // The message is built even when the check passes, so it must not read the first error
            // of an empty list.
            QVERIFY2(dialogs_->Errors.empty(),
                     qPrintable(dialogs_->Errors.empty() ? QString() : Q(dialogs_->Errors[0].Text)));
            QVERIFY2(std::filesystem::file_size(*folder_ / ("Sorted Files/" + name)) > 0, name.c_str());
            QCOMPARE(list->item(before)->text(), QStringLiteral("Converting file ") + QString::fromStdString(name));
            // The empty closing line shows that the page's log was completed and not broken off
            // somewhere in the middle.
            QCOMPARE(list->item(list->count() - 1)->text(), QString());
            ++pages;
        }
        // A folder that exists but holds no .html file fails the test; otherwise the loop would
        // check nothing and the test would pass.
        QVERIFY(pages > 0);
    }

    // The rows fix the rule at its border: a full stop is added when the last character's code is
    // above that of the full stop itself. A slash is 47 and gets one; the full stop is 46, the
    // hyphen 45, the parenthesis 41 and the blank 32, and they do not. An empty message stays
    // empty.
    void errorBoxFullStop_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << QByteArray("File access denied") << "File access denied.";
        QTest::newRow("digit") << QByteArray("I/O error 17") << "I/O error 17.";
        QTest::newRow("slash, above the full stop") << QByteArray("a/") << "a/.";
        QTest::newRow("parenthesis") << QByteArray("List index out of bounds (-1)") << "List index out of bounds (-1)";
        QTest::newRow("full stop") << QByteArray("Done.") << "Done.";
        QTest::newRow("hyphen, below the full stop") << QByteArray("a-") << "a-";
        QTest::newRow("blank") << QByteArray("Trailing ") << "Trailing ";
        QTest::newRow("empty") << QByteArray() << "";
    }

    void errorBoxFullStop() {
        QFETCH(QByteArray, message);
        QFETCH(QString, shown);
        // Called directly on a window that was not shown, so activation can add no error of its
        // own. The length is passed along with the pointer, so the text does not depend on a
        // closing zero.
        form_->Form1().ShowErrorBox(std::string_view(message.constData(), static_cast<std::size_t>(message.size())));
        QCOMPARE(static_cast<int>(dialogs_->Errors.size()), 1);
        QCOMPARE(Q(dialogs_->Errors[0].Caption), Title);
        QCOMPARE(Q(dialogs_->Errors[0].Text), shown);
    }
};

// Makes the main function, which creates the QApplication and runs the slots above. The class is
// declared in a .cpp file, so the code that moc generates for its Q_OBJECT has to be included
// after it here.
QTEST_MAIN(TForm1Test)
#include "TForm1Test.moc"
