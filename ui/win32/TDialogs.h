// The window's modal dialogs on Windows: the file-open dialog, the error box and the desktop's web browser,
// in UTF-8 text.
#pragma once

#include <windows.h>

#include <string>

// Shows the file-open dialog owned by owner, starting at startPath (a folder, or the file chosen last);
// returns the chosen file's full path, or empty text when the user cancelled.
std::string OpenPageDialog(HWND owner, const std::string& startPath);

// Shows the error box owned by owner: text, caption, the stop icon and one OK button.
void ShowErrorBox(HWND owner, const std::string& caption, const std::string& text);

// Asks the shell to open url with the user's program for web addresses; failures are not reported.
void OpenWebAddress(HWND owner, const std::string& url);
