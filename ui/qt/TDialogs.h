// The dialogs of the main window as Qt shows them (file-open, folder picker, error box): the form's dialogs
// interface, which the tests answer in advance with the form's fake, so that nothing blocks.
#pragma once

#include "TFormView.h"

#include <QString>
#include <QStringList>

#include <string>

class QFileDialog;
class QWidget;

// The window's dialogs as Qt shows them, and the desktop's web browser: the form's dialogs (TFormDialogs),
// shown over the window they belong to. Every dialog is modal.
class TQtDialogs final : public TFormDialogs {
public:
    // Shows the dialogs over parent (none: on their own); SetParent names the window once it exists.
    explicit TQtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    std::string OpenFile(const std::string& startPath) override;
    std::string BrowseFolder(const std::string& title, const std::string& startFolder,
                             bool mayCreateNewFolder) override;
    // The error box is wide enough for its caption.
    void ShowError(const std::string& caption, const std::string& text) override;
    void OpenUrl(const std::string& url) override;

private:
    QWidget* parent_;
};

// The name filters of the file-open dialog in Qt's form, the first one selected: web pages, then all files.
QStringList OpenDialogFilters();
// The names the file-open dialog shows for its filters, in the same order.
QStringList OpenDialogFilterNames();

// Sets up a file dialog as the window's file-open dialog: existing files only, the filters, startPath.
void SetUpOpenDialog(QFileDialog& dialog, const QString& startPath);

// Returns the width an error box needs so that a window manager's title bar shows caption whole: the
// caption in a bold title font, with room for the bar's icon and three buttons.
int ErrorBoxWidthForCaption(const QString& caption);
