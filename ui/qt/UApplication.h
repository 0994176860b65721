// Program-wide settings of the desktop program on Qt: its look, what the system says about where its
// defaults may live, and a start without a display.
#pragma once

#include <QString>

// Returns whether the user may create files in folder.
bool FolderWritable(const QString& folder);

// Returns the user's documents folder, or empty text when there is none.
QString DocumentsFolder();

// Sets the look of the whole program: the classic "Windows" style, Liberation Sans where Arial is missing,
// and the desktop entry's name and icon; and points Qt's settings at nothing, so that its dialogs store no
// history: the window writes no file of its own. Call once, after the application object is made.
void SetUpApplication();

// The exit status of a window that cannot open: no display, or a Qt platform that cannot start.
inline constexpr int ExitWithoutDisplay = 2;

// Holds back Qt's messages until ReleaseQtMessages, so that a platform that cannot start (no display) ends
// the program with one line on standard error and ExitWithoutDisplay instead of Qt's plugin messages and an
// abort. Call before the application object is made.
void HoldQtMessagesUntilStarted();

// Hands the messages held back to Qt's usual output and ends the holding. Call once the application object
// is made.
void ReleaseQtMessages();
