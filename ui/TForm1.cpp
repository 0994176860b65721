/*
 * Builds a fixed-layout Qt window that sorts the dated sections of a web page file, and ties its
 * clicks to the datesort functions. The constructor creates the children group by group, and the
 * first activation then fills in the default output folder and stopper. The input and output
 * handlers store their choices in InFileName and OutFolder. The convert handler reads both, with
 * the stopper box, and appends the log lines it receives to the list. Work that may throw runs
 * inside Guarded, which turns an exception into an error box.
 */
#include "TForm1.h"

#include "TControls.h"
#include "UAbout.h"
#include "UApplication.h"

#include "datesort/Convert.h"
#include "datesort/Errors.h"
#include "datesort/PageFile.h"

#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QUrl>

#include <exception>
#include <limits>
#include <string>

namespace {

constexpr int ClientWidth = 784;
constexpr int ClientHeight = 571;
constexpr int AboutLineHeight = 20;

const QColor PaleBlue(204, 210, 255);
const QColor PaleYellow(255, 255, 221);
const QColor Maroon(128, 0, 0);
const QColor Green(0, 128, 0);
const QColor Blue(0, 0, 255);

// The entries are joined with line breaks, so an empty QString gives a blank line, and the one at
// the end makes the text finish with a line break.
const QStringList HelpLines{
    QStringLiteral("This program reads a web page file that has sections divided by an initial "),
    QStringLiteral("date line with format \"monthname\" day, year, (e.g. June 13, 2009) and sorts "),
    QStringLiteral("them in increasing date sequence. Lines before the first date found will "),
    QStringLiteral("remain at the top of page and lines from the line containing the specified "),
    QStringLiteral("\"stopper\" string to the end of file will remain at the end of the file."),
    QString(),
    QStringLiteral("The converted file will be saved in a specified output folder with the same "),
    QStringLiteral("name as the input file."),
    QString(),
};

// The widget's own palette is copied, changed in one role and set again, so its other colours stay
// as they were.
void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// The font is taken by value, so the caller's font keeps its weight and underline.
QFont Styled(QFont font, bool bold, bool underline = false) {
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& place,
                  const QColor& colour, bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Plain text: a path is shown as it is, never as markup or with "&" as a mnemonic.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(caption);
    label->setGeometry(place);
    // The label starts from its parent's font, so a font set on the form before its children are
    // made reaches the labels too.
    label->setFont(Styled(parent->font(), bold));
    SetColour(label, QPalette::WindowText, colour);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption, const QRect& place) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setAutoDefault(false);
    SetColour(button, QPalette::ButtonText, Maroon);
    return button;
}

TPanel* MakePanel(QWidget* parent, const QString& name, const QRect& place, bool bordered) {
    auto* panel = new TPanel(parent);
    panel->setObjectName(name);
    panel->setGeometry(place);
    panel->SetBordered(bordered);
    // Qt paints a plain child widget's Window colour only with this on; otherwise the parent's
    // background would show through.
    panel->setAutoFillBackground(true);
    SetColour(panel, QPalette::Window, PaleBlue);
    return panel;
}

// File names go out in the encoding Qt uses for the file system, while other text goes through the
// local 8-bit encoding, as in FromBytes.
std::string FileNameBytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString FromBytes(std::string_view bytes) {
    // A string_view need not end in a null, so the length is passed along.
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

TForm1::TForm1(TDialogs& dialogs, const QString& programFolder, QWidget* parent)
    : QWidget(parent), OpenDialog1(dialogs), dialogs_(dialogs), programFolder_(programFolder),
      title_(ApplicationTitle(QCoreApplication::applicationFilePath())) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(title_);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    // The font and size come before the Create calls: labels take their font from their parent,
    // and CreateAboutLine reads font(), width() and height().
    setFont(font);
    resize(ClientWidth, ClientHeight);
    // Subtracting the window's centre from the screen's gives the top left corner. On a free area
    // of 1920 by 1040 at 0, 0 that is 959 - 391 = 568 and 519 - 285 = 234. Without a screen the
    // window is left where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    CreateLogAndHelp();
    CreateAboutLine();
    CreateInputPanel();
    CreateOutputPanel();
    CreateStopperGroup();
    CreateConvertPanel();
    // This comes last because it links widgets made by four of the calls above.
    SetTabOrder();
}

void TForm1::CreateLogAndHelp() {
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(488, 16, 281, 513);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    // No sideways scrolling: the rows take the list's width and a long line is cut at its right edge.
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox1->setTextElideMode(Qt::ElideNone);
    // The list may measure one row and reuse its size for the rest, which holds only while all
    // rows have the same height.
    ListBox1->setUniformItemSizes(true);
    ListBox1->setItemDelegate(new TFixedRowDelegate(16, ListBox1));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(24, 16, 449, 145);
    Memo1->setPlainText(HelpLines.join(u'\n'));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this, Tab would type a tab character into the memo and the chain from SetTabOrder
    // would stop here.
    Memo1->setTabChangesFocus(true);
    SetColour(Memo1, QPalette::Base, PaleYellow);
}

void TForm1::CreateAboutLine() {
    StaticText1 = new TStaticText(this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setText(QString::fromUtf8(AboutText));
    StaticText1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    StaticText1->setCursor(Qt::PointingHandCursor);
    StaticText1->setFont(Styled(font(), true, true));
    SetColour(StaticText1, QPalette::WindowText, Blue);
    // The line fills a strip along the bottom edge: at the first size it starts at 571 - 20 = 551
    // and is 784 wide.
    StaticText1->setGeometry(0, height() - AboutLineHeight, width(), AboutLineHeight);
    connect(StaticText1, &TStaticText::Clicked, this, &TForm1::StaticText1Click);
}

void TForm1::CreateInputPanel() {
    Panel1 = MakePanel(this, QStringLiteral("Panel1"), {24, 184, 449, 81}, true);
    InputBtn = MakeButton(Panel1, QStringLiteral("InputBtn"), QStringLiteral("Select an input file"), {16, 8, 161, 25});
    connect(InputBtn, &QPushButton::clicked, this, &TForm1::InputBtnClick);
    Label4 = MakeLabel(Panel1, QStringLiteral("Label4"), QString(), {96, 49, 98, 16}, Green, true);
    // ShowPath sets the text and replaces the width of 98 given above, so the label is created
    // with an empty caption.
    ShowPath(Label4, QStringLiteral("No file selected"));
    Label3 = MakeLabel(Panel1, QStringLiteral("Label3"), QStringLiteral("Input file: "), {24, 49, 64, 16}, Green, true);
}

void TForm1::CreateOutputPanel() {
    Panel2 = MakePanel(this, QStringLiteral("Panel2"), {24, 280, 449, 97}, true);
    Label1 = MakeLabel(Panel2, QStringLiteral("Label1"),
                       QStringLiteral("Converted files will be saved in the selected output folder."), {16, 8, 353, 17},
                       Maroon, false);
    Label1->setWordWrap(true);
    OutLbl = MakeLabel(Panel2, QStringLiteral("OutLbl"), QString(), {112, 64, 87, 16}, Green, true);
    ShowPath(OutLbl, QStringLiteral("Output folder:"));
    Label5 =
        MakeLabel(Panel2, QStringLiteral("Label5"), QStringLiteral("Output folder:"), {16, 64, 87, 16}, Green, true);
    OutputBtn =
        MakeButton(Panel2, QStringLiteral("OutputBtn"), QStringLiteral("Change the output folder"), {16, 28, 169, 25});
    connect(OutputBtn, &QPushButton::clicked, this, &TForm1::OutputBtnClick);
}

void TForm1::CreateStopperGroup() {
    GroupBox1 = new QGroupBox(QStringLiteral("Optional"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(24, 392, 449, 89);
    GroupBox1->setAutoFillBackground(true);
    SetColour(GroupBox1, QPalette::Window, PaleBlue);
    Label2 = MakeLabel(GroupBox1, QStringLiteral("Label2"),
                       QStringLiteral("Paste first line of footer section  (without date) below "), {16, 24, 306, 16},
                       Maroon, false);
    // This text stays until FormActivate puts the default stopper in its place.
    StopEdt = new QLineEdit(QStringLiteral("Paste \"Stopper\" text here"), GroupBox1);
    StopEdt->setObjectName(QStringLiteral("StopEdt"));
    StopEdt->setGeometry(16, 48, 417, 24);
    // No limit: a pasted stopper must not be cut short.
    StopEdt->setMaxLength(std::numeric_limits<int>::max());
}

void TForm1::CreateConvertPanel() {
    ConvertPnl = MakePanel(this, QStringLiteral("ConvertPnl"), {24, 496, 449, 33}, false);
    ConvertPnl->SetCaption(QStringLiteral("Convert and save"));
    // The caption font is a bold copy of the form's, raised from 13 to 16 pixels for this panel
    // alone.
    QFont captionFont = Styled(font(), true);
    captionFont.setPixelSize(16);
    ConvertPnl->setFont(captionFont);
    connect(ConvertPnl, &TPanel::Clicked, this, &TForm1::ConvertBtnClick);
}

// Each call places its second widget right after its first, so the second must be the first of the
// next call for the pairs to form one chain.
void TForm1::SetTabOrder() {
    setTabOrder(ListBox1, Memo1);
    setTabOrder(Memo1, InputBtn);
    setTabOrder(InputBtn, OutputBtn);
    setTabOrder(OutputBtn, StopEdt);
}

void TForm1::ShowPath(QLabel* label, const QString& path) {
    // The label sizes itself to its text but ends at its panel's inner edge, where the text is cut.
    label->setText(path);
    // QRect::right() is the last pixel inside, hence the + 1. With an inner right edge of 447 and
    // a label at 96, room is 352: a text 98 wide gets 98, one 600 wide gets 352. If the label
    // began past the edge, room would be negative and the width becomes 0.
    const int room = label->parentWidget()->contentsRect().right() + 1 - label->x();
    label->resize(qMax(0, qMin(label->fontMetrics().horizontalAdvance(path), room)), label->height());
}

bool TForm1::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate && !activated_) {
        // The flag is set before the call because FormActivate can show an error box, and closing
        // that activates the window again. Set afterwards, it would let the defaults run a second
        // time.
        activated_ = true;
        FormActivate();
    }
    return handled;
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only this line follows the window's size; the other controls keep their fixed places. Qt
    // holds back the resize event of a hidden window until it is shown, so the constructor's
    // resize does not get here before StaticText1 exists.
    StaticText1->setGeometry(0, height() - AboutLineHeight, width(), AboutLineHeight);
}

void TForm1::ShowErrorBox(std::string_view message) {
    // The full stop is added while the message is still bytes, and the result is decoded once for
    // display.
    dialogs_.ShowError(this, title_, FromBytes(datesort::WithFullStop(message)));
}

namespace {

// Runs a handler's work and shows its failure in the error box, so no exception reaches Qt's event loop.
template <class TWork> void Guarded(TForm1& form, TWork work) {
    try {
        work();
    } catch (const std::exception& error) {
        form.ShowErrorBox(error.what());
    } catch (...) {
        // A thrown object that is not a std::exception carries no text that could be read here, so
        // a fixed message is shown.
        form.ShowErrorBox("Unexpected failure");
    }
}

} // namespace

void TForm1::InputBtnClick() {
    Guarded(*this, [this] {
        // When the dialog gives no file, both the earlier path and its label stay.
        if (OpenDialog1.Execute(this)) {
            InFileName = OpenDialog1.FileName();
            ShowPath(Label4, InFileName);
        }
    });
}

void TForm1::FormActivate() {
    // The focus is set outside Guarded, so the list has it even when preparing the defaults fails.
    // It is also the first stop in the tab order.
    ListBox1->setFocus(Qt::ActiveWindowFocusReason);
    Guarded(*this, [this] {
        const QString base = ChooseBaseFolder(programFolder_, FolderWritable(programFolder_));
        OpenDialog1.SetInitialDir(base);
        OutFolder = DefaultOutFolder(base);
        // If this throws, OutFolder is already set, but its label and the stopper box keep the
        // texts they were created with.
        datesort::EnsureFolder(FileNameBytes(OutFolder));
        ShowPath(OutLbl, OutFolder);
        StopEdt->setText(QString::fromLatin1(datesort::DefaultStopper.data(),
                                             static_cast<qsizetype>(datesort::DefaultStopper.size())));
    });
}

void TForm1::ConvertBtnClick() {
    Guarded(*this, [this] {
        const std::string stopper = StopEdt->text().toLocal8Bit().toStdString();
        // The call runs inside the click handler. Each line is decoded into a QString of its own,
        // so the view is needed only during the callback. The list is not cleared first: a second
        // run's lines follow the first's, and those added before a failure remain.
        datesort::ConvertFile(FileNameBytes(InFileName), FileNameBytes(OutFolder), stopper,
                              [this](std::string_view line) { ListBox1->addItem(FromBytes(line)); });
    });
}

void TForm1::OutputBtnClick() {
    Guarded(*this, [this] {
        const QString folder = dialogs_.BrowseFolder(this, QStringLiteral(" Select an output folder"), OutFolder, true);
        // An empty answer means no folder was chosen, so the current one stays in use.
        if (!folder.isEmpty()) {
            OutFolder = folder;
            ShowPath(OutLbl, OutFolder);
        }
    });
}

void TForm1::StaticText1Click() {
    // Whether a browser opens is the desktop's affair; nothing is reported either way.
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(AboutUrl)));
}
