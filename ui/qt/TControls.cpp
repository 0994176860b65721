// The Qt controls the window needs beyond Qt's own: a bevelled panel, a clickable static text, fixed rows,
// and the accessible interface of the two that take clicks.
#include "TControls.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

// A control that takes clicks as a screen reader sees it: a button or a link, named by its accessible name,
// with the one action "Press". The click is made once the reader's request is answered, as Qt's own buttons
// do, so that a dialog it opens keeps no reader waiting.
template <class TControl> class TClickableAccessible final : public QAccessibleWidget {
public:
    explicit TClickableAccessible(TControl* control) : QAccessibleWidget(control, control->AccessibleRole()) {}

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction())
            QTimer::singleShot(0, widget(), [control = static_cast<TControl*>(widget())] { emit control->Clicked(); });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* ClickableAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TPanel")) {
        auto* panel = static_cast<TPanel*>(object);
        if (panel->AccessibleRole() == QAccessible::Button)
            return new TClickableAccessible<TPanel>(panel);
    } else if (className == QLatin1String("TStaticText")) {
        auto* text = static_cast<TStaticText*>(object);
        if (text->AccessibleRole() == QAccessible::Link)
            return new TClickableAccessible<TStaticText>(text);
    }
    return nullptr;
}

} // namespace

void InstallClickableAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(ClickableAccessibleFactory);
        return true;
    }();
    (void)installed;
}

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void TPanel::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TPanel::SetBordered(bool bordered) {
    bordered_ = bordered;
    // The bevel sits inside the line; the margins this sets follow the panel when it is resized.
    setFrameRect(bordered ? rect().adjusted(1, 1, -1, -1) : QRect());
    update();
}

void TPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (bordered_) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (!caption_.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
    }
}

void TPanel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QFrame::mousePressEvent(event);
}

void TPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QFrame::mouseReleaseEvent(event);
    if (click)
        emit Clicked();
}

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void TButton::keyPressEvent(QKeyEvent* event) {
    // Qt presses a button on Enter only when it is a dialog's default; here every focused button takes it.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

TStaticText::TStaticText(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void TStaticText::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TStaticText::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit Clicked();
}

TFixedRowDelegate::TFixedRowDelegate(int rowHeight, QObject* parent)
    : QStyledItemDelegate(parent), rowHeight_(rowHeight) {}

QSize TFixedRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight_};
}
