// Program-wide settings of the desktop program: its title, its look, and where its defaults live.
#pragma once

#include <QString>

// Returns the application title for a program file: its name without the folder, cut at the first ".",
// the first character upper case and the rest lower case ("datesort-gui" gives "Datesort-gui").
QString ApplicationTitle(const QString& programFile);

// Returns whether the user may create files in folder.
bool FolderWritable(const QString& folder);

// Returns the folder the defaults live in: the program's folder when the user may write there and it is
// no system folder (a build tree or a portable copy), else the user's documents folder (the home folder
// when there is none). An installed program never fills /usr, even when root runs it.
QString ChooseBaseFolder(const QString& programFolder, bool programFolderWritable);

// Returns the default output folder inside base: base, exactly one "/", then "Sorted Files".
QString DefaultOutFolder(const QString& base);

// Sets the look of the whole program: the classic "Windows" style, Liberation Sans where Arial is missing,
// and the desktop entry's name and icon. Call once, after the application object is made.
void SetUpApplication();
