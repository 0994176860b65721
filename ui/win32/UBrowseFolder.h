// The folder picker: the shell's folder dialog, opened with a given start folder selected, handing back the
// chosen folder's path.
#pragma once

#include <windows.h>

#include <string>

// The start folder of the latest BrowseForFolder call, as the dialog takes it; BrowseCallback selects it.
extern std::wstring BrowseStartFolder;

// Shows the folder dialog owned by owner, with title above the tree and startFolder selected (none when
// empty), offering a button for a new folder only when mayCreateNewFolder. Returns the chosen folder's path
// (a drive's root with its "\"), or empty text when the user cancelled or the item has no file-system path.
std::string BrowseForFolder(HWND owner, const std::string& title, const std::string& startFolder,
                            bool mayCreateNewFolder);

// The dialog's callback: selects BrowseStartFolder when the dialog has been created. Returns 0.
int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM parameter, LPARAM callerData);
