// Small controls of the main window that Qt has no exact match for: a bevelled panel that can act as a
// button, a push button that Enter presses, a static text that reports clicks, and list rows of one fixed
// height; and what screen readers see of the panel and the static text that take clicks.
#pragma once

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>

// A panel: a raised bevel, optionally inside a single line, with an optional centred caption. A mouse click
// on it (press and release on the panel with the left button) emits Clicked.
class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

    // Sets the caption drawn in the panel's centre.
    void SetCaption(const QString& caption);
    // Returns the caption.
    QString Caption() const { return caption_; }
    // Draws a single line around the bevel, or not.
    void SetBordered(bool bordered);
    // Sets what the panel is to a screen reader: QAccessible::Button for one that takes clicks (its action
    // clicks it), else a frame.
    void SetAccessibleRole(QAccessible::Role role) { accessibleRole_ = role; }
    QAccessible::Role AccessibleRole() const { return accessibleRole_; }

signals:
    // The panel was clicked.
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString caption_;
    bool bordered_ = false;
    bool pressed_ = false;
    QAccessible::Role accessibleRole_ = QAccessible::Border;
};

// A push button that Enter and keypad Enter press while it has the focus, as Space does.
class TButton : public QPushButton {
    Q_OBJECT
public:
    TButton(const QString& caption, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A plain-text label that emits Clicked when clicked with the left button.
class TStaticText : public QLabel {
    Q_OBJECT
public:
    explicit TStaticText(QWidget* parent = nullptr);

    // Sets what the text is to a screen reader: QAccessible::Link for one whose click opens something (its
    // action clicks it), else a plain label.
    void SetAccessibleRole(QAccessible::Role role) { accessibleRole_ = role; }
    QAccessible::Role AccessibleRole() const { return accessibleRole_; }

signals:
    // The text was clicked.
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
    QAccessible::Role accessibleRole_ = QAccessible::StaticText;
};

// Makes screen readers see a TPanel or TStaticText given the role of a button or a link as one: its name,
// and one action, "Press", which clicks it as the mouse does. Call once the application object exists;
// later calls do nothing.
void InstallClickableAccessibility();

// Gives every row of a list the same height, whatever the font.
class TFixedRowDelegate : public QStyledItemDelegate {
public:
    // Makes the delegate for rows of rowHeight pixels.
    TFixedRowDelegate(int rowHeight, QObject* parent);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int rowHeight_;
};
