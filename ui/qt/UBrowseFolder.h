// The folder picker: a modal folder dialog that opens with a given start folder selected and hands back
// the chosen folder's path.
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

// The start folder of the latest BrowseForFolder call; BrowseCallback selects it.
extern QString BrowseStartFolder;

// Shows a folder dialog titled title with startFolder selected (none when empty), offering a button for a
// new folder only when mayCreateNewFolder. Returns the chosen folder's path ("/" for the root, no trailing
// "/" otherwise), or empty text when the user cancelled or the choice is no folder.
QString BrowseForFolder(const QString& title, const QString& startFolder, bool mayCreateNewFolder,
                        QWidget* parent = nullptr);

// Initialises a folder dialog before it is shown: selects BrowseStartFolder.
void BrowseCallback(QFileDialog& dialog);
