// The Qt view of the form: widgets made from the form's table, events handed to the form.
#include "TQtForm1.h"

#include "TControls.h"
#include "TFormLayout.h"
#include "UApplication.h"

#include "datesort/Progress.h"
#include "datesort/System.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <limits>

namespace {

QColor ToQColor(const TColour& colour) {
    return {colour.Red, colour.Green, colour.Blue};
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A task posted to the window's thread (TFormView::Post).
class TPostedTask : public QEvent {
public:
    static inline const QEvent::Type Kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    explicit TPostedTask(std::function<void()> task) : QEvent(Kind), Task(std::move(task)) {}
    std::function<void()> Task;
};

QRect ToQRect(const TPlace& place) {
    return {place.Left, place.Top, place.Width, place.Height};
}

QFont ToQFont(const TFont& wanted) {
    QFont font(FromUtf8(wanted.Family));
    font.setPixelSize(wanted.PixelHeight);
    font.setBold(wanted.Bold);
    font.setUnderline(wanted.Underline);
    return font;
}

// The classic scheme for everything the layout leaves to the system, whatever the desktop's theme: the
// bevels follow from the button face, text is the window-text colour, entry fields are window-coloured.
QPalette ClassicPalette() {
    QPalette palette(ToQColor(ClassicButtonFace));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, ToQColor(ClassicWindowText));
    palette.setColor(QPalette::Base, ToQColor(ClassicWindow));
    return palette;
}

std::string HomeFolder() {
    return QDir::homePath().toStdString();
}

// Keeps the first line of what was just pasted (or dropped) into a single-line edit, as a Windows edit field
// does: a line copied from a page's source comes with its line end, and nothing after a line end can match.
// text is the edit's text after the change; the insertion ends at the cursor.
void KeepFirstPastedLine(QLineEdit& edit, const QString& text) {
    const qsizetype lineEnd = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd < 0)
        return;
    const qsizetype insertionEnd = edit.cursorPosition() > lineEnd ? edit.cursorPosition() : text.size();
    edit.setText(text.left(lineEnd) + text.mid(insertionEnd));
    edit.setCursorPosition(static_cast<int>(lineEnd));
}

} // namespace

TQtForm1::TQtForm1(TFormDialogs& dialogs, const QString& programFolder, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs),
      form_(*this, *this,
            TFormPlaces{QCoreApplication::applicationFilePath().toStdString(), programFolder.toStdString(),
                        DocumentsFolder().toStdString(), HomeFolder(), datesort::FolderWritable}) {
    setWindowTitle(FromUtf8(form_.Title()));
    InstallClickableAccessibility();
    // Where the window is smaller than the form (a small or strongly scaled screen) the form scrolls inside
    // it; where it is larger the form grows with it, so StaticText1 stays along the bottom edge.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    client_ = new QWidget;
    client_->setAutoFillBackground(true);
    const TPlace& formPlace = FormComponents().front().Place;
    client_->setMinimumSize(formPlace.Width, formPlace.Height);
    client_->installEventFilter(this);
    scroll_->setWidget(client_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    for (const TComponent& component : FormComponents())
        CreateComponent(component);
    // Each label that tells what a control is stands for it: a screen reader hears that it labels the control.
    for (const TComponent& component : FormComponents())
        if (const TComponent* label = LabelOf(component))
            qobject_cast<QLabel*>(Widget(IdOf(*label)))->setBuddy(Widget(IdOf(component)));
    SetTabOrder();
    progress_ = new QProgressBar(Widget(EComponent::ConvertPnl));
    progress_->setObjectName(QStringLiteral("ProgressBar"));
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setGeometry(ToQRect(ProgressBarPlace));
    progress_->hide();
    progressDelay_ = new QTimer(this);
    progressDelay_->setSingleShot(true);
    progressDelay_->setInterval(ProgressBarDelayMs);
    connect(progressDelay_, &QTimer::timeout, progress_, &QWidget::show);
    setAcceptDrops(true);
    // The panel takes no focus, so a keyboard alone converts by Ctrl+Enter, from wherever the focus is.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] { form_.Click(EComponent::ConvertPnl); });
    }
}

TQtForm1::~TQtForm1() {
    // A window gone during a run (in a test) leaves no busy pointer behind.
    if (busy_)
        QApplication::restoreOverrideCursor();
}

void TQtForm1::CreateComponent(const TComponent& component) {
    const QString caption = FromUtf8(component.Caption);
    QWidget* parent = component.Parent.empty() ? nullptr : Widget(IdOf(FindComponent(component.Parent)));
    if (parent == this)
        parent = client_;
    QWidget* widget = nullptr;
    switch (component.Kind) {
    case EComponentKind::Form:
        widget = this;
        break;
    case EComponentKind::ListBox: {
        auto* list = new QListWidget(parent);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        // No sideways scrolling: the rows take the list's width and a long line is cut at its right edge.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setTextElideMode(Qt::ElideNone);
        list->setUniformItemSizes(true);
        // Rows are laid out a batch at a time as they come, so a long log shows while it grows.
        list->setLayoutMode(QListView::Batched);
        list->setItemDelegate(new TFixedRowDelegate(component.ItemHeight, list));
        widget = list;
        break;
    }
    case EComponentKind::Memo: {
        auto* memo = new QPlainTextEdit(parent);
        memo->setPlainText(FromUtf8(Memo1Text("\n")));
        memo->setLineWrapMode((component.Flags & WordWrap) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab moves on to the next control, as it does from every other one.
        memo->setTabChangesFocus(true);
        widget = memo;
        break;
    }
    case EComponentKind::StaticText: {
        auto* text = new TStaticText(parent);
        // The role first: Qt makes the text's accessible interface, once for good, when the text is set.
        if (AccessibleRole(component) == EAccessibleRole::Link)
            text->SetAccessibleRole(QAccessible::Link);
        text->setText(caption);
        text->setAlignment(((component.Flags & Centred) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        connect(text, &TStaticText::Clicked, this, [this, &component] { form_.Click(IdOf(component)); });
        widget = text;
        break;
    }
    case EComponentKind::Panel: {
        auto* panel = new TPanel(parent);
        if (AccessibleRole(component) == EAccessibleRole::Button)
            panel->SetAccessibleRole(QAccessible::Button);
        panel->SetBordered(component.Flags & Bordered);
        panel->SetCaption(caption);
        panel->setAutoFillBackground(true);
        connect(panel, &TPanel::Clicked, this, [this, &component] { form_.Click(IdOf(component)); });
        widget = panel;
        break;
    }
    case EComponentKind::Button: {
        auto* button = new TButton(caption, parent);
        // No button is the window's default: Enter presses the focused one only.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, &component] { form_.Click(IdOf(component)); });
        widget = button;
        break;
    }
    case EComponentKind::Label: {
        auto* label = new QLabel(parent);
        // Plain text: a path is shown as it is, never as markup or with "&" as a mnemonic.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(component.Flags & WordWrap);
        widget = label;
        break;
    }
    case EComponentKind::GroupBox: {
        auto* group = new QGroupBox(caption, parent);
        group->setAutoFillBackground(true);
        widget = group;
        break;
    }
    case EComponentKind::Edit: {
        auto* edit = new QLineEdit(parent);
        // No limit: a pasted stopper must not be cut short.
        edit->setMaxLength(std::numeric_limits<int>::max());
        connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) { KeepFirstPastedLine(*edit, text); });
        widget = edit;
        break;
    }
    }
    widget->setObjectName(FromUtf8(component.Name));
    widget->setFont(ToQFont(component.Font));
    ApplyColours(widget, component);
    if (component.Kind == EComponentKind::Form)
        resize(component.Place.Width, component.Place.Height);
    else
        widget->setGeometry(ToQRect(component.Place));
    widget->setFocusPolicy((component.Flags & Focusable) ? Qt::StrongFocus : Qt::NoFocus);
    if (component.Flags & HandCursor)
        widget->setCursor(Qt::PointingHandCursor);
    if (!component.Hint.empty())
        widget->setToolTip(FromUtf8(component.Hint));
    // A screen reader names each control as its label reads; a label by the text it shows at the moment.
    if (component.Kind != EComponentKind::Label && component.Kind != EComponentKind::Form)
        widget->setAccessibleName(FromUtf8(AccessibleName(component)));
    widgets_[static_cast<std::size_t>(IdOf(component))] = widget;
    if (component.Kind == EComponentKind::Label || component.Kind == EComponentKind::Edit)
        SetText(IdOf(component), std::string(component.Caption));
}

void TQtForm1::ApplyColours(QWidget* widget, const TComponent& component) {
    QPalette palette = component.Kind == EComponentKind::Form ? ClassicPalette() : widget->palette();
    const QColor text = ToQColor(component.Text);
    const QColor back = ToQColor(component.Back);
    switch (component.Kind) {
    case EComponentKind::ListBox:
    case EComponentKind::Memo:
    case EComponentKind::Edit:
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Base, back);
        break;
    case EComponentKind::Button:
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Button, back);
        break;
    case EComponentKind::Form:
    case EComponentKind::StaticText:
    case EComponentKind::Panel:
    case EComponentKind::Label:
    case EComponentKind::GroupBox:
        // Captions are drawn in the window-text colour, a group box's title in the text colour.
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Window, back);
        break;
    }
    widget->setPalette(palette);
}

void TQtForm1::SetTabOrder() {
    const std::vector<const TComponent*> chain = TabChain();
    for (std::size_t i = 1; i < chain.size(); ++i)
        setTabOrder(Widget(IdOf(*chain[i - 1])), Widget(IdOf(*chain[i])));
}

void TQtForm1::DockComponents() {
    for (const TComponent& component : FormComponents()) {
        if (!(component.Flags & DockBottom))
            continue;
        QWidget* widget = Widget(IdOf(component));
        const QWidget* parent = widget->parentWidget();
        widget->setGeometry(0, parent->height() - component.Place.Height, parent->width(), component.Place.Height);
    }
}

void TQtForm1::CentreOnScreen() {
    const QScreen* screen = this->screen();
    if (screen == nullptr)
        return;
    const QRect available = screen->availableGeometry();
    // On a small or strongly scaled screen the window shrinks to the free area, its controls staying where
    // they are, so that no part of it, caption bar included, opens off the screen.
    // Before the window manager has framed the window its frame may read as empty: no frame, then.
    const QSize frameExtra = (frameGeometry().size() - size()).expandedTo(QSize(0, 0));
    const QSize fitted = size().boundedTo(available.size() - frameExtra);
    if (fitted != size())
        resize(fitted);
    // The frame counts: the whole window, caption bar included, stands in the middle of the free area.
    QRect frame(QPoint(), fitted + frameExtra);
    frame.moveCenter(available.center());
    move(frame.topLeft());
}

void TQtForm1::RegainFocus() {
    // Without a window manager nothing hands the focus back when a dialog closes; ask for it.
    if (isVisible())
        activateWindow();
}

QWidget* TQtForm1::Widget(EComponent component) const {
    return widgets_[static_cast<std::size_t>(component)];
}

bool TQtForm1::event(QEvent* event) {
    if (event->type() == TPostedTask::Kind) {
        static_cast<TPostedTask*>(event)->Task();
        return true;
    }
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate) {
        if (!activatedOnce_) {
            activatedOnce_ = true;
            // Under a window manager the frame is known only once the window is on the screen.
            CentreOnScreen();
        }
        form_.FormActivate();
    }
    return handled;
}

void TQtForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        CentreOnScreen();
    }
}

bool TQtForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize)
        DockComponents();
    return QWidget::eventFilter(watched, event);
}

void TQtForm1::closeEvent(QCloseEvent* event) {
    // Closing asks nothing: the window goes at once, and a conversion under way ends with the program.
    if (form_.Converting()) {
        hide();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    form_.FormClose();
    QWidget::closeEvent(event);
}

namespace {

// Returns the local files a drag carries, in its order; none for anything else (text, remote addresses).
std::vector<std::string> DraggedFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data != nullptr && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files.push_back(url.toLocalFile().toStdString());
    return files;
}

} // namespace

void TQtForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!DraggedFiles(event->mimeData()).empty())
        event->acceptProposedAction();
}

void TQtForm1::dropEvent(QDropEvent* event) {
    std::vector<std::string> pages = DraggedFiles(event->mimeData());
    if (pages.empty())
        return;
    event->acceptProposedAction();
    // Not inside the drop: the program the pages came from waits for it to end.
    QMetaObject::invokeMethod(
        this, [this, pages = std::move(pages)] { form_.OpenPages(pages); }, Qt::QueuedConnection);
}

void TQtForm1::SetText(EComponent component, const std::string& text) {
    QWidget* widget = Widget(component);
    const QString shown = QString::fromStdString(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(shown);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (Component(component).Flags & AutoSize) {
            // The label sizes itself to its text but ends at its panel's inner edge. A longer path loses its
            // middle there ("..."), so its start and its file name stay in view; the tooltip shows it whole.
            const int room = qMax(0, label->parentWidget()->contentsRect().right() + 1 - label->x());
            const QString fitted = label->fontMetrics().elidedText(shown, Qt::ElideMiddle, room);
            label->setText(fitted);
            label->setToolTip(fitted == shown ? QString() : shown);
            label->resize(qMin(label->fontMetrics().horizontalAdvance(fitted), room), label->height());
        } else {
            label->setText(shown);
        }
    }
}

std::string TQtForm1::Text(EComponent component) const {
    const auto* edit = qobject_cast<const QLineEdit*>(Widget(component));
    return edit == nullptr ? std::string() : edit->text().toStdString();
}

void TQtForm1::AppendListLine(std::string_view line) {
    qobject_cast<QListWidget*>(Widget(EComponent::ListBox1))->addItem(FromUtf8(line));
}

void TQtForm1::FocusComponent(EComponent component) {
    Widget(component)->setFocus(Qt::ActiveWindowFocusReason);
}

void TQtForm1::ShowBusy(bool busy) {
    busy_ = busy;
    if (busy) {
        // The pointer says the program works, yet the window answers meanwhile.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        progress_->setValue(0);
        progressDelay_->start();
    } else {
        QApplication::restoreOverrideCursor();
        progressDelay_->stop();
        progress_->hide();
    }
}

void TQtForm1::ShowProgress(const datesort::TConvertProgress& progress) {
    progress_->setValue(datesort::ProgressPermille(progress));
}

void TQtForm1::SetEnabled(EComponent component, bool enabled) {
    QWidget* widget = Widget(component);
    // A disabled control hands the focus on; it comes back when the control is enabled again, unless the user
    // has moved it meanwhile.
    if (!enabled) {
        const bool hadFocus = widget->hasFocus();
        if (hadFocus && focusBeforeDisabled_ == nullptr)
            focusBeforeDisabled_ = widget;
        widget->setEnabled(false);
        if (hadFocus)
            focusAfterDisabled_ = QApplication::focusWidget();
        return;
    }
    widget->setEnabled(true);
    if (widget != focusBeforeDisabled_)
        return;
    if (QApplication::focusWidget() == focusAfterDisabled_)
        widget->setFocus(Qt::OtherFocusReason);
    focusBeforeDisabled_ = nullptr;
    focusAfterDisabled_ = nullptr;
}

void TQtForm1::Post(std::function<void()> task) {
    // Events of one priority arrive in the order they were posted. The low priority of Qt's own repaints: a
    // stream of tasks (a long log) never keeps the window from being drawn.
    QCoreApplication::postEvent(this, new TPostedTask(std::move(task)), Qt::LowEventPriority);
}

std::string TQtForm1::OpenFile(const std::string& startPath) {
    std::string chosen = dialogs_.OpenFile(startPath);
    RegainFocus();
    return chosen;
}

std::string TQtForm1::BrowseFolder(const std::string& title, const std::string& startFolder, bool mayCreateNewFolder) {
    std::string chosen = dialogs_.BrowseFolder(title, startFolder, mayCreateNewFolder);
    RegainFocus();
    return chosen;
}

void TQtForm1::ShowError(const std::string& caption, const std::string& text) {
    dialogs_.ShowError(caption, text);
    RegainFocus();
}

void TQtForm1::OpenUrl(const std::string& url) {
    dialogs_.OpenUrl(url);
}
