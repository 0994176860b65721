// The folder picker on Qt's own folder dialog, opening at the start folder.
#include "UBrowseFolder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

QString BrowseStartFolder;

QString BrowseForFolder(const QString& title, const QString& startFolder, bool mayCreateNewFolder, QWidget* parent) {
    BrowseStartFolder = startFolder;

    QFileDialog dialog(parent, title);
    // Qt's own dialog: the native ones cannot be told to hide the new-folder button.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!mayCreateNewFolder) {
        // Read-only also takes "New Folder" off the context menu; the button goes altogether.
        dialog.setOption(QFileDialog::ReadOnly);
        if (QWidget* newFolder = dialog.findChild<QWidget*>(QStringLiteral("newFolderButton")))
            newFolder->hide();
    }
    if (!startFolder.isEmpty())
        BrowseCallback(dialog);

    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return {};
    const QFileInfo folder(chosen.first());
    if (!folder.isDir())
        return {};
    return QDir::cleanPath(folder.absoluteFilePath());
}

void BrowseCallback(QFileDialog& dialog) {
    dialog.setDirectory(BrowseStartFolder);
}
