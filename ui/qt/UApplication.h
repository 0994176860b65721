// Program-wide settings of the desktop program on Qt: its look, and what the system says about where its
// defaults may live.
#pragma once

#include <QString>

// Returns whether the user may create files in folder.
bool FolderWritable(const QString& folder);

// Returns the user's documents folder, or empty text when there is none.
QString DocumentsFolder();

// Sets the look of the whole program: the classic "Windows" style, Liberation Sans where Arial is missing,
// and the desktop entry's name and icon. Call once, after the application object is made.
void SetUpApplication();
