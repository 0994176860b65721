// The dialogs of the main window (file-open, folder picker, error box) behind one interface, so that
// tests can answer them in advance and nothing blocks.
#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// Shows the window's dialogs and hands back the user's answer. Every call is modal.
class TDialogs {
public:
    virtual ~TDialogs() = default;
    // Shows the file-open dialog at startPath (a folder, or a file to preselect); returns the chosen
    // file's full path, or empty text when the user cancelled.
    virtual QString OpenFile(QWidget* parent, const QString& startPath) = 0;
    // Shows the folder picker; returns the chosen folder's path, or empty text when the user cancelled.
    virtual QString BrowseFolder(QWidget* parent, const QString& title, const QString& startFolder,
                                 bool mayCreateNewFolder) = 0;
    // Shows the error box: text, caption, the critical icon and one OK button; wide enough for its caption.
    virtual void ShowError(QWidget* parent, const QString& caption, const QString& text) = 0;
};

// The dialogs as Qt shows them.
class TQtDialogs : public TDialogs {
public:
    QString OpenFile(QWidget* parent, const QString& startPath) override;
    QString BrowseFolder(QWidget* parent, const QString& title, const QString& startFolder,
                         bool mayCreateNewFolder) override;
    void ShowError(QWidget* parent, const QString& caption, const QString& text) override;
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
